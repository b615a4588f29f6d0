#!/usr/bin/env python3
"""Each test of a build has the label of what it tests, one, as
tests/CMakeLists.txt gives it where it registers the test: one whose
command runs or reads what this build made (the program, its link map,
its NOTICES, its build record) has a label that every build runs, not
source; one labelled source names nothing that this build made, so that
running it once, in one build, is enough.  What the build made, the build's facts
(release-facts.json, FACTS) name.  The check itself fails a planted build
whose cases test is labelled source.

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


def wrong(tests, made):
    """The tests whose label does not fit what their command names, as
    "NAME (LABEL): WHY"."""
    found = []
    for test in tests:
        have = labels(test)
        uses = [arg for arg in test.get("command", [])
                if any(arg == m or arg.startswith(m + os.sep) for m in made)]
        if len(have) != 1:
            found.append(f"{test['name']}: labels {sorted(have)}, not one")
        elif uses and have == {"source"}:
            found.append(f"{test['name']} ({have.pop()}): it names {uses[0]}, "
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
    # The check itself, on a copy of the cases test labelled source.
    cases = [t for t in tests if t["name"] == "cases"]
    if cases:
        planted = json.loads(json.dumps(cases[0]))
        for p in planted.get("properties", []):
            if p["name"] == "LABELS":
                p["value"] = ["source"]
        if not wrong([planted], made):
            testlib.fail("the check passes the cases test labelled source")
    print("each test is labelled by what it tests")
    testlib.finish()


if __name__ == "__main__":
    main()
