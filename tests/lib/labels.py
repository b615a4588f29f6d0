#!/usr/bin/env python3
"""Each test of a build is labelled by its folder: it has the label of one
folder of the tests (TESTS_DIR) that its command names a file of, and no
other but once; the build itself, which names none, has the label build.
One labelled once names nothing that this build made (the program, its
link map, its NOTICES, its build record), so that running it in one
build, as the presets do, is enough; what the build made, the build's
facts (release-facts.json, FACTS) name.  The check itself fails a copy,
labelled once, of the first test that names what the build made (the
cases test, where the build runs the program), and a copy of a test that
names a file of one folder, labelled by another.

usage: labels CTEST FACTS TESTS_DIR
"""

import json
import os
import subprocess
import sys

import testlib


def labels(test):
    for p in test.get("properties", []):
        if p["name"] == "LABELS":
            return set(p["value"]) if isinstance(p["value"], list) else {p["value"]}
    return set()


def uses(test, made):
    """The words of the command of test that name what the build made."""
    return [arg for arg in test.get("command", [])
            if any(arg == m or arg.startswith(m + os.sep) for m in made)]


def folders(test, suite):
    """The folders of the tests whose files the command of test names."""
    return {os.path.relpath(arg, suite).split(os.sep)[0] for arg in test.get("command", [])
            if arg.startswith(os.path.join(suite, ""))}


def wrong(tests, made, suite):
    """The tests whose labels do not fit what their command names, as
    "NAME (LABELS): WHY"."""
    found = []
    for test in tests:
        have, names, named = labels(test), uses(test, made), folders(test, suite)
        folder = have - {"once"}
        what = f"{test['name']} ({', '.join(sorted(have))})"
        if len(folder) != 1:
            found.append(f"{what}: not one folder's label")
        elif folder - named and (named or folder != {"build"}):
            found.append(f"{what}: it names files of {sorted(named) or 'no folder'} alone")
        elif names and "once" in have:
            found.append(f"{what}: it names {names[0]}, which this build made")
    return found


def relabelled(test, value):
    planted = json.loads(json.dumps(test))
    for p in planted.get("properties", []):
        if p["name"] == "LABELS":
            p["value"] = value
    return planted


def main():
    if len(sys.argv) != 4:
        testlib.usage(__doc__)
    ctest, facts, suite = sys.argv[1:]
    with open(facts) as f:
        facts = json.load(f)
    build = facts["build_dir"]
    run = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        testlib.framework_failure(f"ctest cannot list the tests: {run.stderr}")
    tests = json.loads(run.stdout)["tests"]
    made = [facts["program"]] + [os.path.join(build, f)
                                 for f in ("litera.map", "NOTICES", "record.json")]
    for why in wrong(tests, made, suite):
        testlib.fail(f"the test {why}")
    # The check itself.  A build that leaves out the tests that run the
    # program (a cross build with no emulator) registers the cases test as
    # one that only says why it skips, and names nothing.
    naming = [t for t in tests if uses(t, made)][:1]
    for planted in [relabelled(t, sorted(labels(t) | {"once"})) for t in naming] + \
            [relabelled(t, ["tree"]) for t in tests if t["name"] == "labels"]:
        if not wrong([planted], made, suite):
            testlib.fail(f"the check passes the {planted['name']} test labelled "
                         f"{', '.join(labels(planted))}")
    print("each test is labelled by its folder, and once only where it names nothing made")
    testlib.finish()


if __name__ == "__main__":
    main()
