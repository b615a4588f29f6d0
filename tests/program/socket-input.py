#!/usr/bin/env python3
"""From a socket, as from a pipe, the program takes nothing past the
character, so the next reader gets the rest.

The test starts the program with standard input one end of a Unix stream
socket pair.  Beforehand, " \\tAb\\n" is written to the other end, all of
it there for the program to read at once.  That end is then shut for
writing.  The program writes the prompt and A's answer, as
tests/lib/texts.sh gives them, and exits 0, with nothing on standard
error.  Then what its end of the socket still holds is "b\\n".  Every
wait has the limit that testlib gives.

usage: socket-input COMMAND [ARG...]
"""

import socket
import subprocess
import sys

import testlib

TEXTS = testlib.texts()
INPUT, OUTPUT, REST = b" \tAb\n", TEXTS["prompt"] + b"A" + TEXTS["upper"], b"b\n"


def main():
    if len(sys.argv) < 2:
        testlib.usage(__doc__)
    ours, theirs = socket.socketpair()
    with ours, theirs:
        ours.sendall(INPUT)
        ours.shutdown(socket.SHUT_WR)
        try:
            run = subprocess.run(sys.argv[1:], stdin=theirs,
                                 capture_output=True, timeout=testlib.LIMIT)
        except subprocess.TimeoutExpired:
            testlib.fail(f"no exit within {testlib.LIMIT} s")
            testlib.finish()
        rest = b""
        theirs.settimeout(testlib.LIMIT)
        while chunk := theirs.recv(4096):
            rest += chunk
    if run.stdout != OUTPUT:
        testlib.fail(f"standard output {run.stdout!r}, expected {OUTPUT!r}")
    if run.returncode != 0:
        testlib.fail(f"exit status {run.returncode}, expected 0")
    if run.stderr:
        testlib.fail(f"wrote {run.stderr!r} to standard error")
    if rest != REST:
        testlib.fail(f"the next reader of the socket got {rest!r}, "
                     f"expected {REST!r}")
    testlib.finish()


if __name__ == "__main__":
    main()
