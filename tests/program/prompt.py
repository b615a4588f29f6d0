#!/usr/bin/env python3
"""The prompt reaches the user before the program waits for input, and the
answer as soon as one character has come.

The test starts the program with standard input an open pipe, and reads
the prompt from its output.  Only then does it send one character, with
no line end after it.  It reads the answer with standard input still
open and nothing more sent.  Only then does it close standard input.
The texts are those of tests/lib/texts.sh, and every wait has the limit
that testlib gives.

usage: prompt COMMAND [ARG...]
"""

import os
import select
import subprocess
import sys
import time

import testlib

def stop(proc, why):
    """A failure after which the test cannot go on: the program is ended,
    and so is the test."""
    proc.kill()
    proc.wait()
    testlib.fail(why)
    testlib.finish()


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
    texts = testlib.texts()
    limit = testlib.LIMIT
    proc = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    want = texts["prompt"]
    prompt = read_exactly(proc, len(want), time.monotonic() + limit)
    if prompt != want:
        stop(proc, f"with input pending, got {prompt!r} within {limit} s, "
             f"expected {want!r}")

    proc.stdin.write(b"x")
    proc.stdin.flush()
    want = b"x" + texts["lower"]
    answer = read_exactly(proc, len(want) + 1, time.monotonic() + limit)
    if answer != want:
        stop(proc, f"after x with no line end, input still open, got {answer!r} "
             f"within {limit} s, expected {want!r}")

    proc.stdin.close()
    try:
        status = proc.wait(limit)
    except subprocess.TimeoutExpired:
        stop(proc, f"no exit within {limit} s of the input's end")
    if status != 0:
        testlib.fail(f"exit status {status}, expected 0")
    testlib.finish()


if __name__ == "__main__":
    main()
