#!/usr/bin/env python3
"""What a release knows of the source tree it is made from: the commit,
its time and tags, the files it holds, and whether the tree on disk is
that commit.

    tree.py --version SOURCE VERSION
    tree.py --check SOURCE

SOURCE is a git checkout of its own (it has a .git folder, or a .git file
as a worktree or a submodule has; a checkout that SOURCE lies in does not
count), or a tree unpacked from a source archive, whose file COMMIT
records the commit.  COMMIT is in the form that `sha256sum -c COMMIT`
checks, with the commit's id, time and tags, and the programs among its
files, on comment lines:

    # commit ID
    # time SECONDS
    # tag NAME              (one line a tag that names the commit)
    # mode 755 NAME         (one line a file that is a program)
    SHA256  NAME            (one line a file, sorted by name)

--version prints the version that a release from SOURCE is named by:
VERSION itself for the commit that the tag vVERSION names, the published
version; for any other commit a snapshot, VERSION+gitDATE.COMMIT, with the
commit's date (UTC, as YYYYMMDD) and the first 12 digits of its id, so that
snapshots of two commits never share a name, and sort by date.

--check stops unless every file of the commit is on disk with the bytes
and mode that the commit holds, or, in an unpacked tree, that COMMIT
records: no index flag (assume-unchanged, skip-worktree), filter or
conversion can hide a change from it.  Files that the commit does not
hold play no part.

Either stops, saying why, for a tree that is neither, as one exported by
`git archive`, or a checkout that git will not read.
"""

import collections
import hashlib
import os
import re
import subprocess
import sys
import time

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script import stop  # noqa: E402
import script  # noqa: E402

COMMIT = "COMMIT"
# How many digits of the commit's id name a snapshot.
ID_DIGITS = 12

Commit = collections.namedtuple("Commit", "id time tags files")


def readable(source):
    """What makes a checkout that git will not read readable to it."""
    return ("make it as the checkout's owner, or let git read the checkout "
            "(git config --global --add safe.directory "
            f"{os.path.abspath(source)}).")


def git(source, *args, advice, input=None):
    """Run git, under LC_ALL=C, on the checkout source alone, never on one
    that it lies in; return its standard output, or stop with what git
    said and advice."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE")}
    env["GIT_CEILING_DIRECTORIES"] = os.path.dirname(os.path.abspath(source))
    env["LC_ALL"] = "C"
    try:
        run = subprocess.run(["git", "-C", source, *args], env=env,
                             capture_output=True, input=input)
    except OSError as e:
        stop(f"git cannot be run: {e}")
    if run.returncode != 0:
        stop(f"{source} is a git checkout, but git cannot read it:\n"
             f"{run.stderr.decode(errors='replace').strip()}\n{advice}")
    return run.stdout


def in_checkout(source):
    return os.path.lexists(os.path.join(source, ".git"))


def unpacked(source):
    return not in_checkout(source) and \
        os.path.isfile(os.path.join(source, COMMIT))


def neither(source):
    stop(f"{source} is neither a git checkout nor a tree unpacked from "
         f"litera's source archive: it has no .git and no {COMMIT}, as a tree "
         "exported by git archive has none, so there is no commit to make a "
         "release of and to name it by.  Make the release from a git clone "
         "of the project, or from the source archive litera-VERSION.tar.gz "
         "unpacked.")


def head(source, advice):
    """(id, time, tags) of the last commit of the checkout source."""
    out = git(source, "log", "-1", "--format=%H %ct", advice=advice).split()
    if len(out) != 2 or not out[1].isdigit():
        stop(f"{source}: git gives no last commit")
    tags = git(source, "tag", "--points-at", "HEAD", advice=advice)
    return out[0].decode(), int(out[1]), sorted(tags.decode().split())


def checkout(source, advice):
    """The last commit of the checkout source, each file's bytes as the
    commit stores them, which no git setting of the builder's converts."""
    ident, when, tags = head(source, advice)
    listing = git(source, "ls-tree", "-r", "-z", "--full-tree", ident,
                  advice=advice)
    entries = []
    for entry in listing.split(b"\0"):
        if not entry:
            continue
        meta, name = entry.split(b"\t", 1)
        mode, kind, blob = meta.decode().split()
        name = name.decode("utf-8", errors="surrogateescape")
        if kind != "blob" or mode not in ("100644", "100755"):
            stop(f"{name}: neither a file nor a folder, which a release "
                 "does not hold")
        entries.append((name, blob, 0o755 if mode == "100755" else 0o644))
    out = git(source, "cat-file", "--batch", advice=advice,
              input="".join(f"{blob}\n" for _, blob, _ in entries).encode())
    files, at = [], 0
    for name, blob, mode in entries:
        end = out.index(b"\n", at)
        size = int(out[at:end].split()[2])
        files.append((name, out[end + 1:end + 1 + size], mode))
        at = end + 2 + size
    return Commit(ident, when, tags, files)


def commit_text(commit):
    """The file COMMIT of commit, whose files hold their bytes."""
    lines = [f"# commit {commit.id}", f"# time {commit.time}"]
    lines += [f"# tag {tag}" for tag in commit.tags]
    files = sorted(commit.files)
    for name, _, mode in files:
        if "\n" in name or "\\" in name:
            stop(f"{name!r}: a file name with a line end or a backslash, "
                 f"which {COMMIT} cannot record as sha256sum reads it")
        if name == COMMIT:
            stop(f"the commit holds a file {COMMIT}, the name the source "
                 "archive gives the record of the commit")
        if mode == 0o755:
            lines.append(f"# mode 755 {name}")
    lines += [f"{hashlib.sha256(data).hexdigest()}  {name}"
              for name, data, _ in files]
    return "".join(line + "\n" for line in lines).encode()


def read_commit(path):
    """The Commit that the file COMMIT at path records; each file's data is
    its SHA-256, in hex."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", errors="replace")
    fields = {"commit": [], "time": [], "tag": [], "mode": []}
    files = []
    for line in text.splitlines():
        m = re.fullmatch(r"# (commit|time|tag|mode) (.+)", line)
        if m:
            fields[m.group(1)].append(m.group(2))
            continue
        m = re.fullmatch(r"([0-9a-f]{64})  (.+)", line)
        if not m:
            stop(f"{path}: {line!r} is no line of a record of a commit")
        files.append((m.group(2), m.group(1)))
    programs = {m.partition(" ")[2] for m in fields["mode"]}
    if len(fields["commit"]) != 1 or len(fields["time"]) != 1 or \
            not fields["time"][0].isdigit() or \
            not programs <= {name for name, _ in files}:
        stop(f"{path} does not hold a commit's id and time and the files "
             "it records")
    return Commit(fields["commit"][0], int(fields["time"][0]),
                  sorted(fields["tag"]),
                  [(name, digest, 0o755 if name in programs else 0o644)
                   for name, digest in files])


def commit_of(source, advice):
    """The Commit that source is: its checkout's last, with each file's
    bytes, or the one its COMMIT records, with each file's SHA-256."""
    if in_checkout(source):
        return checkout(source, advice)
    if unpacked(source):
        return read_commit(os.path.join(source, COMMIT))
    neither(source)


def on_disk(source, name):
    """(data, mode) of the file name below source, or None."""
    path = os.path.join(source, name)
    try:
        if os.path.islink(path) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            data = f.read()
        return data, 0o755 if os.stat(path).st_mode & 0o111 else 0o644
    except OSError:
        return None


def digest(data):
    return hashlib.sha256(data).hexdigest()


def check(source):
    """Stop unless every file of source's commit is on disk as it was
    committed."""
    advice = "A release is made from a committed tree: " + readable(source)
    commit = commit_of(source, advice)
    checked = in_checkout(source)
    changed, converted = [], []
    for name, data, mode in commit.files:
        want = digest(data) if checked else data
        found = on_disk(source, name)
        if found is not None and found[1] == mode and digest(found[0]) == want:
            continue
        # A checkout whose git converts line ends holds other bytes than
        # the commit, in every text file alike.
        if checked and found is not None and found[1] == mode and \
                b"\r\n" in found[0] and found[0].replace(b"\r\n", b"\n") == data:
            converted.append(name)
        else:
            changed.append(name)
    origin = "the last commit" if checked else \
        f"the commit that {COMMIT} records"
    if checked:
        redo = ("A release is made from a committed tree: commit the "
                "changes, or put them aside (git stash), and make the "
                "release again.")
    else:
        redo = ("A release is made from the files of a commit as they "
                "were: unpack the source archive again, into a folder of "
                "its own, and make the release there.")
    why = []
    if changed:
        why.append(f"these tracked files differ from {origin}:\n  " +
                   "\n  ".join(changed) + "\n" + redo)
    if converted:
        why.append(f"these tracked files differ from {origin} only by their "
                   "line ends, CR LF in the checkout and LF in the commit:\n  " +
                   "\n  ".join(converted) + "\ngit converted them as it "
                   "checked them out (core.autocrlf, or an eol attribute).  "
                   "A release is made from the commit's "
                   "own bytes: make it from a checkout without that "
                   "conversion, such as git clone -c core.autocrlf=false, or "
                   "here git config core.autocrlf false, then git rm -r -q "
                   "--cached . and git reset -q --hard.")
    if why:
        stop("\n".join(why))


def release_version(source, version):
    """The version that names a release from source, as the head says."""
    commit = commit_of(source, "A release is named by its commit: " +
                       readable(source))
    if f"v{version}" in commit.tags:
        return version
    date = time.strftime("%Y%m%d", time.gmtime(commit.time))
    return f"{version}+git{date}.{commit.id[:ID_DIGITS]}"


def main(args):
    if len(args) == 3 and args[0] == "--version":
        print(release_version(args[1], args[2]))
    elif len(args) == 2 and args[0] == "--check":
        check(args[1])
    else:
        script.usage(__doc__)


if __name__ == "__main__":
    script.run(main, "nothing written")
