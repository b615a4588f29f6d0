"""What every Python test needs, written once, as tests/init.sh is for the
shell tests.  A test imports it after

    sys.dont_write_bytecode = True

so that nothing is written beside it, and then has:
  LIMIT         every wait's limit, in seconds: TEST_LIMIT, 60 unless set
                (CTest sets 10 where the program runs natively);
  usage(doc)    prints the last line of doc, the test's usage, and exits 2;
  fail(why)     says "FAIL: why"; the test goes on, and finish() exits 1;
  skip(why)     says "SKIP: why" and exits 77, which CTest counts as
                skipped;
  finish()      exits 1 if anything failed, else 0.
"""

import os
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


def finish():
    sys.exit(1 if _failed else 0)
