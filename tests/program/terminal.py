#!/usr/bin/env python3
"""The program at a terminal, as a person at a shell meets it.

Runs the program on a pseudo-terminal, and compares what the terminal
shows, rendered by pyte, a VT100 screen:
- the prompt, before anything is typed;
- after q and Enter, the prompt and q, and q's answer on the next line,
  with the cursor right after it;
- end of input typed at the prompt, answered as not a letter.
The exit status is 0, and nothing is written to standard error.  The
texts are those of tests/lib/texts.sh, and every wait has the limit that
testlib gives.

The line typed is the program's.  After ab and Enter, the terminal holds
nothing more for whoever reads it next: the shell, which would run b as
a command.  That holds only where standard input is the terminal.  With
one of the two alone on it:
- standard output on it, and standard input a pipe: two runs one after
  the other, as the README shows them, answer a line of the pipe each.
  The first reads nothing past its character;
- standard input on it, and standard output a file: the file holds the
  prompt and the answer.  The line typed is still the program's.

With --windows, the program runs under Wine.  Wine's console keeps what
is left unread of a line for the next program of the console, not on the
terminal.  The test has cmd run the program, the last ARG, from its
folder, and then set /p.  After ab and Enter, then z and Enter, set /p
reads z, not b.

End of input is Ctrl-D at a Unix terminal.  With --windows it is Ctrl-Z
then Enter, as at a Windows console, where Ctrl-D is a character: after
Ctrl-D, q and Enter, the answer is not a letter.  Wine's console puts the
terminal in raw mode only when the program first reads, so keys are
typed after that.  It leaves the terminal's signal keys on, so the
suspend character is turned off for Ctrl-Z, as a person would with
`stty susp undef`.

usage: terminal [--windows] COMMAND [ARG...]
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

import testlib

ROWS, COLS = 24, 80


class Terminal:
    """The program on a pseudo-terminal, and the screen it draws."""

    def __init__(self, argv, pyte, suspend, stdin=None, stdout=None):
        """stdin and stdout, file descriptors, are the program's in place
        of the terminal, which is then its other side only."""
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", ROWS, COLS, 0, 0))
        if not suspend:
            attrs = termios.tcgetattr(slave)
            attrs[6][termios.VSUSP] = b"\0"
            termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.closed = False
        ctty = 0 if stdin is None else 1
        self.proc = subprocess.Popen(
            argv, stdin=slave if stdin is None else stdin,
            stdout=slave if stdout is None else stdout,
            stderr=subprocess.PIPE, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(ctty, termios.TIOCSCTTY, 0))
        # Held open, as a shell holds its terminal, so that what the
        # program leaves unread stays there after it exits.
        self.slave = slave

    def lines(self):
        """The screen's lines, without trailing blanks and blank lines."""
        lines = [line.rstrip() for line in self.screen.display]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def pump(self, until):
        """Render the program's output until the screen shows until, the
        terminal closes or the time limit passes; say whether it showed."""
        deadline = time.monotonic() + testlib.LIMIT
        while self.lines() != until and not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            if not select.select([self.master], [], [], left)[0]:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: nothing holds the terminal open
                data = b""
            if data:
                self.stream.feed(data)
            else:
                self.closed = True
        return self.lines() == until

    def raw(self):
        """Wait until the terminal leaves canonical mode; say whether it
        did in time."""
        deadline = time.monotonic() + testlib.LIMIT
        while termios.tcgetattr(self.master)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def type(self, keys):
        os.write(self.master, keys)

    def end(self):
        """Wait for the program to exit; return its status, standard error
        and what it left unread on the terminal, or None if it does not
        exit in time."""
        try:
            status = self.proc.wait(testlib.LIMIT)
        except subprocess.TimeoutExpired:
            self.kill()
            return None, b"", b""
        left = self.unread()
        while not self.closed:  # what the program wrote before its exit
            self.pump(None)
        return status, self.proc.stderr.read(), left

    def unread(self):
        """What the terminal holds for its next reader; lets go of it."""
        reader = os.open(os.ttyname(self.slave),
                         os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
        left = b""
        try:
            while True:
                left += os.read(reader, 4096)
        except BlockingIOError:
            pass
        finally:
            os.close(reader)
            self.release()
        return left

    def release(self):
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self.release()


def session(argv, pyte, windows, name, keys, answer, cursor, piped=None,
            written=None, then=()):
    """Type keys at the prompt and expect the screen to show answer, with the
    cursor at cursor (column, row); each failure is testlib's.  then holds
    more keys, each with the answer it gives, typed in turn once the one
    before shows; cursor is where the last leaves it.  With piped,
    standard input is a pipe that holds those bytes, and nothing is typed;
    with written, standard output is a file, which must hold those bytes at
    exit, keys are typed without waiting for the prompt, and the screen,
    which shows only what the terminal echoes (under Wine, nothing), is
    not the program's: answer and cursor are None."""
    prompt = testlib.texts()["prompt"].decode()
    limit = testlib.LIMIT
    reader = out = None
    if piped is not None:
        reader, writer = os.pipe()
        os.write(writer, piped)
        os.close(writer)
    if written is not None:
        out = tempfile.TemporaryFile()
    term = Terminal(argv, pyte, suspend=not windows, stdin=reader,
                    stdout=out)
    if reader is not None:
        os.close(reader)
    try:
        if piped is None and written is None and not term.pump([prompt]):
            return testlib.fail(f"{name}: before typing, the screen shows "
                                f"{term.lines()!r} after {limit} s, expected "
                                f"{[prompt]!r}")
        if windows and piped is None and not term.raw():
            return testlib.fail(f"{name}: Wine's console did not take the "
                                f"terminal within {limit} s")
        for keys, answer in [(keys, answer), *then]:
            term.type(keys)
            # With nothing typed, the screen is read at exit.
            if piped is None and answer is not None and \
                    not term.pump(answer):
                return testlib.fail(f"{name}: after typing {keys!r}, the "
                                    f"screen shows {term.lines()!r} after "
                                    f"{limit} s, expected {answer!r}")
        status, stderr, left = term.end()
    finally:
        if term.proc.poll() is None:
            term.kill()
        term.release()
    if status is None:
        return testlib.fail(f"{name}: no exit within {limit} s of the answer")
    if left:
        testlib.fail(f"{name}: the program left {left!r} on the terminal, "
                     "which the shell would read next as a command")
    shown = (term.screen.cursor.x, term.screen.cursor.y)
    if answer is not None and (term.lines() != answer or shown != cursor):
        testlib.fail(f"{name}: at exit, the screen shows {term.lines()!r} "
                     f"with the cursor at {shown}, expected {answer!r} "
                     f"with the cursor at {cursor}")
    if status != 0:
        testlib.fail(f"{name}: exit status {status}, expected 0")
    if stderr:
        testlib.fail(f"{name}: wrote {stderr!r} to standard error")
    if out is not None:
        out.seek(0)
        got = out.read()
        out.close()
        if got != written:
            testlib.fail(f"{name}: standard output holds {got!r}, expected "
                         f"{written!r}")


def main():
    args = sys.argv[1:]
    windows = bool(args) and args[0] == "--windows"
    if windows:
        args = args[1:]
    if not args:
        testlib.usage(__doc__)
    try:
        import pyte
    except ImportError:
        testlib.skip(f"{sys.executable} has no pyte (Debian's package "
                     "python3-pyte)")

    texts = {name: text.decode() for name, text in testlib.texts().items()}
    prompt, lower, none = texts["prompt"], texts["lower"], texts["none"]
    answer = [prompt + "q", "q" + lower]
    session(args, pyte, windows, "q and Enter", b"q\r", answer,
            (len(answer[1]), 1))
    answer = [prompt + "ab", "a" + lower]
    session(args, pyte, windows, "ab and Enter", b"ab\r", answer,
            (len(answer[1]), 1))
    # What the README shows: the answers through a pipe to one run after
    # another, each answer on the terminal.
    twice = ["sh", "-c", '"$@"; "$@"', "sh"] + args
    answer = [prompt + "A" + texts["upper"] + prompt + "b" + lower]
    session(twice, pyte, windows, "a pipe in, the terminal out", b"", answer,
            (len(answer[0]), 0), piped=b"A\nb\n")
    session(args, pyte, windows, "the terminal in, a file out", b"ab\r",
            None, None, written=(prompt + "a" + lower).encode())
    if windows:
        answer = [prompt + "^Z", none]
        session(args, pyte, windows, "Ctrl-Z and Enter", b"\x1a\r", answer,
                (len(answer[1]), 1))
        answer = [prompt + "^Dq", none]
        session(args, pyte, windows, "Ctrl-D, q and Enter", b"\x04q\r", answer,
                (len(answer[1]), 1))
        # cmd runs the program from its folder: Wine would quote a path
        # with spaces in the command line in a way cmd does not read.
        folder, exe = os.path.split(os.path.abspath(args[-1]))
        console = ["sh", "-c", 'cd "$0" && exec "$@"', folder] + args[:-1] + \
            ["cmd", "/c", exe + " & set /p x=& echo [%x%]"]
        then = [(b"z\r", [prompt + "ab", "a" + lower + "z", "[z]"])]
        session(console, pyte, windows, "ab and Enter, then z and Enter for "
                "the next program", b"ab\r", [prompt + "ab", "a" + lower],
                (0, 3), then=then)
    else:
        answer = [prompt + none]
        session(args, pyte, windows, "Ctrl-D", b"\x04", answer,
                (len(answer[0]), 0))
    testlib.finish()


if __name__ == "__main__":
    main()
