#!/usr/bin/env python3
"""What the README, NEWS's newest entry and the manual pages say of the
program, the program does, wherever in them the words stand.  A page is
in the language that its name gives, NAME.LANG.1, or English for NAME.1,
and the README and NEWS are in English; LANGUAGES holds each language's
words for the facts, which are read the same way in every document, a
page's words as mdoc renders them (mdoc.py).  The README states every
fact below, and the pages all but the install's paths (PAGE_LACKS);
NEWS's newest entry, which says what its version changes, need state
none.  Each document is held to whatever else it states.  The
program's prompt is what it writes whatever it reads, the head that all
its outputs share, and its answers what follows; it skips a byte before
the character if it answers for a q after it as it does for the q
alone.  Each document holds that:

- the prompt that it quotes ("writes the prompt `c=`") is the program's;
- the white space that it lists ("Leading white space (...)") is the set
  of bytes that the program skips before the character;
- each range of characters that it names ("A to Z", "de la A la Z") is
  the set of characters that the program answers as it answers the
  first, and it names one for each kind of letter, whose answers begin
  with the letter;
- each sentence in which it names arguments says that they are ignored
  ("Arguments are ignored"), and the program answers with an argument,
  one that it might take for the character or for an option, as it does
  without;
- what it says that the program reads from a pipe at a time ("cannot
  seek and is not a terminal, it reads one byte at a time") is one byte
  where the program leaves all that follows the character in the pipe
  for the next reader, and something else where it takes more;
- the exit statuses that it gives ("exits N", "The exit status is N, or
  M") are those that the program shows, 0 for an answer written and 1 for
  standard output on a full device, and the one that it gives when the
  prompt or the answer cannot be written ("exits N ... if the prompt or
  the answer cannot be written") is the latter;
- the status that it says a shell shows when the program writes to a pipe
  that nobody reads, with SIGPIPE at its default ("shows status N"), is
  the one that a shell shows for it, 128 and the signal's number;
- each answer that it quotes, in a code span of the README, a .Ql of a
  page or double quotes in NEWS, is what the program writes after its
  prompt: one that begins with its character, for that character; the
  end of one, for each character of the range that its item of a list
  names, whatever words go before and between (".It Li A No to Li Z",
  ".It de la Li A No la Li Z"); one with no character, at the end of
  input and for a byte that is no letter.  So is each line of a display
  that begins with a character's answer, and each document quotes the
  answer for an uppercase letter, for a lowercase one and for anything
  else;
- each row of the README's table of answers (its block answers) is what
  the program writes for the character that the row names;
- each shell session that it shows, the README's blocks example and each
  .Bd -literal display of a page that begins "$ ", is what the session
  gives, byte for byte, its commands run one after the other in a folder
  of their own, litera being the program.  A run at a terminal, shown as
  the prompt and the lines typed after it, is played with those lines
  piped in: what a terminal itself shows is tests/program/terminal.py's.

With --install, CMAKE installs the build tree BUILD into a prefix of
its own, and each path that a document quotes in a prefix ("DIR/...",
"FOLDER/...", "~/.local/...", the Linux download's folder) or in a
folder at the top of the install ("share/man/man1/") is there.  Where
the words before it say what it holds ("README" or "documents", "in
Romanian", "page", "program", the first found), it is that file, or a
folder that holds it: the README; the page in the language named, or
else in the document's own; the program that COMMAND runs, its last
word.  The README names a path for each.  The Linux download is what
the release installs, so its paths are the install's too.

With --windows, the program runs under Wine, which ignores SIGPIPE
itself.  There, in place of the SIGPIPE status, the statuses that each
document gives when the reader goes away ("goes away gives exit status
N"), with both standard streams closed ("closed, the exit status is N")
and when Ctrl-C is typed at the prompt at a terminal ("Ctrl-C at the
prompt ends it with exit status N and no answer") are those that the
program shows, and at Ctrl-C it writes no answer.

usage: doc-facts [--windows] [--install CMAKE BUILD] README NEWS PAGE... -- COMMAND [ARG...]
"""

import fcntl
import os
import re
import select
import shlex
import subprocess
import sys
import tempfile
import termios
import time

import mdoc
import news
import testlib

# Of the facts, which the README states each one, those that a page does
# not: what the install puts where.  NEWS's newest entry says what its
# version changes, and need state none.  Each document is held to what it
# states of the others too.
PAGE_LACKS = {"paths"}

# A quote, as each document marks it: a code span of the README, a .Ql of
# a page as mdoc prints it, or double quotes.
QUOTE = r"[`\"\u2018]([^`\"\u2019]*)[`\"\u2019]"

# Each language's words for the facts: those that the prompt's quote
# follows; a range of characters, its first and its last; the words that
# name arguments, and those that say they are ignored; those that say how
# much of a pipe the program reads at a time, and a byte; the names of a
# prefix that a path is quoted in, and, by what the install puts (the
# README, the page of a language, the program), the words that say that
# a path holds it, the first found between the path and the path before
# it or the start of its sentence; those that the list of white space
# follows, the word before its last name and the bytes that it names; and
# for each status, the words that give it, with a group for each number.
LANGUAGES = {
    "en": {
        "prompt": r"\b(?:writes the prompt|command ends with) " + QUOTE,
        "range": r"\b(\w) to (\w)\b",
        "arguments": r"\b[Aa]rguments?\b",
        "ignored": r"\bArguments are ignored\b",
        "pipe": r"\bcannot seek and is not a terminal, it reads (.+?) at a time\b",
        "a byte": "one byte",
        "prefix": r"(?:DIR|FOLDER|~/\.local|litera-VERSION-Linux-[^/]+)/",
        "holds": {"README": r"\bREADME\b|\bdocuments\b", "ro": r"\bin Romanian\b",
                  "en": r"\bpages?\b", "program": r"\bprogram\b"},
        "white space": r"Leading white space \(([^)]*)\)",
        "and": "and",
        "bytes": {"space": 32, "tab": 9, "newline": 10, "line feed": 10,
                  "vertical tab": 11, "form feed": 12, "carriage return": 13},
        "statuses": r"\bexits (\d+)|\bexit status is (\d+), or (\d+)",
        "unwritten": r"\b(?:exits|exit status is(?: \d+, or)?) (\d+)\b[^.]*? (?:if|when) "
                     r"the prompt or the answer (?:cannot|could not) be written",
        "sigpipe": r"\bshows status (\d+)",
        "gone": r"\bgoes away gives exit status (\d+)",
        "closed": r"\bclosed, the exit status is (\d+)",
        "ctrl-c": r"\bCtrl-C at the prompt ends it with exit status (\d+) "
                  r"and no answer",
    },
    "ro": {
        "prompt": r"\bscrie promptul " + QUOTE,
        "range": r"\bde la (\w) la (\w)\b",
        "arguments": r"\b[Aa]rgument\w*",
        "ignored": r"\bArgumentele sunt ignorate\b",
        "pipe": r"\bnu permite mutarea poziției, (?:\S+ )?citește (.+?) pe rând",
        "a byte": "câte un octet",
        "white space": r"Spațiile albe de la început \(([^)]*)\)",
        "and": "și",
        "bytes": {"spațiu": 32, "tab": 9, "linie nouă": 10,
                  "tab vertical": 11, "salt de pagină": 12,
                  "retur de car": 13},
        "statuses": r"\b[Ii]ese cu starea (\d+)",
        "unwritten": r"\b[Ii]ese cu starea (\d+)\b[^.]*? dacă promptul sau răspunsul nu "
                     r"pot fi scrise",
        "sigpipe": r"\barată starea (\d+)",
        "gone": r"\bcititorul conductei se închide, starea de ieșire este (\d+)",
        "closed": r"\bsunt amândouă închise, starea de ieșire este (\d+)",
        "ctrl-c": r"\bCtrl-C la prompt îl oprește cu starea de ieșire (\d+), "
                  r"fără niciun răspuns",
    },
}


def readme(path):
    """What the README says: its text, on one line, and the code spans in
    it, outside its code blocks and the comments that mark its blocks; the
    lines of its code blocks; and its blocks example, the shell sessions
    that it shows."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    text = "\n".join(line for line in lines
                     if not line.startswith("    ") and not re.fullmatch(r"<!--.*-->", line))
    spans = [(" ".join(span.split()), None) for span in re.findall(r"`([^`]+)`", text)]
    return (" ".join(text.split()), spans,
            [line[4:] for line in lines if line.startswith("    ")],
            testlib.blocks(path, "example"))


def news_entry(path):
    """What NEWS's newest entry says: its text, on one line, and the
    quotes in it, in double quotes; the lines of its displays, four spaces
    in; and no shell session."""
    entry = news.newest(path)
    text = entry.text if entry else ""
    return (" ".join(text.split()), [(q, None) for q in re.findall(r'"([^"]*)"', text)],
            [line[4:] for line in text.splitlines() if line.startswith("    ")], [])


def typed(example, prompts):
    """example with each run of litera at a terminal, shown as one of the
    prompts and the lines typed after it, made a run with those lines piped
    in."""
    def piped(m):
        keys = "".join({"\\": "\\\\", "%": "%%", "\n": "\\n"}.get(c, c)
                       for c in m.group(3) + "\n")
        return f"$ printf {shlex.quote(keys)} | {m.group(1)}\n{m.group(2)}"
    shown = "".join(line[4:] + "\n" for line in example.splitlines())
    prompt = "|".join(re.escape(p) for p in sorted(prompts, key=len, reverse=True))
    shown = re.sub(r"\$ (litera(?: [^<>|;&\n]*)?)\n(" + prompt +
                   r")((?:[^\S\n]*\n)*[^\n]*\S[^\n]*)\n", piped, shown)
    return "".join(f"    {line}\n" for line in shown.splitlines())


def runs(codes):
    """The bytes codes, as runs of them: "'A' to 'Z', 0"."""
    found = []
    for code in sorted(codes):
        if found and found[-1][1] == code - 1:
            found[-1][1] = code
        else:
            found.append([code, code])
    shown = [repr(chr(code)) if 32 < code < 127 else str(code) for run in found for code in run]
    return ", ".join(a if a == z else f"{a} to {z}" for a, z in zip(shown[::2], shown[1::2])) \
        or "no byte"


def installed(cmake, build):
    """What cmake installs of the build tree build into a prefix: each
    file's path in the prefix, and its bytes, and each folder's, with
    None; None if it does not install.  The install goes to a temporary
    folder (DESTDIR), whatever folders configure gave, and is removed."""
    with tempfile.TemporaryDirectory() as stage:
        env = {k: v for k, v in os.environ.items() if k != "CMAKE_INSTALL_MODE"}
        done = subprocess.run([cmake, "--install", build, "--prefix", "/DIR"],
                              env={**env, "DESTDIR": stage}, capture_output=True,
                              timeout=testlib.LIMIT)
        if done.returncode != 0:
            testlib.fail("the build does not install: "
                         f"{(done.stdout + done.stderr).decode(errors='replace')}")
            return None
        top, tree = os.path.join(stage, "DIR"), {}
        for root, _, names in os.walk(top):
            folder = os.path.relpath(root, top)
            tree["" if folder == "." else folder] = None
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    tree[os.path.relpath(os.path.join(root, name), top)] = f.read()
        return tree


def holds(tree, path, data):
    """Whether path, in the install's tree, is a file of the bytes data, or
    a folder with one such below it."""
    return tree.get(path) == data or tree.get(path, b"") is None and any(
        content == data for name, content in tree.items() if name.startswith(path + "/"))


def paths(doc, text, words, must, tree, files, contents):
    """Holds each path that the document doc quotes in a prefix, or in a
    folder at the top of the install, to the install's tree: the install
    puts something there, and, where the words before the path say what,
    that, which files names and contents gives the bytes of."""
    def name(what):
        return {"README": "the README", "NEWS": "NEWS", "program": "the program"}.get(
            what) or f"the page {os.path.basename(files[what])}"

    starts = [0] + [m.end() for m in re.finditer(r"[.;:]\s", text)]
    tops = {path for path in tree if path and "/" not in path}
    named, last = set(), 0
    for quote in re.finditer(QUOTE, text):
        for word in quote.group(1).split():
            head = re.match(words["prefix"], word)
            path = word[head.end() if head else 0:].rstrip("/")
            if not head and path.split("/")[0] not in tops:
                continue
            before = text[max([last] + [at for at in starts if at <= quote.start()]):
                          quote.start()]
            last = quote.end()
            what = next((what for what, words_for in words["holds"].items()
                         if re.search(words_for, before)), None)
            named.add(what)
            if path not in tree:
                folder = path
                while folder not in tree:
                    folder = os.path.dirname(folder)
                there = sorted(os.path.basename(p) for p in tree
                               if p and os.path.dirname(p) == folder)
                testlib.fail(f"{doc} names {word!r}, and the install puts nothing at "
                             f"{path}: in {folder or 'the prefix'} it puts "
                             f"{', '.join(there) or 'nothing'}")
            elif what in contents and not holds(tree, path, contents[what]):
                there = "a folder without it" if tree[path] is None else next(
                    (name(w) for w in contents if contents[w] == tree[path]), "another file")
                testlib.fail(f"{doc} names {word!r} for {name(what)}, and the install puts "
                             f"there {there}")
    for what in sorted(set(words["holds"]) & set(files) - named):
        if must("paths"):
            testlib.fail(f"{doc} names no path at which the install puts {name(what)}")


def run(command, data, stdout=subprocess.PIPE):
    return subprocess.run(command, input=data, stdout=stdout,
                          stderr=subprocess.DEVNULL, timeout=testlib.LIMIT)


def shell_status(status):
    """A returncode as a shell shows it."""
    return 128 - status if status < 0 else status


def left_in_pipe(command, data):
    """What the program leaves of data for the next reader of the pipe
    that it reads."""
    reader, writer = os.pipe()
    try:
        os.write(writer, data)
        os.close(writer)
        subprocess.run(command, stdin=reader, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=testlib.LIMIT)
        return os.read(reader, len(data))
    finally:
        os.close(reader)


def sigpipe_status(command):
    """The status that a shell shows for the program when nobody reads the
    pipe that it writes to."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        status = run(command, b"a\n", stdout=writer).returncode
    finally:
        os.close(writer)
    return shell_status(status)


def ctrl_c(command):
    """The status that a shell shows for the program when Ctrl-C is typed
    at its prompt, on a terminal, and what it wrote there; None for the
    status if it does not exit in time.  Wine's console takes the terminal
    out of canonical mode when the program first reads, after the prompt,
    and the key is typed then."""
    master, slave = os.openpty()
    proc = subprocess.Popen(command, stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, start_new_session=True,
                            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    shown, typed, deadline = b"", False, time.monotonic() + testlib.LIMIT
    try:
        while time.monotonic() < deadline:
            if not typed and not termios.tcgetattr(master)[3] & termios.ICANON:
                os.write(master, b"\x03")
                typed = True
            status = proc.poll()
            # What it wrote before its exit is read after it.
            while select.select([master], [], [], 0 if status is not None else 0.05)[0]:
                try:
                    data = os.read(master, 4096)
                except OSError:  # EIO: nothing holds the terminal open
                    data = b""
                if not data:
                    break
                shown += data
            if status is not None:
                return shell_status(status), shown
        return None, shown
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)


def main():
    args = sys.argv[1:]
    windows = args[:1] == ["--windows"]
    if windows:
        args = args[1:]
    install = args[1:3] if args[:1] == ["--install"] else None
    if install:
        args = args[3:]
    if "--" not in args or args.index("--") < 3 or args.index("--") == len(args) - 1:
        testlib.usage(__doc__)
    docs, command = args[:args.index("--")], args[args.index("--") + 1:]
    # The sessions run in a folder of their own.
    command = [os.path.abspath(a) if os.sep in a and os.path.exists(a) else a
               for a in command]

    said = {}

    def answer(data):
        """What the program writes, its prompt first, for the input data."""
        if data not in said:
            said[data] = run(command, data).stdout
        return said[data]

    documents = [("the README", "en", readme(docs[0]), lambda fact: True),
                 ("NEWS", "en", news_entry(docs[1]), lambda fact: False)]
    # The files that the install puts, by their names in LANGUAGES's holds.
    files = {"README": docs[0], "program": command[-1], "NEWS": docs[1]}
    for path in docs[2:]:
        m = re.fullmatch(r"[^.]+(?:\.([a-z]{2}))?\.[1-9]", os.path.basename(path))
        language = m and (m.group(1) or "en")
        if language not in LANGUAGES:
            testlib.framework_failure(f"{path} is in no language of LANGUAGES")
        documents.append((f"the page {os.path.basename(path)}", language, mdoc.page(path),
                          lambda fact: fact not in PAGE_LACKS))
        files[language] = path

    # Each byte before a q: the program skips it if it answers as it does
    # for the q alone, and else answers for it.
    alone = answer(b"q")
    outputs = {byte: answer(bytes([byte]) + b"q") for byte in range(256) if byte != ord("q")}
    skipped = {byte for byte, out in outputs.items() if out == alone}
    outputs[ord("q")] = alone
    # Its prompt is what it writes whatever it reads, the head that all its
    # outputs share; its answers are what follows, a letter's beginning
    # with the letter.
    prompt = os.path.commonprefix(list(outputs.values()))
    answered = {byte: out[len(prompt):] for byte, out in outputs.items() if byte not in skipped}
    # The bytes that it answers alike, but for the letter at the head of a
    # letter's answer, by the answer: whether it begins with the byte, and
    # the rest.
    alike = {}
    for byte, reply in answered.items():
        own = reply[:1] == bytes([byte])
        alike.setdefault((own, reply[own:]), set()).add(byte)
    ends = {end for _, end in alike}
    # What it writes with an argument that it might take for the
    # character, or for an option, where it writes otherwise without.
    without = answer(b"q\n")
    for arg in ("A", "--help"):
        got = run(command + [arg], b"q\n").stdout
        if got != without:
            testlib.fail(f"the documents say that arguments are ignored, and with the "
                         f"argument {arg!r} the program writes {got!r}, without it "
                         f"{without!r}")
    # From a pipe, it reads a byte at a time if it leaves all that follows
    # the character for the next reader.
    piped = b" \t\nA\nb rest\n"
    after = piped[piped.index(b"A") + 1:]
    left = left_in_pipe(command, piped)
    with open("/dev/full", "wb") as full:
        unwritten = run(command, b"a\n", stdout=full).returncode
    shown = {run(command, b"a\n").returncode, unwritten}
    # The statuses of the runs that some words name, by the name of those
    # words.
    statuses = {"unwritten": unwritten}
    if windows:
        statuses["gone"] = sigpipe_status(command)
        statuses["closed"] = subprocess.run(["sh", "-c", 'exec "$@" <&- >&-', "sh", *command],
                                            stderr=subprocess.DEVNULL,
                                            timeout=testlib.LIMIT).returncode
        statuses["ctrl-c"], at_ctrl_c = ctrl_c(command)
        at_ctrl_c = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", at_ctrl_c)
        if any(end in at_ctrl_c for end in ends):
            testlib.fail(f"at Ctrl-C, the program writes {at_ctrl_c!r}, an answer")
    else:
        statuses["sigpipe"] = sigpipe_status(command)
    what = {"unwritten": "a prompt or an answer that cannot be written gives the exit status",
            "sigpipe": "a shell shows, for a write to a pipe that nobody reads, "
                       "the status",
            "gone": "under Wine, a reader that goes away gives the exit status",
            "closed": "under Wine, both standard streams closed give the exit status",
            "ctrl-c": "under Wine, Ctrl-C at the prompt gives the exit status"}

    tree = installed(*install) if install else None
    contents = {}
    for held, path in files.items():
        with open(path, "rb") as f:
            contents[held] = f.read()

    for doc, language, (text, quotes, lines, sessions), must in documents:
        words = LANGUAGES[language]
        quoted = set(re.findall(words["prompt"], text))
        if not quoted and must("prompt"):
            testlib.fail(f"{doc} quotes no prompt")
        for shown_prompt in sorted(quoted):
            if shown_prompt.encode() != prompt:
                testlib.fail(f"{doc} quotes the prompt {shown_prompt!r}, and the program "
                             f"writes the prompt {prompt!r}")
        m = re.search(words["white space"], text)
        if not m and must("white space"):
            testlib.fail(f"{doc} lists no white space")
        elif m:
            names = re.split(rf",\s+(?:{words['and']}\s+)?|\s+{words['and']}\s+", m.group(1))
            named = {words["bytes"].get(name) for name in names}
            if None in named:
                testlib.fail(f"{doc} names white space {m.group(1)!r}, of "
                             "which a name is no byte")
            elif named != skipped:
                testlib.fail(f"{doc} names the white space {sorted(named)}, "
                             f"and the program skips {sorted(skipped)}")

        named = set()
        for first, last in re.findall(words["range"], text):
            kind = next((k for k, codes in alike.items() if ord(first) in codes), None)
            named.add(kind)
            codes = alike.get(kind, set())
            if codes != set(range(ord(first), ord(last) + 1)):
                testlib.fail(f"{doc} names the range {first} to {last}, and the characters "
                             f"that the program answers as it answers {first!r} are "
                             f"{runs(codes)}")
        for (own, end), codes in sorted(alike.items()):
            if own and (own, end) not in named and must("ranges"):
                testlib.fail(f"{doc} names no range of the letters {runs(codes)}, which "
                             f"the program answers with the letter and {end!r}")

        sentences = [sentence for sentence in re.split(r"(?<=[.;:])\s+", text)
                     if re.search(words["arguments"], sentence)]
        for sentence in sentences:
            if not re.search(words["ignored"], sentence):
                testlib.fail(f"{doc} says {sentence!r}, not that arguments are ignored")
        if not sentences and must("arguments"):
            testlib.fail(f"{doc} says nothing of arguments")

        for unit in re.findall(words["pipe"], text):
            if unit == words["a byte"] and left != after:
                testlib.fail(f"{doc} says that from a pipe the program reads {unit!r} at a "
                             f"time, and of {piped!r} it leaves {left!r} for the next reader, "
                             f"not all that follows the character, {after!r}")
            elif unit != words["a byte"] and left == after:
                testlib.fail(f"{doc} says that from a pipe the program reads {unit!r} at a "
                             f"time, and it reads one byte at a time: of {piped!r} it leaves "
                             f"all that follows the character, {after!r}, for the next "
                             "reader")
        if not re.search(words["pipe"], text) and must("pipe"):
            testlib.fail(f"{doc} says not how much the program reads from a pipe at a time")

        stated = {int(n) for m in re.finditer(words["statuses"], text)
                  for n in m.groups() if n}
        if stated - shown or (stated != shown and must("statuses")):
            testlib.fail(f"{doc} gives the exit statuses {sorted(stated)}, and "
                         f"the program shows {sorted(shown)}")
        for fact, status in statuses.items():
            given = [int(n) for n in re.findall(words[fact], text)]
            if (given or must(fact)) and set(given) != {status}:
                testlib.fail(f"{doc} says that {what[fact]} {given}, and the "
                             f"program shows {status}")

        kinds = set()
        answers = [(q, chars) for q, chars in quotes if re.search(r"\beste\b", q)]
        answers += [(m.group(0), None) for m in
                    (re.match(r"\S este [^$]*", line) for line in lines) if m]
        for quote, chars in answers:
            if re.match(r"\S ", quote):
                cases = [(quote[0], prompt + quote.encode())]
            elif quote.startswith(" "):
                cases = [(c, prompt + c.encode() + quote.encode()) for c in chars or []]
                if not chars:
                    testlib.fail(f"{doc} quotes {quote!r}, the end of an answer, "
                                 "for no character")
            else:
                cases = [("", prompt + quote.encode()), ("5", prompt + quote.encode())]
            for char, want in cases:
                kinds.add("upper" if "A" <= char <= "Z" else
                          "lower" if "a" <= char <= "z" else "none")
                got = answer(char.encode() + b"\n" * bool(char))
                if got != want:
                    testlib.fail(f"{doc} quotes the answer {quote!r} "
                                 f"{f'to {char!r}' if char else 'at the end of input'}, "
                                 f"and the program writes {got!r}")
                    break  # the first is enough
        for kind in sorted({"upper", "lower", "none"} - kinds):
            if must("answers"):
                testlib.fail(f"{doc} quotes no answer for {kind}")

        if not sessions and must("sessions"):
            testlib.fail(f"{doc} shows no shell session")
        prelude = f"litera() {{ {shlex.join(command)} \"$@\"; }}\n"
        # A terminal's run is found by the prompt that the document shows.
        prompts = quoted | {prompt.decode("latin-1")}
        for session in sessions:
            with tempfile.TemporaryDirectory() as folder:
                differs = testlib.session(typed(session, prompts), folder, prelude)
            if differs:
                testlib.fail(f"{doc} shows\n{differs[0]}\nand the session "
                             f"gives\n{differs[1]}")

        if tree is not None and "prefix" in words:
            paths(doc, text, words, must, tree, files, contents)

    block = testlib.block(docs[0], "answers") or ""
    rows = re.findall(r"^\| [^|]*say `(.)` \| `([^`]*)` \|$", block, re.M)
    if len(rows) != 3:
        testlib.fail(f"the README's table of answers has {len(rows)} rows "
                     "that name a character and its answer, not 3")
    for char, quote in rows:
        got = answer(char.encode() + b"\n")
        if got != prompt + quote.encode():
            testlib.fail(f"the README answers {quote!r} to {char!r}, and the "
                         f"program writes {got!r}")
    testlib.finish()


if __name__ == "__main__":
    main()
