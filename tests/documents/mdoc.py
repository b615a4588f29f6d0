"""A manual page in mdoc, as the tests read it: page(path) is what it says,
as mdoc prints it, which doc-facts holds to the program.
"""

import re

# The mdoc macros that the pages call, which mdoc does not print.
MACROS = set("Ar Bd Bl Cm Dd Dt Dv Ed El Em Ev Fl It Li Nd Nm No Ns Op Os "
             "Pa Pp Pq Ql Sh Ss Sx Sy Xr".split())
# What roff's escapes print, those of one character and those named.
ESCAPES = {"&": "", "e": "\\", "\\": "\\", "-": "-", " ": " ", "~": " ",
           "0": " ", "|": "", "^": "", ".": ".", "'": "'", "`": "`",
           "aq": "'", "dq": '"', "ha": "^", "ti": "~", "rs": "\\", "mi": "-",
           "hy": "-", "em": "\u2014", "en": "\u2013", "oq": "\u2018",
           "cq": "\u2019", "lq": "\u201c", "rq": "\u201d"}


def roff(text):
    """text as roff prints it: escapes read, fonts dropped; an escape that
    this does not know is left as it is."""
    def one(m):
        if m.group(0)[1] in "fF":
            return ""
        name = next(g for g in m.groups() if g is not None)
        if re.fullmatch(r"u[0-9A-F]{4,5}", name):
            return chr(int(name[1:], 16))
        return ESCAPES.get(name, m.group(0))
    return re.sub(r"\\(?:[fF](?:\[[^]]*\]|\(..|.)|\((..)|\[([^]]*)\]|(.))", one, text)


def arguments(line):
    """The words of a macro line, as mdoc splits them, still in roff."""
    return [bare or quoted.replace('""', '"')
            for quoted, bare in re.findall(r'"((?:[^"]|"")*)"|(\S+)', line[1:])]


def quoted(words):
    """What a .Ql among words quotes: the words up to the next macro,
    without the closing punctuation, which mdoc puts after the quote."""
    words = list(words)
    for i, word in enumerate(words):
        if word in MACROS:
            words = words[:i]
            break
    while words and re.fullmatch(r"[.,:;?!)\]]+", words[-1]):
        words.pop()
    return " ".join(roff(w) for w in words)


def page(path):
    """What a page says: its text, on one line, as mdoc prints it but for
    the names that .Nm gives; what its .Ql macros quote, each with the characters that its item of a list
    names, or None; the lines of its displays; and its displays that are
    shell sessions, each line four spaces in."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    text, quotes, displays, display, chars = [], [], [], None, None
    for line in lines:
        if line.startswith('.\\"'):
            continue
        if display is not None:
            if line.startswith(".Ed"):
                displays.append(display)
                display = None
            elif not line.startswith("."):
                display.append(roff(line))
            continue
        if not line.startswith("."):
            text.append(roff(line))
            continue
        words = arguments(line) or [""]
        if words[0] == "Bd" and "-literal" in words:
            display = []
        elif words[0] == "It":
            m = re.fullmatch(r"\.It (?:.+ )?Li (\S) No .+ Li (\S)", line)
            chars = m and [chr(c) for c in range(ord(m.group(1)), ord(m.group(2)) + 1)]
        elif words[0] == "El":
            chars = None
        for i, word in enumerate(words):
            if word == "Ql":
                quotes.append((quoted(words[i + 1:]), chars))
        if words[0] == "Pq":
            text.append("(" + " ".join(roff(w) for w in words[1:]) + ")")
        else:
            text.append(" ".join(roff(w) for w in words if w not in MACROS))
    sessions = ["".join(f"    {line}\n" for line in d)
                for d in displays if d and d[0].startswith("$ ")]
    return (" ".join(" ".join(text).split()), quotes,
            [line for d in displays for line in d], sessions)
