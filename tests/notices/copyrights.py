#!/usr/bin/env python3
"""Each copyright line that NOTICES gives is its holder's own, as the
source of what the program carries states it:
- the GNU C Library's lines, as glibc-source's upstream archive holds
  them;
- libstdc++'s and libgcc's, in the source file of the GCC that Debian's
  gcc-N-source holds;
- the rest, as Debian's copyright files and licence texts give them.
Every copyright line of NOTICES is in the table below, so that a new one
is looked up too.  Spacing and line breaks do not count, nor the word
"Copyright".

And each piece of those libraries that the link map LINK_MAP shows linked
is under a licence that packaging/components.py gives it, as the notice
at the head of its source file states it.  Its source file is the file
of the piece's name in those archives: x.o from x.c, x.cc or x.S.  A
piece is checked where every such file states the same licence.

Skipped (77) without glibc-source and gcc-N-source, or Debian's files.

usage: copyrights NOTICES LINK_MAP linux|windows
"""

import glob
import os
import re
import sys
import tarfile

import licences
import testlib
import components

DOC = "/usr/share/doc"
GLIBC = "/usr/src/glibc/glibc-*.tar.xz"
GCC = "/usr/src/gcc-{major}/gcc-{major}.*.tar.xz"
# (the line as NOTICES gives it, whose source holds it: a file, or an
# archive and the member below its top folder, or None for any member);
# a line is looked for where NOTICES names what OWNS says it is of.
OWNS = {"Copyright (C) 2003-2022 Free Software Foundation, Inc.":
        "libiberty/cp-demangle.c"}
GNU = [
    ("GCC is Copyright (C) 1986, 1987, 1988, 1989, 1990, 1991, 1992, 1993, "
     "1994, 1995, 1996, 1997, 1998, 1999, 2000, 2001, 2002, 2003, 2004, "
     "2005, 2006, 2007, 2008, 2009, 2010, 2011, 2012, 2013, 2014, 2015, "
     "2016, 2017, 2018, 2019 Free Software Foundation, Inc.",
     f"{DOC}/gcc-{{major}}-base/copyright"),
    ("Copyright (C) 2009 Free Software Foundation, Inc. <http://fsf.org/>",
     f"{DOC}/gcc-{{major}}-base/copyright"),
    ("Copyright (C) 2003-2022 Free Software Foundation, Inc.",
     (GCC, "libiberty/cp-demangle.c")),
]
LINES = {
    "linux": GNU + [
        ("Copyright (C) 1991-2022 Free Software Foundation, Inc.",
         (GLIBC, None)),
        ("Copyright (C) 1990 The Regents of the University of California.",
         (GLIBC, "libio/filedoalloc.c")),
        ("Copyright (C) 1997-2019 Free Software Foundation, Inc.",
         (GCC, "libgcc/soft-fp/addtf3.c")),
        ("Copyright (C) 1991, 1999 Free Software Foundation, Inc.",
         "/usr/share/common-licenses/LGPL-2.1"),
        ("Copyright (C) <year> <name of author>",
         "/usr/share/common-licenses/LGPL-2.1"),
    ],
    "windows": GNU + [
        (f"Copyright {holder}", f"{DOC}/mingw-w64-common/copyright")
        for holder in ("2009-2016 the mingw-w64 project",
                       "1997-2001 Lucent Technologies",
                       "2004, 2005 David M. Gay",
                       "1998, 2000 Lucent Technologies", "Keith Marshall")
    ],
}
# LLVM's libc++, where NOTICES names it.
LIBCXX = "LLVM's C++ library (libc++"
LINES["libc++"] = [
    ("Copyright 2003-2017 University of Illinois at Urbana-Champaign.",
     f"{DOC}/libc++-{{llvm}}-dev/copyright"),
    ("Copyright [yyyy] [name of copyright owner]",
     "/usr/share/common-licenses/Apache-2.0"),
]
# Which archive holds the source of each library whose pieces are checked,
# and the folders of it where that source is.
SOURCES = {"libc.a": (GLIBC, ""),
           "libstdc++.a": (GCC, r"(libstdc\+\+-v3|libiberty)/"),
           "libgcc.a": (GCC, "libgcc/"), "libgcc_eh.a": (GCC, "libgcc/")}
SOURCE_FILE = re.compile(r"(.*/)?([^/]+)\.(c|cc|S)")
COPYRIGHT = re.compile(r"^[ \t]*(GCC is Copyright\b.*?Inc\.|Copyright\b[^\n]*)",
                       re.MULTILINE | re.DOTALL)


def words(text):
    return " ".join(text.split())


def holder(line):
    """The line without the word Copyright, (C) or Copyright: before it."""
    return re.sub(r"^(GCC is )?Copyright:?( \(C\))? ", "", words(line))


def stated(text):
    """The licence that the notice at the head of a source file states,
    as components.py names it, or None."""
    # The notice's words, without the comment marks that begin its lines.
    head = words(re.sub(r"(?m)^[ \t]*(//|/?\*+/?|#|;+)", " ", text[:6000]))
    if "Redistribution and use in source and binary forms" in head and \
            "Neither the name of" in head:
        return "BSD-3-Clause"
    found = licences.spdx(head)
    exception = re.search(r"GCC Runtime Library Exception, version ([0-9.]+)",
                          head)
    if not found or "WITH" in found:
        pass
    elif exception:
        found += f" WITH GCC-exception-{exception.group(1)}"
    elif found.startswith("GPL-") and \
            "unlimited permission to link the compiled version" in head:
        found += " WITH GCC-exception-2.0"
    return found


def archive_holders(pattern, wanted, stems):
    """(the one archive that pattern names, the (holder, member) of wanted
    that it holds, {(folder pattern, stem): {licence stated}}): each holder
    in that member below the archive's top folder, or in any file for a
    member None; and the licence that each source file of a name in stems
    states, by the folders it must lie in."""
    found = sorted(glob.glob(pattern))
    if len(found) != 1:
        testlib.skip(f"{pattern} names {len(found)} archives, not one "
                     "(Debian's glibc-source, gcc-N-source)")
    held, left = set(), set(wanted)
    licence = {key: set() for key in stems}
    with tarfile.open(found[0], "r|xz") as tar:
        for info in tar:
            if not info.isfile():
                continue
            name = info.name.split("/", 1)[-1]
            todo = {(h, m) for h, m in left if m in (None, name)}
            m = SOURCE_FILE.fullmatch(name)
            pieces = [(folder, stem) for folder, stem in stems
                      if m and m.group(2) == stem and re.match(folder, name)]
            if not todo and not pieces:
                continue
            text = tar.extractfile(info).read().decode("utf-8", "replace")
            for h, m in todo:
                if h in (text if m is None else words(text)):
                    held.add((h, m))
            left -= held
            for key in pieces:
                licence[key].add(stated(text))
            if not left and not stems:
                break
    return found[0], held, licence


def pieces_licensed(pieces, archives, major):
    """Each linked piece is under a licence that components.py gives it,
    where its source states one; says how many were checked."""
    checked = 0
    for name, member in sorted(pieces, key=lambda p: (p[0], p[1] or "")):
        if name not in SOURCES or not member:
            continue
        pattern, folder = SOURCES[name]
        said = archives[pattern.format(major=major)][2].get((folder, member.rsplit(".", 1)[0]), set())
        if len(said) != 1 or None in said:
            continue
        checked += 1
        given = {line[3] for line in components.lines_for(name, member)}
        if not said <= given:
            testlib.fail(f"{name}({member}) is compiled from a file that states "
                         f"{said.pop()}, and components.py gives it "
                         f"{sorted(given)}")
    print(f"{checked} linked pieces, each under a licence that its source states")


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in LINES:
        testlib.usage(__doc__)
    with open(sys.argv[1]) as f:
        notices = f.read()
    with open(sys.argv[2], errors="replace") as f:
        pieces = components.linked(f.read())
    if pieces is not None:
        pieces = {(os.path.basename(path), member) for path, member in pieces}
    if pieces is None:
        testlib.fail("no memory map in the link map")
        testlib.finish()
    m = re.search(r"\bGCC ([0-9]+)\b", notices)
    if not m:
        testlib.fail("NOTICES names no GCC version")
        testlib.finish()
    major = m.group(1)
    m = re.search(r"\blibc\+\+ ([0-9]+)\.", notices)
    llvm = m.group(1) if m else "unknown"
    rows = LINES[sys.argv[3]] + LINES["libc++"] * (LIBCXX in notices)
    table = [(line, source.format(major=major, llvm=llvm) if isinstance(source, str)
              else (source[0].format(major=major), source[1]))
             for line, source in rows
             if line not in OWNS or OWNS[line] in notices]
    given = {holder(line) for line in COPYRIGHT.findall(notices)}
    for extra in sorted(given - {holder(line) for line, _ in table}):
        testlib.fail(f"NOTICES gives the copyright line {extra!r}, which no "
                     "source in this test's table is held to")
    wanted, stems = {}, {}
    for line, source in table:
        if isinstance(source, tuple):
            wanted.setdefault(source[0], set()).add((holder(line), source[1]))
    for name, member in pieces:
        if name in SOURCES and member:
            pattern, folder = SOURCES[name]
            pattern = pattern.format(major=major)
            wanted.setdefault(pattern, set())
            stems.setdefault(pattern, set()).add(
                (folder, member.rsplit(".", 1)[0]))
    archives = {pattern: archive_holders(pattern, w, stems.get(pattern, set()))
                for pattern, w in wanted.items()}
    for line, source in table:
        if holder(line) not in given:
            testlib.fail(f"NOTICES does not give the copyright line {line!r}")
            continue
        if isinstance(source, tuple):
            path, holders, _ = archives[source[0]]
            where = f"{path}: {source[1] or 'any file'}"
            held = (holder(line), source[1]) in holders
        else:
            if not os.path.exists(source):
                testlib.skip(f"no {source}")
            where = source
            with open(source, errors="replace") as f:
                held = holder(line) in words(f.read().replace(
                    "Copyright:", "Copyright"))
        if not held:
            testlib.fail(f"{line!r} is not in {where}")
    print(f"{len(table)} copyright lines, each as its source gives it")
    pieces_licensed(pieces, archives, major)
    testlib.finish()


if __name__ == "__main__":
    main()
