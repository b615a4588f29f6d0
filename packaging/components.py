"""What a static program carries, read from the linker's map.  Beside it:
- the one table that says whose each piece is, and under what licence.  NOTICES and the bill
  are made from it;
- NOTICES itself, of a release as the survey read it.
"""

import collections
import os
import re

NOTICES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "notices")

# A piece that the linker read is of a line when its file's base name matches file and its
# archive member matches member (None: any): it is of the component (None: litera itself),
# under the licence, and NOTICES gives it the notice packaging/notices/KEY.
Piece = collections.namedtuple("Piece", "file member component licence key")
PIECES = [
    Piece(r"main\.cpp\.o(bj)?|litera\.rc\.res", None, None, "MIT", "litera"),
    Piece(r"objects\.a", r"main\.cpp\.obj|litera\.rc\.res", None, "MIT", "litera"),
    Piece(r"libc\.a|libm(-[0-9.]+)?\.a|libmvec\.a|rcrt1\.o|crt[in]\.o", None,
          "glibc", "LGPL-2.1-or-later", "glibc"),
    Piece(r"libc\.a", r"w?filedoalloc\.o", "glibc", "BSD-3-Clause", "glibc-bsd"),
    Piece(r"libgcc\.a|libgcc_eh\.a|crtbegin[ST]?\.o|crtend[S]?\.o", None, "libgcc",
          "GPL-3.0-or-later WITH GCC-exception-3.1", "libgcc"),
    Piece(r"libgcc\.a", r"(add|sub|mul|div|neg|eq|ne|ge|gt|le|lt|unord|cmp)tf[23]\.o"
          r"|(fix|fixuns|float|floatun|extend|trunc)\w*tf\w*\.o",
          "libgcc", "LGPL-2.1-or-later", "libgcc-soft-fp"),
    Piece(r"libstdc\+\+\.a", None, "libstdc++",
          "GPL-3.0-or-later WITH GCC-exception-3.1", "libstdc++"),
    Piece(r"libstdc\+\+\.a", r"cp-demangle\.o", "libstdc++",
          "GPL-2.0-or-later WITH GCC-exception-2.0", "libstdc++-demangler"),
    Piece(r"libc\+\+\.a|libc\+\+abi\.a", None, "libc++",
          "Apache-2.0 WITH LLVM-exception", "libc++"),
    Piece(r"crt2\.o|lib(mingw32|mingwex|moldname|msvcrt|kernel32)\.a", None,
          "mingw-w64", "ZPL-2.1", "mingw-w64"),
    Piece(r"libmingwex\.a",
          r"lib32_libmingwex_a-(dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|"
          r"hd_init|hexnan|misc|smisc|strtodg|strtof|strtopx|sum|ulp|mingw_pformat)\.o",
          "mingw-w64", "SMLNJ", "mingw-w64-gdtoa"),
    Piece(r"libmingwex\.a", r"lib32_libmingwex_a-(strtodnrp|qnan)\.o",
          "mingw-w64", "SMLNJ", "mingw-w64-gay"),
    Piece(r"libmingwex\.a", r"lib32_libmingwex_a-mingw_(pformat|vsnprintf|vsprintf)\.o",
          "mingw-w64", "LicenseRef-mingw-w64-Keith-Marshall", "mingw-w64-marshall"),
]

# The components, in the order of NOTICES: the title of its part, the project that numbers
# its versions, the library whose Debian package is its, the folder of its source archive where
# a release offers one, and, where no package records name it, a header whose macros give its
# version.
Component = collections.namedtuple("Component",
                                   "name title upstream library source header macros")
COMPONENTS = {c.name: c for c in [
    Component("glibc", "The GNU C Library", "glibc", "libc.a",
              "glibc-source-{version}", "features.h", "__GLIBC__.__GLIBC_MINOR__"),
    Component("libgcc", "The GCC low-level runtime (libgcc)", "GCC", "libgcc.a", None,
              None, None),
    Component("libstdc++", "The GNU C++ Library (libstdc++)", "GCC", "libstdc++.a", None,
              "cstddef", "_GLIBCXX_RELEASE"),
    Component("libc++", "LLVM's C++ library (libc++ and libc++abi)", "libc++", "libc++.a",
              None, "cstddef", "_LIBCPP_VERSION"),
    Component("mingw-w64", "The MinGW-w64 runtime", "MinGW-w64", "libmingwex.a", None,
              "_mingw.h", "__MINGW64_VERSION_STR"),
]}

# What the linker makes itself, which is in no file.
MADE_BY_THE_LINKER = {"dll stuff", "linker stubs"}
LINE = re.compile(r"^\s*(?:\S+\s+)?0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*?)\s*$")
INPUT = re.compile(r"^(.*?)(?:\((.*)\))?$")

def linked(map_text):
    """(path, member or None) of each input that puts a byte into the program, or None."""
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

def lines_for(path, member):
    """The lines of PIECES that the piece (path, member) is of."""
    name = os.path.basename(path)
    return [p for p in PIECES if re.fullmatch(p.file, name)
            and (p.member is None or re.fullmatch(p.member, member or ""))]

def licences(pieces):
    """{component: [licence, ...]} of the pieces, in the order of PIECES; litera's under None."""
    found = {}
    for path, member in pieces:
        for p in lines_for(path, member):
            found.setdefault(p.component, set()).add(p.licence)
    order = [p.licence for p in PIECES]
    return {c: sorted(ls, key=order.index) for c, ls in found.items()}

def expression(licences):
    """One SPDX expression for all of licences."""
    return " AND ".join(f"({l})" if " " in l and len(licences) > 1 else l for l in licences)

def fragment(name):
    """The text of packaging/notices/NAME, or None where there is none."""
    path = os.path.join(NOTICES, name)
    return open(path, encoding="utf-8").read() if os.path.exists(path) else None

def notices(system, pieces, fields, sources):
    """NOTICES of a program for system that carries pieces: the fragment head.SYSTEM; those that
    sources ((names, fragments)) gives, with a line "Source: NAME" a name; the part of each
    component carried: its title, a line "FIELD: VALUE" for each of fields[component] and the
    notice of each of its keys carried; and the text of each licence that has a fragment."""
    lines = [p for path, member in pieces for p in lines_for(path, member)]
    parts = [fragment(f"head.{system}")]
    if sources:
        names, texts = sources
        parts.append("\n".join(fragment(t) for t in texts) + "\n" +
                     "".join(f"Source: {name}\n" for name in names))
    for c in COMPONENTS.values():
        keys = [p.key for p in PIECES if p.component == c.name and p in lines]
        if keys:
            parts.append(f"{c.title}\n{'-' * len(c.title)}\n" +
                         "".join(f"{k}: {v}\n" for k, v in fields[c.name]) + "\n" +
                         "\n".join(fragment(k) for k in dict.fromkeys(keys)))
    ids = [i for p in PIECES if p in lines for i in re.findall(r"[\w.+-]+", p.licence)]
    for i in dict.fromkeys(ids):
        if fragment(f"licence.{i}"):
            parts.append(f"{i}\n{'=' * len(i)}\n\n{fragment(f'licence.{i}')}")
    return "\n\n".join(parts)

def notices_text(f, s):
    """NOTICES of the release of facts f, as the survey s read it: the program's pieces, made
    from its commit, with the packages of its build record, and the sources that it offers."""
    fields = {}
    for c in COMPONENTS.values():
        package = s.record.owner(c.name)
        version = package.version.split(":", 1)[-1].rsplit("-", 1)[0] if package else \
            s.header_versions.get(c.name) or "unknown"
        fields[c.name] = [("Version", f"{c.upstream} {version}"), ("Package", (
            f"{package.name} {package.version} ({s.record.distro})" if package else
            "none that package records name"))]
    libc = s.names.libc
    litera = f"{f.project} {s.name or f.version}" + (f", commit {s.commit.id}" if s.commit else "")
    if f.system != "Linux":
        sources = None
    elif f.libc_dir:
        fields["glibc"] = [("Package", f"none: its builder's own, in {f.libc_dir} (LIBC_DIR)")]
        sources = [litera, f"{f.libc_dir} (LIBC_DIR)"], ["sources.own"]
    elif not libc:
        sources = [litera, fields["glibc"][0][1]], ["sources.unknown", "sources.relink"]
    elif f.release_source and s.names.source:
        sources = [s.names.source, s.names.libc_source], ["sources.offered", "sources.relink"]
    else:
        sources = [litera, f"glibc {libc.source_version}, Debian's source package"], \
            ["sources.debian", "sources.relink"]
    return notices(f.system, s.pieces, fields, sources)
