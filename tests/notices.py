#!/usr/bin/env python3
"""The notices, and the bill of materials, name every licensed piece that
the static program carries, and only those: reads from the linker's map
which files and archive members put something into the program, and
checks against the table of packaging/components.py that each of them is
under a notice that NOTICES names, that each notice that NOTICES names
covers something that was linked, and that NOTICES states each licence
that the linked pieces are under.  A piece of a library that is new to the
program, such as winpthreads with a posix thread model, fails here until
its licence is looked up and named.  With BILL, a CycloneDX bill of the
same program, the bill's components are the components of the linked
pieces, both ways, each with the licences of its pieces, and litera's own
licence is theirs too.

usage: notices LINK_MAP NOTICES [BILL]
"""

import json
import os
import re
import sys

# No bytecode is written beside the module: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "packaging"))
import components  # noqa: E402


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    with open(sys.argv[1], errors="replace") as f:
        pieces = components.linked(f.read())
    if pieces is None:
        sys.exit("FAIL: no memory map in the link map")
    with open(sys.argv[2]) as f:
        notices = f.read()
    failed = False
    covered = set()
    for name, member in sorted(pieces, key=lambda p: (p[0], p[1] or "")):
        what = f"{name}({member})" if member else name
        under = [line[4] for line in components.lines_for(name, member)]
        if not under:
            print(f"FAIL: {what} is linked, and no notice covers it")
            failed = True
        for mark in under:
            covered.add(mark)
            if mark not in notices:
                print(f"FAIL: {what} is linked, and NOTICES does not name "
                      f"{mark.strip()!r}")
                failed = True
    for mark in sorted({line[4] for line in components.PIECES} - covered):
        if mark in notices:
            print(f"FAIL: NOTICES names {mark.strip()!r}, and nothing under it "
                  "is linked")
            failed = True

    licences = components.licences(pieces)
    words = " ".join(notices.split())
    for licence in sorted({i for ls in licences.values() for l in ls
                           for i in re.findall(r"[A-Za-z][\w.+-]*", l)
                           if i not in ("AND", "OR", "WITH")}):
        stated = components.LICENCE_WORDS.get(licence)
        if not stated or not re.search(stated, words):
            print(f"FAIL: a linked piece is under {licence}, which NOTICES "
                  "does not state")
            failed = True

    if len(sys.argv) == 4:
        with open(sys.argv[3]) as f:
            bill = json.load(f)
        want = {c: components.expression(ls) for c, ls in licences.items()
                if c is not None}
        got = {c["name"]: " ".join(l.get("expression", l.get("license", {})
                                         .get("id", "")) for l in
                                   c.get("licenses", []))
               for c in bill.get("components", [])}
        for name in sorted(set(want) | set(got)):
            if name not in got:
                print(f"FAIL: {name} is linked, and the bill does not name it")
            elif name not in want:
                print(f"FAIL: the bill names {name}, and nothing of it is linked")
            elif got[name] != want[name]:
                print(f"FAIL: the bill gives {name} the licence {got[name]!r}, "
                      f"and its linked pieces are under {want[name]!r}")
            else:
                continue
            failed = True
        own = [l.get("license", {}).get("id") for l in
               bill.get("metadata", {}).get("component", {}).get("licenses", [])]
        if own != [components.expression(licences.get(None, []))]:
            print(f"FAIL: the bill gives litera the licence {own}")
            failed = True
    print(f"{len(pieces)} linked pieces, under {len(covered)} notices")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
