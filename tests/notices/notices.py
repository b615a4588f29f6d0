#!/usr/bin/env python3
"""The notices, and the bill of materials, name every licensed piece that
the static program carries, and only those.  The test reads from the
linker's map which files and archive members put something into the
program.  It checks against the table of packaging/components.py that:
- each of them is under a notice;
- NOTICES holds the notice of each (its fragment in packaging/notices/),
  and no notice of a piece that was not linked;
- NOTICES states each licence that the linked pieces are under.
A piece of a library that is new to the program, such as winpthreads with
a posix thread model, fails here until its licence is looked up and
named.

With BILL, a CycloneDX bill of the same program, it checks that:
- the bill's components are the components of the linked pieces, both
  ways;
- each component has the licences of its pieces, and the text of each
  that SPDX does not list;
- litera's own licence is that of its own pieces too;
- each component's purl is in canonical form: qualifiers sorted by key,
  and percent-encoded;
- each purl names the package, version, architecture and source package
  that dpkg-query gives, the source package with its version where it
  differs.  It names the distribution that /etc/os-release names;
- the program depends on every component, and each has its own entry;
- the bill says that it is complete.

usage: notices LINK_MAP NOTICES [BILL]
"""

import json
import os
import re
import subprocess
import sys
import urllib.parse

import testlib
import components
import debian


# How NOTICES states each licence that PIECES names, its spacing aside.
LICENCE_WORDS = {
    "MIT": "litera is under the MIT licence",
    "LGPL-2.1-or-later": r"(Lesser General Public License, version 2\.1 or "
                         r"\(at your option\) any later version|version 2\.1 "
                         r"of the License, or \(at your option\) any later "
                         r"version)",
    "BSD-3-Clause": "Neither the name of the University nor the names of its "
                    "contributors",
    "GPL-3.0-or-later": r"General Public License, version 3 or \(at your "
                        r"option\) any later version",
    "GCC-exception-3.1": "GCC RUNTIME LIBRARY EXCEPTION Version 3.1",
    "GPL-2.0-or-later": r"General Public License, version 2 or \(at your "
                        r"option\) any later version",
    "GCC-exception-2.0": "gives you unlimited permission to link the compiled "
                         "version of this file into combinations with other "
                         "programs",
    "ZPL-2.1": r"Zope Public License, version 2\.1",
    "Apache-2.0": r"Apache License Version 2\.0, January 2004",
    "LLVM-exception": "LLVM Exceptions to the Apache 2.0 License",
    "SMLNJ": "DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS SOFTWARE",
}
LICENCE_WORDS.update(
    (p.licence, re.escape(" ".join(components.fragment(f"licence.{p.licence}").split())))
                     for p in components.PIECES if p.licence.startswith("LicenseRef-"))


def given_licences(entry):
    """The licences that a bill's entry gives, as one SPDX expression; a
    licence given with its text must give the text that components.py
    holds."""
    listed = []
    for choice in entry.get("licenses", []):
        if "expression" in choice:
            listed.append(choice["expression"])
            continue
        licence = choice.get("license", {})
        name = licence.get("id") or licence.get("name", "")
        text = licence.get("text", {}).get("content")
        if name.startswith("LicenseRef-") and text != components.fragment(f"licence.{name}"):
            return f"{name}, without its text"
        listed.append(name)
    return components.expression(listed) if len(listed) > 1 else \
        "".join(listed)


def encoded(text):
    """text percent-encoded as a package URL's name, version or qualifier
    value is: every byte but letters, digits and .-_~ as %XX."""
    return "".join(c if c.isascii() and (c.isalnum() or c in ".-_~")
                   else "".join(f"%{b:02X}" for b in c.encode())
                   for c in text)


def purls_true(bill):
    """Each component's purl is canonical and what dpkg-query says."""
    for entry in bill.get("components", []):
        purl = entry.get("purl")
        if purl is None:
            continue
        m = re.fullmatch(r"pkg:deb/debian/([^@?]+)@([^?]+)\?(.*)", purl)
        if not m:
            testlib.fail(f"{purl}: not a purl of a Debian package")
            continue
        name, version = (urllib.parse.unquote(g) for g in m.group(1, 2))
        pairs = [q.partition("=")[::2] for q in m.group(3).split("&")]
        qualifiers = {k: urllib.parse.unquote(v) for k, v in pairs}
        canonical = (f"pkg:deb/debian/{encoded(name)}@{encoded(version)}?" +
                     "&".join(f"{k}={encoded(v)}"
                              for k, v in sorted(qualifiers.items())))
        if purl != canonical:
            testlib.fail(f"{purl} is not in canonical form, {canonical}")
        run = subprocess.run(
            ["dpkg-query", "-W", "-f=${Version}\t${Architecture}\t"
             "${source:Package}\t${source:Version}",
             f"{name}:{qualifiers.get('arch')}"], capture_output=True, text=True,
            env=dict(os.environ, LC_ALL="C"))
        if run.returncode != 0:
            testlib.fail(f"{purl}: dpkg-query knows no {name}")
            continue
        have, arch, source, source_version = run.stdout.split("\t")
        upstream = source if source_version == have else \
            f"{source}@{source_version}"
        want = {"arch": arch, "distro": debian.distro(), "upstream": upstream}
        if version != have or entry.get("version") != have or \
                qualifiers != want:
            testlib.fail(f"{purl} (version {entry.get('version')}), and "
                         f"dpkg-query gives {name} {have} {want}")


def graph_whole(bill):
    """The program depends on every component, each has an entry of its
    own, and the bill says it is complete."""
    program = bill.get("metadata", {}).get("component", {}).get("bom-ref")
    refs = sorted(c.get("bom-ref") for c in bill.get("components", []))
    deps = {d.get("ref"): sorted(d.get("dependsOn", []))
            for d in bill.get("dependencies", [])}
    if deps != {program: refs, **{r: [] for r in refs}}:
        testlib.fail(f"the bill's dependencies are {deps}; the program "
                     f"depends on {refs}, each with an entry of its own")
    whole = [{"aggregate": "complete", "assemblies": [program],
              "dependencies": [program]}]
    if bill.get("compositions") != whole:
        testlib.fail(f"the bill's compositions are {bill.get('compositions')}")


def main():
    if len(sys.argv) not in (3, 4):
        testlib.usage(__doc__)
    with open(sys.argv[1], errors="replace") as f:
        pieces = components.linked(f.read())
    if pieces is None:
        testlib.fail("no memory map in the link map")
        testlib.finish()
    with open(sys.argv[2]) as f:
        notices = f.read()
    words = " ".join(notices.split())
    covered = set()
    for path, member in sorted(pieces, key=lambda p: (p[0], p[1] or "")):
        what = f"{os.path.basename(path)}({member})" if member else os.path.basename(path)
        keys = [p.key for p in components.lines_for(path, member)]
        if not keys:
            testlib.fail(f"{what} is linked, and no notice covers it")
        covered.update(keys)
    for key in sorted({p.key for p in components.PIECES}):
        text = " ".join((components.fragment(key) or "").split())
        if key in covered and text and text not in words:
            testlib.fail(f"a piece of {key} is linked, and NOTICES does not hold its notice")
        elif key not in covered and text and text in words:
            testlib.fail(f"NOTICES holds the notice of {key}, and nothing of it is linked")

    licences = components.licences(pieces)
    for licence in sorted({i for ls in licences.values() for l in ls
                           for i in re.findall(r"[A-Za-z][\w.+-]*", l)
                           if i not in ("AND", "OR", "WITH")}):
        stated = LICENCE_WORDS.get(licence)
        if not stated or not re.search(stated, words):
            testlib.fail(f"a linked piece is under {licence}, which NOTICES "
                         "does not state")

    if len(sys.argv) == 4:
        with open(sys.argv[3]) as f:
            bill = json.load(f)
        want = {c: components.expression(ls) for c, ls in licences.items()
                if c is not None}
        got = {c["name"]: given_licences(c) for c in bill.get("components", [])}
        for name in sorted(set(want) | set(got)):
            if name not in got:
                testlib.fail(f"{name} is linked, and the bill does not name it")
            elif name not in want:
                testlib.fail(f"the bill names {name}, and nothing of it is "
                             "linked")
            elif got[name] != want[name]:
                testlib.fail(f"the bill gives {name} the licence "
                             f"{got[name]!r}, and its linked pieces are under "
                             f"{want[name]!r}")
        purls_true(bill)
        graph_whole(bill)
        own = [l.get("license", {}).get("id") for l in
               bill.get("metadata", {}).get("component", {}).get("licenses", [])]
        if own != [components.expression(licences.get(None, []))]:
            testlib.fail(f"the bill gives litera the licence {own}")
    print(f"{len(pieces)} linked pieces, under {len(covered)} notices")
    testlib.finish()


if __name__ == "__main__":
    main()
