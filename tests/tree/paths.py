#!/usr/bin/env python3
"""No file of the source tree names a path of the tree that is not there:
each word of a file that begins with a folder of the tree (tests/,
packaging/, .ci/, cmake/, windows/, bench/) is a file or a folder of it,
or of the folder of that file, but where it stands for many (a part in
capitals, as NAME or KEY, or a *).  The files are the commit's, or, in a tree unpacked from the source
archive, those that its COMMIT records.  The check itself fails on a
planted word that names a file that is not there.

usage: paths SOURCE_DIR
"""

import os
import re
import subprocess
import sys

import testlib

FOLDERS = ("tests", "packaging", ".ci", "cmake", "windows", "bench")
WORD = re.compile(r"(?<![\w./${}-])((?:%s)/[\w./+-]*[\w/])" % "|".join(map(re.escape, FOLDERS)))


def files(source):
    """The files of the tree, by their paths in it."""
    commit = os.path.join(source, "COMMIT")
    if os.path.exists(commit):
        with open(commit, encoding="utf-8") as f:
            return [line.split("  ", 1)[1] for line in f.read().splitlines()
                    if not line.startswith("#")]
    run = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    if run.returncode != 0:
        testlib.skip("neither a checkout nor a tree unpacked from the source archive")
    return run.stdout.decode().split("\0")[:-1]


def missing(text, there, folder=""):
    """The words of text, of a file in folder, that name a path of the tree that is not among
    there."""
    found = []
    for word in WORD.findall(text):
        path = word.rstrip("/.")
        if re.search(r"(^|[/_.-])[A-Z][A-Z0-9_]+($|[/_.-])|\*", path):
            continue
        if path not in there and os.path.join(folder, path) not in there:
            found.append(word)
    return found


def main():
    if len(sys.argv) != 2:
        testlib.usage(__doc__)
    source = sys.argv[1]
    paths = files(source)
    there = set(paths) | {p.rsplit("/", i)[0] for p in paths for i in range(1, p.count("/") + 1)}
    for path in paths:
        try:
            with open(os.path.join(source, path), encoding="utf-8") as f:
                text = f.read()
        except (UnicodeDecodeError, OSError):
            continue
        for word in missing(text, there, os.path.dirname(path)):
            testlib.fail(f"{path} names {word}, which the tree does not hold")
    planted = "tests/program/" + "no-such-file.sh"
    if not missing(f"see {planted}", there):
        testlib.fail(f"the check passes a word that names {planted}")
    testlib.finish()


if __name__ == "__main__":
    main()
