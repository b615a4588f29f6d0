#!/usr/bin/env python3
"""Each licence that NOTICES gives is the licence that it names, word for
word:
- its text, and each library's statement of its licence, are held to the
  texts that Debian ships: /usr/share/common-licenses and the packages'
  copyright files.  So are those of LLVM's libc++, where NOTICES names it;
- every version that NOTICES names a licence by is the version of that
  text;
- the licence that packaging/components.py gives each component's pieces
  as a whole is the one that its Debian package's copyright file states
  for the library.
Spacing and line breaks do not count.  Skipped (77) where Debian's files
are not there.

usage: licences NOTICES linux|windows
"""

import os
import re
import sys

import testlib
import components

DOC = "/usr/share/doc"
RLE = ("the GCC Runtime Library Exception",
       [f"{DOC}/gcc-{{major}}-base/copyright",
        f"{DOC}/gcc-mingw-w64-base/copyright"],
       "GCC RUNTIME LIBRARY EXCEPTION", "requirements of the license of GCC.")
# (what, Debian's files that hold it (the first found counts), first words,
# last words, or None for the whole file, or "DEP-5" for the text of a
# License: paragraph of a machine-readable copyright file)
TEXTS = {
    "linux": [
        ("the GNU C Library's licence statement", [f"{DOC}/libc6/copyright"],
         "The GNU C Library is free software",
         "Lesser General Public License for more details."),
        ("the GNU Lesser General Public License 2.1",
         ["/usr/share/common-licenses/LGPL-2.1"], None, None),
        RLE,
    ],
    "windows": [
        RLE,
        ("the Zope Public License 2.1", [f"{DOC}/mingw-w64-common/copyright"],
         "DEP-5", "ZPL-2.1"),
    ],
}
# (component, Debian's files that state the licence of the library as a
# whole, first words, last words, or "DEP-5" and the Files: pattern whose
# License: it is)
# The texts and the licence of LLVM's libc++, where NOTICES names it, as
# the copyright file of Debian's libc++ of that LLVM gives them.
LIBCXX = "LLVM's C++ library (libc++"
LIBCXX_DOC = f"{DOC}/libc++-{{llvm}}-dev/copyright"
TEXTS["libc++"] = [
    ("the Apache License, version 2.0", ["/usr/share/common-licenses/Apache-2.0"],
     None, None),
    ("the LLVM Exceptions", [LIBCXX_DOC],
     "---- LLVM Exceptions to the Apache 2.0 License ----", "Software."),
]
# The licences that DEP-5 copyright files name otherwise than SPDX does.
DEP5_NAMES = {"APACHE-2-LLVM-EXCEPTIONS": "Apache-2.0 WITH LLVM-exception"}
WHOLE = {
    "linux": [
        ("glibc", [f"{DOC}/libc6/copyright"],
         "The GNU C Library is free software",
         "any later version."),
        ("libstdc++", [f"{DOC}/gcc-{{major}}-base/copyright"],
         "The following runtime libraries are licensed",
         "Runtime Library Exception"),
        ("libgcc", [f"{DOC}/gcc-{{major}}-base/copyright"],
         "The following runtime libraries are licensed",
         "Runtime Library Exception"),
    ],
    "windows": [
        ("libstdc++", [f"{DOC}/gcc-mingw-w64-base/copyright",
                       f"{DOC}/gcc-{{major}}-base/copyright"],
         "The following runtime libraries are licensed",
         "Runtime Library Exception"),
        ("mingw-w64", [f"{DOC}/mingw-w64-common/copyright"], "DEP-5", "*"),
    ],
    "libc++": [("libc++", [LIBCXX_DOC], "DEP-5", "*")],
}
# (licence, how NOTICES names it by version, how its text gives its
# version; for a DEP-5 paragraph, its short name gives it)
NAMES = [
    ("the GNU Lesser General Public License",
     r"Lesser General Public License,? version ([0-9]+(?:\.[0-9]+)*)",
     r"Version ([0-9.]+), February 1999"),
    ("the Zope Public License",
     r"Zope Public License,? version ([0-9]+(?:\.[0-9]+)*)", r"^ZPL-([0-9.]+)$"),
    ("the GCC Runtime Library Exception",
     r"version ([0-9]+(?:\.[0-9]+)*) of the GCC Runtime Library Exception",
     r"Version ([0-9.]+), 31 March 2009"),
]


def words(text):
    return " ".join(text.split())


def dep5_text(path, short):
    """The text of the paragraph License: short of the copyright file at
    path, as DEP-5 writes it: each line indented by a space, . for an
    empty line."""
    lines, inside = [], False
    with open(path, errors="replace") as f:
        for line in f:
            if inside and line[:1] in (" ", "\t"):
                lines.append("" if line.strip() == "." else line[1:])
            elif inside:
                break
            elif line.strip() == f"License: {short}":
                inside = True
    return "".join(lines)


def dep5_licence(path, files):
    """The License: of the paragraph Files: files of the machine-readable
    copyright file at path."""
    inside = False
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("Files:"):
                inside = line.split(":", 1)[1].strip() == files
            elif inside and line.startswith("License:"):
                return line.split(":", 1)[1].strip()
    return None


def spdx(statement):
    """The SPDX expression of a GNU licence statement, such as "either
    version 2.1 of the License, or (at your option) any later version"."""
    text = words(statement)
    m = re.search(r"GNU (Lesser )?General Public License", text)
    if not m:
        return None
    kind = "LGPL" if m.group(1) else "GPL"
    version = re.search(r"(?:version |\(v)([0-9]+(?:\.[0-9]+)?)", text[m.end():])
    if not version:
        return None
    number = version.group(1) if "." in version.group(1) else \
        version.group(1) + ".0"
    later = re.search(r"or later|any later version", text)
    found = f"{kind}-{number}-{'or-later' if later else 'only'}"
    exception = re.search(r"version ([0-9.]+) of the GCC Runtime Library "
                          r"Exception", text)
    if exception:
        found += f" WITH GCC-exception-{exception.group(1)}"
    return found


def whole_licence(component):
    """The licence that components.py gives the component's pieces as a
    whole: that of its first line that names no archive member."""
    for _, member, name, licence, *_ in components.PIECES:
        if name == component and member is None:
            return licence
    return None


def passage(files, first, last):
    for path in files:
        if os.path.exists(path):
            break
    else:
        testlib.skip(f"none of {', '.join(files)}")
    if first == "DEP-5":
        return path, dep5_text(path, last)
    with open(path, errors="replace") as f:
        text = f.read()
    if first is None:
        return path, text
    # A DEP-5 file marks an empty line of a text with a dot.
    text = re.sub(r"(?m)^ \.$", "", text)
    start = text.find(first)
    end = text.find(last, start)
    if start < 0 or end < 0:
        testlib.fail(f"{path} does not hold {first!r} ... {last!r}")
        testlib.finish()
    return path, text[start:end + len(last)]


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in TEXTS:
        testlib.usage(__doc__)
    with open(sys.argv[1]) as f:
        notices = words(f.read())
    # The GCC whose runtime the program carries, as NOTICES names it.
    m = re.search(r"\bGCC ([0-9]+)\b", notices)
    major = m.group(1) if m else "unknown"
    m = re.search(r"\blibc\+\+ ([0-9]+)\.", notices)
    llvm = m.group(1) if m else "unknown"
    flavours = [sys.argv[2]] + ["libc++"] * (LIBCXX in notices)
    versions = {}
    for what, files, first, last in [t for f in flavours for t in TEXTS[f]]:
        files = [f.format(major=major, llvm=llvm) for f in files]
        path, text = passage(files, first, last)
        if not words(text):
            testlib.fail(f"{path} holds no text of {what}")
        elif words(text) not in notices:
            testlib.fail(f"NOTICES does not hold {what} as {path} gives it")
        for licence, _, given in NAMES:
            m = re.search(given, last if first == "DEP-5" else text)
            if m:
                versions[licence] = m.group(1)
    for component, files, first, last in [w for f in flavours for w in WHOLE[f]]:
        files = [f.format(major=major, llvm=llvm) for f in files]
        if first == "DEP-5":
            path = passage(files, None, None)[0]
            stated = dep5_licence(path, last)
            stated = DEP5_NAMES.get(stated, stated)
        else:
            path, text = passage(files, first, last)
            stated = spdx(text)
        given = whole_licence(component)
        if stated != given:
            testlib.fail(f"components.py gives {component} the licence "
                         f"{given}, and {path} states {stated}")
    for licence, named, _ in NAMES:
        for got in re.findall(named, notices):
            if licence in versions and got != versions[licence]:
                testlib.fail(f"NOTICES names {licence}, version {got}, and its "
                             f"text is version {versions[licence]}")
    testlib.finish()


if __name__ == "__main__":
    main()
