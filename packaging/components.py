"""The pieces that a static program carries, read from the linker's map,
and the one table that says whose each piece is and under what licence:
NOTICES (notices.py) and the bill of materials (bill.py) are made from
it, and the release (release.py) refuses a program that carries a piece
that it does not name.
"""

import os
import re

# (file, archive member, component, licence as SPDX gives it, what NOTICES
# says of it, key): every linked piece that matches a line is of that
# component (None for litera itself), under that licence and notice; a
# piece may match several lines.  The file is matched against the base
# name of what the linker read, the member against the member's name.
# NOTICES's templates hold a part of their text under "@if KEY" for each
# line whose pieces it is about, so that NOTICES names what was linked and
# nothing else.
PIECES = [
    (r"main\.cpp\.o", None, None, "MIT", "litera is under the MIT licence",
     "litera"),
    (r"objects\.a", r"main\.cpp\.obj|litera\.rc\.res", None, "MIT",
     "litera is under the MIT licence", "litera"),
    (r"libc\.a|libm(-[0-9.]+)?\.a|libmvec\.a|rcrt1\.o|crt[in]\.o", None,
     "glibc", "LGPL-2.1-or-later", "The GNU C Library\n", "glibc"),
    (r"libc\.a", r"filedoalloc\.o", "glibc", "BSD-3-Clause",
     "libio/filedoalloc.c", "glibc-bsd"),
    (r"libc\.a", r"wfiledoalloc\.o", "glibc", "BSD-3-Clause",
     "libio/wfiledoalloc.c", "glibc-bsd"),
    (r"libstdc\+\+\.a", None, "libstdc++",
     "GPL-3.0-or-later WITH GCC-exception-3.1",
     "The GNU C++ Library (libstdc++)", "libstdc++"),
    (r"libstdc\+\+\.a", r"cp-demangle\.o", "libstdc++",
     "GPL-2.0-or-later WITH GCC-exception-2.0", "libiberty/cp-demangle.c",
     "libstdc++-demangler"),
    (r"libc\+\+\.a|libc\+\+abi\.a", None, "libc++",
     "Apache-2.0 WITH LLVM-exception", "LLVM's C++ library (libc++",
     "libc++"),
    (r"libgcc\.a|libgcc_eh\.a|crtbegin[ST]?\.o|crtend[S]?\.o", None, "libgcc",
     "GPL-3.0-or-later WITH GCC-exception-3.1",
     "GCC low-level runtime (libgcc)", "libgcc"),
    (r"libgcc\.a",
     r"(add|sub|mul|div|neg|eq|ne|ge|gt|le|lt|unord|cmp)tf[23]\.o"
     r"|(fix|fixuns|float|floatun|extend|trunc)\w*tf\w*\.o",
     "libgcc", "LGPL-2.1-or-later", "libgcc/soft-fp", "libgcc-soft-fp"),
    (r"crt2\.o|lib(mingw32|mingwex|moldname|msvcrt|kernel32)\.a", None,
     "mingw-w64", "ZPL-2.1", "The MinGW-w64 runtime\n", "mingw-w64"),
    (r"libmingwex\.a",
     r"lib32_libmingwex_a-(dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|"
     r"gethex|gmisc|hd_init|hexnan|misc|smisc|strtodg|strtof|strtopx|sum|"
     r"ulp|mingw_pformat)\.o",
     "mingw-w64", "SMLNJ", "(mingw-w64-crt/gdtoa,", "mingw-w64-gdtoa"),
    (r"libmingwex\.a", r"lib32_libmingwex_a-(strtodnrp|qnan)\.o",
     "mingw-w64", "SMLNJ", "Copyright 2004, 2005 David M. Gay",
     "mingw-w64-gay"),
    (r"libmingwex\.a",
     r"lib32_libmingwex_a-mingw_(pformat|vsnprintf|vsprintf)\.o",
     "mingw-w64", "LicenseRef-mingw-w64-Keith-Marshall",
     "Copyright Keith Marshall", "mingw-w64-marshall"),
]

# The components, each with the library file whose Debian package is its
# package and that the compiler names (libgcc: the compiler's own
# libgcc.a), which the build record holds under the component's name; the
# systems whose programs may carry it; and its source download where a
# release offers one.
COMPONENTS = {
    "glibc": {"file": "libc.a", "in": {"Linux"},
              "source": "glibc-source-{version}.tar.gz"},
    "libstdc++": {"file": "libstdc++.a", "in": {"Linux", "Windows"}},
    "libc++": {"file": "libc++.a", "in": {"Linux"}},
    "libgcc": {"file": "libgcc", "in": {"Linux", "Windows"}},
    "mingw-w64": {"file": "libmingwex.a", "in": {"Windows"}},
}

# The text of each licence that PIECES names that SPDX does not list,
# which NOTICES and the bill both give, word for word.
LICENCE_TEXTS = {
    "LicenseRef-mingw-w64-Keith-Marshall":
        "This is free software.  You may redistribute and/or modify it as you "
        "see fit, without restriction of copyright.\n\n"
        "This software is provided \"as is\", in the hope that it may be "
        "useful, but WITHOUT WARRANTY OF ANY KIND, not even any implied "
        "warranty of MERCHANTABILITY, nor of FITNESS FOR ANY PARTICULAR "
        "PURPOSE.  At no time will the author accept any form of liability "
        "for any damages, however caused, resulting from the use of this "
        "software.\n",
}

# What the linker makes itself, which is in no file.
MADE_BY_THE_LINKER = {"dll stuff", "linker stubs"}

LINE = re.compile(r"^\s*(?:\S+\s+)?0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*?)\s*$")
INPUT = re.compile(r"^(.*?)(?:\((.*)\))?$")


def linked_paths(map_text):
    """The inputs that put at least one byte into the program, as
    (the path that the linker read, member or None); None if the map has
    no memory map."""
    parts = map_text.split("\nLinker script and memory map\n", 1)
    if len(parts) != 2:
        return None
    found = set()
    for line in parts[1].splitlines():
        m = LINE.match(line)
        if not m or not int(m.group(1), 16):
            continue
        what = m.group(2)
        if what.startswith(("0x", "LONG ", "QUAD ", "BYTE ", "SHORT ", "FILL")) \
                or what in MADE_BY_THE_LINKER or "=" in what:
            continue
        found.add(INPUT.match(what).groups())
    return found


def linked(map_text):
    """The inputs that put at least one byte into the program, as
    (file's base name, member or None); None if the map has no memory
    map."""
    paths = linked_paths(map_text)
    if paths is None:
        return None
    return {(os.path.basename(path), member) for path, member in paths}


def lines_for(name, member):
    """The lines of PIECES that the piece (name, member) matches."""
    return [line for line in PIECES
            if re.fullmatch(line[0], name)
            and (line[1] is None or re.fullmatch(line[1], member or ""))]


def licences(pieces):
    """{component: [licence, ...]} of the linked pieces, each component's
    licences in the order of PIECES; litera's under None."""
    found = {}
    for name, member in pieces:
        for _, _, component, licence, _, _ in lines_for(name, member):
            found.setdefault(component, set()).add(licence)
    order = [line[3] for line in PIECES]
    return {c: sorted(ls, key=order.index) for c, ls in found.items()}


def expression(licences):
    """One SPDX expression for all of licences."""
    if len(licences) == 1:
        return licences[0]
    return " AND ".join(f"({l})" if " " in l else l for l in licences)


def keys(pieces):
    """The keys of the lines of PIECES that the pieces match."""
    return {line[5] for name, member in pieces
            for line in lines_for(name, member)}
