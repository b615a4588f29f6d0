#!/usr/bin/env python3
"""Each copyright line that NOTICES gives is its holder's own, as the
source of what the program carries states it: the GNU C Library's lines
as glibc-source's upstream archive holds them, libstdc++'s and libgcc's
in the source file of the GCC that Debian's gcc-N-source holds, the rest
as Debian's copyright files and licence texts give them.  Every copyright
line of NOTICES is in the table below, so that a new one is looked up
too.  Spacing and line breaks do not count, nor the word "Copyright".
Skipped (77) without glibc-source and gcc-N-source, or Debian's files.

usage: copyrights NOTICES linux|windows
"""

import glob
import os
import re
import sys
import tarfile

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
import testlib  # noqa: E402

DOC = "/usr/share/doc"
GLIBC = "/usr/src/glibc/glibc-*.tar.xz"
GCC = "/usr/src/gcc-{major}/gcc-{major}.*.tar.xz"
# (the line as NOTICES gives it, whose source holds it: a file, or an
# archive and the member below its top folder, or None for any member)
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
COPYRIGHT = re.compile(r"^[ \t]*(GCC is Copyright\b.*?Inc\.|Copyright\b[^\n]*)",
                       re.MULTILINE | re.DOTALL)


def words(text):
    return " ".join(text.split())


def holder(line):
    """The line without the word Copyright, (C) or Copyright: before it."""
    return re.sub(r"^(GCC is )?Copyright:?( \(C\))? ", "", words(line))


def archive_holders(pattern, wanted):
    """(the one archive that pattern names, the (holder, member) of wanted
    that it holds): each holder in that member below the archive's top
    folder, or in any file for a member None."""
    found = sorted(glob.glob(pattern))
    if len(found) != 1:
        testlib.skip(f"{pattern} names {len(found)} archives, not one "
                     "(Debian's glibc-source, gcc-N-source)")
    held, left = set(), set(wanted)
    with tarfile.open(found[0], "r|xz") as tar:
        for info in tar:
            name = info.name.split("/", 1)[-1]
            todo = {(h, m) for h, m in left if m in (None, name)}
            if not info.isfile() or not todo:
                continue
            text = tar.extractfile(info).read().decode("utf-8", "replace")
            for h, m in todo:
                if h in (text if m is None else words(text)):
                    held.add((h, m))
            left -= held
            if not left:
                break
    return found[0], held


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in LINES:
        testlib.usage(__doc__)
    with open(sys.argv[1]) as f:
        notices = f.read()
    m = re.search(r"\bGCC ([0-9]+)\b", notices)
    if not m:
        testlib.fail("NOTICES names no GCC version")
        testlib.finish()
    major = m.group(1)
    table = [(line, source.format(major=major) if isinstance(source, str)
              else (source[0].format(major=major), source[1]))
             for line, source in LINES[sys.argv[2]]]
    given = {holder(line) for line in COPYRIGHT.findall(notices)}
    for extra in sorted(given - {holder(line) for line, _ in table}):
        testlib.fail(f"NOTICES gives the copyright line {extra!r}, which no "
                     "source in this test's table is held to")
    wanted = {}
    for line, source in table:
        if isinstance(source, tuple):
            wanted.setdefault(source[0], set()).add((holder(line), source[1]))
    archives = {pattern: archive_holders(pattern, w)
                for pattern, w in wanted.items()}
    for line, source in table:
        if holder(line) not in given:
            testlib.fail(f"NOTICES does not give the copyright line {line!r}")
            continue
        if isinstance(source, tuple):
            path, holders = archives[source[0]]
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
    testlib.finish()


if __name__ == "__main__":
    main()
