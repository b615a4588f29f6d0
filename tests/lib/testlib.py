"""What every Python test needs, written once, as tests/lib/init.sh is for the
shell tests.  A test imports it as it imports the release's modules:
tests/CMakeLists.txt puts this folder and packaging/ on every test's
PYTHONPATH.  No bytecode is written beside them (PYTHONDONTWRITEBYTECODE).
A test then has:
  LIMIT         every wait's limit, in seconds: TEST_LIMIT, 60 unless set.
                CTest sets 10 where the program runs natively;
  usage(doc)    prints the last line of doc, the test's usage, and exits 2;
  fail(why)     says "FAIL: why".  The test goes on, and finish() exits 1;
  skip(why)     says "SKIP: why" and exits 77, which CTest counts as
                skipped;
  framework_failure(why)
                the test could not be set up.  Says so and exits 99, which
                CTest counts as failed;
  says(log, *texts)
                true if the text log, its lines joined and its runs of
                spaces squeezed, holds each of texts.  Else shows log, and
                is false;
  finish()      exits 1 if anything failed, else 0;
  texts()       the program's texts, as texts.sh beside this file states
                them: {"prompt": b"c=", "upper": ..., "lower": ..., "none": ...};
  block(path, name)
                the lines of the document at path between the lines
                "<!-- litera:NAME -->" and "<!-- /litera:NAME -->", or None
                if it has no such block.  A test reads what a document says
                there.  A shell test prints the first such block with

                    python3 tests/lib/testlib.py block PATH NAME
  blocks(path, name)
                every such block, in order;
  session(example, folder, prelude="")
                plays the shell session example, a block whose lines, four
                spaces in, are "$ COMMAND" and what it prints.  Its commands
                run one after the other in folder, after prelude.  Where
                what they print differs from example, it gives (shown,
                got), and None where it does not.  A shell test plays the
                first block NAME of PATH with

                    python3 tests/lib/testlib.py session PATH NAME FOLDER
"""

import os
import re
import subprocess
import sys

LIMIT = float(os.environ.get("TEST_LIMIT", "60"))
_failed = False


def usage(doc):
    print(doc.strip().splitlines()[-1], file=sys.stderr)
    sys.exit(2)


def fail(why):
    global _failed
    print(f"FAIL: {why}")
    _failed = True


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(77)


def framework_failure(why):
    print(f"framework failure: {why}", file=sys.stderr)
    sys.exit(99)


def says(log, *texts):
    joined = " ".join(log.split())
    missing = [text for text in texts if text not in joined]
    if missing:
        print(f"--- this does not say {missing[0]!r}:\n{log}")
    return not missing


def finish():
    sys.exit(1 if _failed else 0)


def blocks(path, name):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return re.findall(rf"^<!-- litera:{re.escape(name)} -->\n(.*?)^<!-- /litera:"
                      rf"{re.escape(name)} -->$", text, re.M | re.S)


def block(path, name):
    found = blocks(path, name)
    return found[0] if found else None


def bare(text):
    """text with no spaces at the ends of its lines, as a document shows it."""
    return "\n".join(line.rstrip() for line in text.split("\n"))


def session(example, folder, prelude=""):
    shown = bare("\n".join(line[4:] for line in example.splitlines()) + "\n")
    got = ""
    while shown.startswith("$ ", len(bare(got))):
        at = len(bare(got))
        line = shown[at + 2:shown.index("\n", at)]
        run = subprocess.run(["sh", "-c", prelude + line], cwd=folder, timeout=LIMIT,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        got += f"$ {line}\n{run.stdout.decode('latin-1')}"
        if not shown.startswith(bare(got)):
            return shown, bare(got)
    if shown[len(bare(got)):] not in ("", "$\n"):
        return shown, bare(got)
    return None


def texts():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "texts.sh")
    with open(path, "rb") as f:
        found = re.findall(rb"^([a-z]+)='([^']*)'$", f.read(), re.M)
    return {name.decode(): value for name, value in found}


if __name__ == "__main__":
    if sys.argv[1:2] not in (["block"], ["session"]) or \
            len(sys.argv) != {"block": 4, "session": 5}[sys.argv[1]]:
        usage("usage: testlib.py block PATH NAME | session PATH NAME FOLDER")
    found = block(sys.argv[2], sys.argv[3])
    if found is None:
        sys.exit(f"testlib.py: {sys.argv[2]} has no block {sys.argv[3]}")
    if sys.argv[1] == "block":
        print(found, end="")
    else:
        differs = session(found, sys.argv[4])
        if differs:
            sys.exit(f"the block {sys.argv[3]} of {sys.argv[2]} shows\n{differs[0]}\nand its "
                     f"commands, in {sys.argv[4]}, give\n{differs[1]}")
