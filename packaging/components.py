"""The pieces that a static program carries, read from the linker's map,
and the one table that says whose each piece is and under what licence:
the bill of materials (bill.py) is made from it, and tests/notices.py
holds NOTICES and the link map to it.
"""

import os
import re
import sys

# (file, archive member, component, licence as SPDX gives it, what NOTICES
# says of it): every linked piece that matches a line is of that component
# (None for litera itself), under that licence and notice; a piece may
# match several lines.  The file is matched against the base name of what
# the linker read, the member against the member's name.
PIECES = [
    (r"main\.cpp\.o", None, None, "MIT", "litera is under the MIT licence"),
    (r"objects\.a", r"main\.cpp\.obj|litera\.rc\.res", None, "MIT",
     "litera is under the MIT licence"),
    (r"libc\.a|libm(-[0-9.]+)?\.a|libmvec\.a|rcrt1\.o|crt[in]\.o", None,
     "glibc", "LGPL-2.1-or-later", "The GNU C Library\n"),
    (r"libc\.a", r"filedoalloc\.o", "glibc", "BSD-3-Clause",
     "libio/filedoalloc.c"),
    (r"libc\.a", r"wfiledoalloc\.o", "glibc", "BSD-3-Clause",
     "libio/wfiledoalloc.c"),
    (r"libstdc\+\+\.a", None, "libstdc++",
     "GPL-3.0-or-later WITH GCC-exception-3.1",
     "The GNU C++ Library (libstdc++)"),
    (r"libstdc\+\+\.a", r"cp-demangle\.o", "libstdc++",
     "GPL-2.0-or-later WITH GCC-exception-2.0", "libiberty/cp-demangle.c"),
    (r"libgcc\.a|libgcc_eh\.a|crtbegin[ST]?\.o|crtend[S]?\.o", None, "libgcc",
     "GPL-3.0-or-later WITH GCC-exception-3.1",
     "the GCC low-level runtime (libgcc)"),
    (r"libgcc\.a",
     r"(add|sub|mul|div|neg|eq|ne|ge|gt|le|lt|unord|cmp)tf[23]\.o"
     r"|(fix|fixuns|float|floatun|extend|trunc)\w*tf\w*\.o",
     "libgcc", "LGPL-2.1-or-later", "libgcc/soft-fp"),
    (r"crt2\.o|lib(mingw32|mingwex|moldname|msvcrt|kernel32)\.a", None,
     "mingw-w64", "ZPL-2.1", "The MinGW-w64 runtime\n"),
    (r"libmingwex\.a",
     r"lib32_libmingwex_a-(dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|"
     r"gethex|gmisc|hd_init|hexnan|misc|smisc|strtodg|strtof|strtopx|sum|"
     r"ulp|mingw_pformat)\.o",
     "mingw-w64", "SMLNJ", "(mingw-w64-crt/gdtoa,"),
    (r"libmingwex\.a", r"lib32_libmingwex_a-(strtodnrp|qnan)\.o",
     "mingw-w64", "SMLNJ", "Copyright 2004, 2005 David M. Gay"),
    (r"libmingwex\.a",
     r"lib32_libmingwex_a-mingw_(pformat|vsnprintf|vsprintf)\.o",
     "mingw-w64", "LicenseRef-mingw-w64-Keith-Marshall",
     "Copyright Keith Marshall"),
]

# The components, each with the library file whose Debian package is its
# package (libgcc, the compiler's own libgcc.a), which packaging/notices.cmake
# asks the compiler for (`components.py files linux|windows`), the programs
# that carry it, and its source download where a release offers one.
COMPONENTS = {
    "glibc": {"file": "libc.a", "in": {"linux"},
              "source": "glibc-source-{version}.tar.gz"},
    "libstdc++": {"file": "libstdc++.a", "in": {"linux", "windows"}},
    "libgcc": {"file": "libgcc", "in": {"linux", "windows"}},
    "mingw-w64": {"file": "libmingwex.a", "in": {"windows"}},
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


def linked(map_text):
    """The inputs that put at least one byte into the program, as
    (file's base name, member or None); None if the map has no memory
    map."""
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
        path, member = INPUT.match(what).groups()
        found.add((os.path.basename(path), member))
    return found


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
        for _, _, component, licence, _ in lines_for(name, member):
            found.setdefault(component, set()).add(licence)
    order = [line[3] for line in PIECES]
    return {c: sorted(ls, key=order.index) for c, ls in found.items()}


def expression(licences):
    """One SPDX expression for all of licences."""
    if len(licences) == 1:
        return licences[0]
    return " AND ".join(f"({l})" if " " in l else l for l in licences)


if __name__ == "__main__":
    # components.py files linux|windows: "COMPONENT FILE", one a line, of
    # the components that that program carries.
    if len(sys.argv) != 3 or sys.argv[1] != "files":
        sys.exit(2)
    for name, component in COMPONENTS.items():
        if sys.argv[2] in component["in"]:
            print(name, component["file"])
