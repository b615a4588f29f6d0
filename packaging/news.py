"""NEWS, in GNU's form, as the release and the tests read it: its newest entry,

    * Noteworthy changes in release VERSION (DATE) [STABILITY]

dated YYYY-MM-DD and marked [stable] once its tag is made, and (????-??-??) [?] until then;
the lines of its section "** Built with", "    DOWNLOAD: NAME VERSION", one a package that a
download is made with; the OpenPGP fingerprints that the rest of it names; and its text, from
its head line on.
"""

import collections
import re

Entry = collections.namedtuple("Entry", "version date stable lines fingerprints text")
HEAD = re.compile(r"\* Noteworthy changes in release (\S+) \((.*?)\) \[(.*?)\]\s*")

def newest(path):
    """The Entry of the newest entry of the NEWS at path, or None where there is none."""
    entry, section, text = None, None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            head = HEAD.fullmatch(line)
            if head and entry:
                break
            if head:
                date = head.group(2) if re.fullmatch(r"\d{4}-\d\d-\d\d", head.group(2)) else None
                entry = Entry(head.group(1), date, head.group(3) == "stable", [], [], "")
            elif entry and line.startswith("** "):
                section = line.strip()
            elif entry and section == "** Built with" and \
                    re.fullmatch(r"    \S+: \S+ \S+\n?", line):
                entry.lines.append(tuple(line.strip().split(": ")))
            elif entry:
                entry.fingerprints.extend(re.findall(r"\b[0-9A-F]{40}\b", line))
            if entry:
                text.append(line)
    return entry and entry._replace(text="".join(text))
