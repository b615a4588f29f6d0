#!/usr/bin/env python3
"""Each test of a build has the label of what it tests, one, as
tests/CMakeLists.txt gives it where it registers the test: one whose
command runs or reads what this build made (the program, its link map,
its NOTICES, its build record) has a label that every build runs, not
source; one labelled source names nothing that this build made, so that
running it once, in one build, is enough.  What the build made, the build's facts
(release-facts.json, FACTS) name.  The check itself fails a copy, labelled
source, of the first test that names what the build made: the cases test,
where the build runs the program.

usage: labels CTEST FACTS
"""

import json
import os
import subprocess
import sys

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "lib"))
import testlib  # noqa: E402


def labels(test):
    for p in test.get("properties", []):
        if p["name"] == "LABELS":
            return set(p["value"]) if isinstance(p["value"], list) else {p["value"]}
    return set()


def uses(test, made):
    """The words of the command of test that name what the build made."""
    return [arg for arg in test.get("command", [])
            if any(arg == m or arg.startswith(m + os.sep) for m in made)]


def wrong(tests, made):
    """The tests whose label does not fit what their command names, as
    "NAME (LABEL): WHY"."""
    found = []
    for test in tests:
        have, names = labels(test), uses(test, made)
        if len(have) != 1:
            found.append(f"{test['name']}: labels {sorted(have)}, not one")
        elif names and have == {"source"}:
            found.append(f"{test['name']} ({have.pop()}): it names {names[0]}, "
                         "which this build made")
    return found


def main():
    if len(sys.argv) != 3:
        testlib.usage(__doc__)
    ctest, facts = sys.argv[1:]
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
    for why in wrong(tests, made):
        testlib.fail(f"the test {why}")
    # The check itself, on a copy of the first test that names what the
    # build made, labelled source: a build that leaves out the tests that
    # run the program (a cross build with no emulator) registers the cases
    # test as one that only says why it skips, and names nothing.
    naming = [t for t in tests if uses(t, made)]
    if naming:
        planted = json.loads(json.dumps(naming[0]))
        for p in planted.get("properties", []):
            if p["name"] == "LABELS":
                p["value"] = ["source"]
        if not wrong([planted], made):
            testlib.fail(f"the check passes the {planted['name']} test labelled source")
    print("each test is labelled by what it tests")
    testlib.finish()


if __name__ == "__main__":
    main()
