"""A manual page in mdoc, as doc-facts reads it: page(path) gives its text
as mandoc renders it, its marks and .Nm's name among it, on one line
(the layout, the lists' bullets and the displays aside); what its .Ql
macros quote, each with the range of characters that its item of a list
names; the lines of its displays; and the displays that are shell
sessions.  It reads the macros that the pages call, and roff's escapes.
"""

import re

# The mdoc macros that the pages call: those that print nothing, and
# those that print their words, some in marks of their own; a page's
# words are read up to the next of these.
SILENT = set("Bd Bl Dd Dt Ed El Os Pp".split())
MACROS = SILENT | set("Ar Cm Dv Em Ev Fl It Li Nd Nm No Ns Op Pa Pq Ql Sh "
                      "Ss Sx Sy Xr".split())
MARKS = {"Ql": ("\u2018", "\u2019"), "Pq": ("(", ")"), "Op": ("[", "]")}
# The words that mdoc puts against the word before them, and after.
CLOSING = re.compile(r"[.,:;?!)\]]+")
OPENING = re.compile(r"[(\[]+")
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
    """The words that a mark's macro encloses, at the head of words: up to
    the next macro, and without the closing punctuation, which mdoc puts
    after the mark."""
    words = list(words)
    for i, word in enumerate(words):
        if word in MACROS:
            words = words[:i]
            break
    while words and CLOSING.fullmatch(words[-1]):
        words.pop()
    return words


def printed(words, name):
    """What a macro line's words print, as mdoc prints them, its marks
    among them; .Nm with no name of its own prints name."""
    out, glued, i = "", True, 0
    while i < len(words):
        word, i = words[i], i + 1
        if word in SILENT:
            break
        if word == "Ns":
            glued = True
            continue
        if word in MARKS:
            # .Pq and .Op enclose the rest of the line, .Ql its next words.
            inner = quoted(words[i:]) if word == "Ql" else words[i:]
            piece = MARKS[word][0] + printed(inner, name) + MARKS[word][1]
            i += len(inner)
        elif word == "Nm" and (i == len(words) or words[i] in MACROS or
                               CLOSING.fullmatch(words[i])):
            piece = name
        elif word == "Xr" and i + 1 < len(words):
            piece, i = f"{roff(words[i])}({roff(words[i + 1])})", i + 2
        elif word == "Fl" and i < len(words):
            piece, i = "-" + roff(words[i]), i + 1
        elif word == "Nd":
            piece = "\u2013"
        elif word in MACROS:
            continue
        else:
            piece = roff(word)
        out += piece if glued or CLOSING.fullmatch(word) else " " + piece
        glued = bool(OPENING.fullmatch(word))
    return out


def page(path):
    """What a page says: its text, on one line, as mdoc prints it; what
    its .Ql macros quote, each with the characters that its item of a list
    names (".It Li A No to Li Z", whatever words go before and between),
    or None; the lines of its displays; and its displays that are shell
    sessions, each line four spaces in."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    text, quotes, displays, display, chars, name = [], [], [], None, None, ""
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
        elif words[0] == "Nm" and not name and len(words) > 1:
            name = roff(words[1])
        for i, word in enumerate(words):
            if word == "Ql":
                quotes.append((printed(quoted(words[i + 1:]), name), chars))
        text.append(printed(words, name))
    sessions = ["".join(f"    {line}\n" for line in d)
                for d in displays if d and d[0].startswith("$ ")]
    return (" ".join(" ".join(text).split()), quotes,
            [line for d in displays for line in d], sessions)
