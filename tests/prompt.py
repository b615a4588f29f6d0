#!/usr/bin/env python3
"""The prompt reaches the user before the program waits for input, and the
answer as soon as one character has come.

Starts the program with standard input an open pipe, reads "c=" from its
output, and only then sends one character, with no line end after it;
reads the answer with standard input still open and nothing more sent, and
only then closes it.  Every wait has the limit that tests/init.sh gives.

usage: prompt COMMAND [ARG...]
"""

import os
import select
import subprocess
import sys
import time

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
import testlib  # noqa: E402

TIMEOUT = testlib.LIMIT


def fail(proc, why):
    proc.kill()
    proc.wait()
    print("FAIL:", why)
    sys.exit(1)


def read_exactly(proc, n, deadline):
    """Read up to n bytes of the program's output, until end of file or the
    deadline."""
    out = proc.stdout.fileno()
    seen = b""
    while len(seen) < n:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([out], [], [], left)[0]:
            break
        chunk = os.read(out, n - len(seen))
        if not chunk:
            break
        seen += chunk
    return seen


def main():
    if len(sys.argv) < 2:
        testlib.usage(__doc__)
    proc = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    prompt = read_exactly(proc, 2, time.monotonic() + TIMEOUT)
    if prompt != b"c=":
        fail(proc, f"with input pending, got {prompt!r} within {TIMEOUT} s, "
             "expected b'c='")

    proc.stdin.write(b"x")
    proc.stdin.flush()
    want = b"x este litera mica"
    answer = read_exactly(proc, len(want) + 1, time.monotonic() + TIMEOUT)
    if answer != want:
        fail(proc, f"after x with no line end, input still open, got {answer!r} "
             f"within {TIMEOUT} s, expected {want!r}")

    proc.stdin.close()
    try:
        status = proc.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        fail(proc, f"no exit within {TIMEOUT} s of the input's end")
    if status != 0:
        print(f"FAIL: exit status {status}, expected 0")
        sys.exit(1)


if __name__ == "__main__":
    main()
