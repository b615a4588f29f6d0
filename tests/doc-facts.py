#!/usr/bin/env python3
"""What the manual page and the README say of the program, the program
does: the white space that each lists (the README in its block
white-space) is the set of bytes that the program skips before the
character; the exit statuses that the page's EXIT STATUS section gives
("exits N"), and the README's block exit-status ("The exit status is N,
or M"), are those that the program shows, 0 for an answer written and 1
for standard output on a full device; the status that each says a shell
shows when the program writes to a pipe that nobody reads, with SIGPIPE at
its default ("shows status N"), is the one that a shell shows for it, 128
and the signal's number; and each answer in the README's table of answers
(its block answers) is what the program writes for the character that the
row names; and each of the README's blocks example, a shell session, is
what the session gives, byte for byte, when its commands are run one after
the other in a folder of their own, litera being the program.  With
--windows, the program runs under Wine, which ignores SIGPIPE itself:
there the README's block wine and the page's CAVEATS each give the status
when the reader goes away ("gives exit status N") and with both standard
streams closed ("closed, the exit status is N"), and those are held to the
program instead.

usage: doc-facts [--windows] PAGE README COMMAND [ARG...]
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
import testlib  # noqa: E402

# The names that the page may give white space by.
BYTES = {"space": 32, "tab": 9, "newline": 10, "line feed": 10,
         "vertical tab": 11, "form feed": 12, "carriage return": 13}


def run(command, data, stdout=subprocess.PIPE):
    return subprocess.run(command, input=data, stdout=stdout,
                          stderr=subprocess.DEVNULL, timeout=testlib.LIMIT)


def white_space(doc, listed):
    """The bytes that listed, a list of names, gives; None after saying
    so for a name that is no byte."""
    named = set()
    for name in re.split(r",\s+(?:and\s+)?|\s+and\s+", listed.strip().rstrip(".")):
        if name not in BYTES:
            testlib.fail(f"{doc} names white space {name!r}, which is no byte")
            return None
        named.add(BYTES[name])
    return named


def sigpipe_status(command):
    """The status that a shell shows for the program when nobody reads the
    pipe that it writes to."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        status = run(command, b"a\n", stdout=writer).returncode
    finally:
        os.close(writer)
    return 128 - status if status < 0 else status


def main():
    args = sys.argv[1:]
    windows = args[:1] == ["--windows"]
    if windows:
        args = args[1:]
    if len(args) < 3:
        testlib.usage(__doc__)
    with open(args[0]) as f:
        page = f.read()
    readme = {name: testlib.block(args[1], name) or ""
              for name in ("answers", "white-space", "exit-status")}
    # The sessions run in a folder of their own.
    command = [os.path.abspath(a) if os.sep in a and os.path.exists(a) else a
               for a in args[2:]]
    if not windows:
        shown = sigpipe_status(command)
        for doc, text in (("the page", page),
                          ("the README", readme["exit-status"])):
            said = re.findall(r"shows\s+status\s+(\d+)", text)
            if [int(n) for n in said] != [shown]:
                testlib.fail(f"{doc} says a shell shows status {said} for the "
                             "program that writes to a pipe that nobody "
                             f"reads, and it shows {shown}")
    else:
        both = subprocess.run(["sh", "-c", 'exec "$@" <&- >&-', "sh", *command],
                              stderr=subprocess.DEVNULL,
                              timeout=testlib.LIMIT).returncode
        caveats = re.search(r"^\.Sh CAVEATS\n(.*?)(?=^\.Sh |\Z)", page, re.M | re.S)
        for doc, text in (("the README's block wine", testlib.block(args[1], "wine")),
                          ("the page's CAVEATS", caveats and caveats.group(1))):
            wine = " ".join((text or "").split())
            gone = re.search(r"goes away gives exit status (\d+)", wine)
            closed = re.search(r"closed, the exit status is (\d+)", wine)
            for what, said, shown in (
                    ("a reader that goes away", gone, sigpipe_status(command)),
                    ("both standard streams closed", closed, both)):
                if not said or int(said.group(1)) != shown:
                    testlib.fail(f"{doc} gives {what} under Wine the exit status "
                                 f"{said and said.group(1)}, and the program shows {shown}")

    texts = testlib.texts()
    skipped = set()
    for byte in range(256):
        if byte != ord("q") and run(command, bytes([byte]) + b"q").stdout == \
                texts["prompt"] + b"q" + texts["lower"]:
            skipped.add(byte)
    with open("/dev/full", "wb") as full:
        shown = {run(command, b"a\n").returncode,
                 run(command, b"a\n", stdout=full).returncode}

    m = re.search(r"^Leading white space\n\.Pq (.*)$", page, re.M)
    r = re.search(r"^Leading white space \(([^)]*)\)", readme["white-space"], re.M)
    section = re.search(r"^\.Sh EXIT STATUS\n(.*?)(?=^\.Sh )", page, re.M | re.S)
    status = re.search(r"The exit status is (\d+), or (\d+)", readme["exit-status"])
    for doc, listed, stated in (
            ("the page", m and m.group(1),
             section and {int(n) for n in
                          re.findall(r"\bexits (\d+)", section.group(1))}),
            ("the README", r and r.group(1),
             status and {int(n) for n in status.groups()})):
        named = white_space(doc, listed) if listed else None
        if not listed:
            testlib.fail(f"{doc} lists no white space after 'Leading white "
                         "space'")
        if named != skipped:
            testlib.fail(f"{doc} names the white space {sorted(named or [])}, "
                         f"and the program skips {sorted(skipped)}")
        if stated != shown:
            testlib.fail(f"{doc} gives the exit statuses "
                         f"{sorted(stated or [])}, and the program shows "
                         f"{sorted(shown)}")

    rows = re.findall(r"^\| [^|]*say `(.)` \| `([^`]*)` \|$", readme["answers"], re.M)
    if len(rows) != 3:
        testlib.fail(f"the README's table of answers has {len(rows)} rows "
                     "that name a character and its answer, not 3")
    for char, answer in rows:
        got = run(command, char.encode() + b"\n").stdout
        if got != texts["prompt"] + answer.encode():
            testlib.fail(f"the README answers {answer!r} to {char!r}, and the "
                         f"program writes {got!r}")

    examples = testlib.blocks(args[1], "example")
    if not examples:
        testlib.fail("the README shows no example in a block example")
    prelude = f"litera() {{ {shlex.join(command)} \"$@\"; }}\n"
    for example in examples:
        with tempfile.TemporaryDirectory() as folder:
            differs = testlib.session(example, folder, prelude)
        if differs:
            testlib.fail(f"the README shows\n{differs[0]}\nand the session "
                         f"gives\n{differs[1]}")
    testlib.finish()


if __name__ == "__main__":
    main()
