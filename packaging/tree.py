"""What a release knows of the source tree that it is made from: the commit, its time, its
files and its releases' name, and whether the tree on disk is that commit.

The tree is one of:
- a git checkout of its own: a .git folder, or the .git file of a worktree or a submodule.  A
  checkout that it lies in does not count;
- a tree unpacked from litera's source archive.  Its file COMMIT records the commit in the form
  that `sha256sum -c COMMIT` checks:

    # commit ID
    # time SECONDS
    # release NAME          (the name of the commit's releases)
    # mode 755 PATH         (one line a file that is a program)
    SHA256  PATH            (one line a file, sorted by path)

A release is named VERSION, as project() gives it, from the commit that the tag vVERSION names:
the published version.  A snapshot is named:
- VERSION+gitDATE.TIME.ID from a commit after that tag;
- VERSION~gitDATE.TIME.ID from one that no tag vVERSION precedes yet.
So the names sort as the history does, as Debian's versions do, also two of one day.  DATE and
TIME are the commit's (UTC, YYYYMMDD and HHMMSS), and ID is its id's first 12 digits.  A
shallow clone that holds no tag vVERSION cannot tell after from before, and its commit has no
name.
"""

import collections
import hashlib
import os
import re
import subprocess
import time

COMMIT = "COMMIT"
# A commit: its id, time, files and name, and whether it is at, after or before the tag
# vVERSION (None where that cannot be told, and the name with it).
Commit = collections.namedtuple("Commit", "id time name files relation")

class Unreadable(Exception):
    """A checkout that git cannot read, or a COMMIT that records no commit."""

def git(source, *args, input=None):
    """git's standard output, under LC_ALL=C, of the checkout source alone."""
    # None of the builder's GIT_ variables, and no replacement of an object by another.
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    env.update(GIT_CEILING_DIRECTORIES=os.path.dirname(os.path.abspath(source)), LC_ALL="C",
               GIT_NO_REPLACE_OBJECTS="1")
    try:
        run = subprocess.run(["git", "-C", source, *args], env=env, capture_output=True,
                             input=input)
    except OSError as e:
        raise Unreadable(f"git cannot be run: {e}")
    if run.returncode != 0:
        raise Unreadable(run.stderr.decode(errors="replace").strip())
    return run.stdout

def in_checkout(source):
    return os.path.lexists(os.path.join(source, ".git"))

def checkout(source, version):
    """The last commit of the checkout, each file with the bytes that the commit stores."""
    ident, when = git(source, "log", "-1", "--format=%H %ct").decode().split()
    tag, date = f"v{version}", time.strftime("%Y%m%d.%H%M%S", time.gmtime(int(when)))
    at, after = (tag in git(source, "tag", how, "HEAD").decode().split()
                 for how in ("--points-at", "--merged"))
    shallow = git(source, "rev-parse", "--is-shallow-repository").strip() == b"true"
    relation = "at" if at else "after" if after else None if shallow else "before"
    name = version if at else relation and \
        f"{version}{'+' if after else '~'}git{date}.{ident[:12]}"
    entries = []
    for entry in filter(None, git(source, "ls-tree", "-rz", "--full-tree", ident).split(b"\0")):
        meta, path = entry.split(b"\t", 1)
        mode, kind, blob = meta.decode().split()
        if kind != "blob" or mode not in ("100644", "100755"):
            raise Unreadable(f"{path.decode()} is neither a file nor a folder")
        entries.append((path.decode("utf-8", "surrogateescape"), blob, int(mode[3:], 8)))
    out = git(source, "cat-file", "--batch", input="".join(f"{b}\n" for _, b, _ in entries)
              .encode())
    files, at = [], 0
    for path, _, mode in entries:
        end = out.index(b"\n", at)
        size = int(out[at:end].split()[2])
        files.append((path, out[end + 1:end + 1 + size], mode))
        at = end + 2 + size
    return Commit(ident, int(when), name, files, relation)

def read_commit(path):
    """The Commit that the file COMMIT at path records, each file with its SHA-256."""
    fields, files = {"mode": []}, []
    with open(path, "rb") as f:
        for line in f.read().decode("utf-8", "replace").splitlines():
            m = re.fullmatch(r"# (commit|time|release|mode) (.+)|([0-9a-f]{64})  (.+)", line)
            if not m:
                raise Unreadable(f"{path}: {line!r} is no line of a record of a commit")
            files += [m.group(4, 3)] if m.group(4) else []
            fields.setdefault(m.group(1), []).append(m.group(2))
    if not re.fullmatch(r"\d+", "".join(fields.get("time", []))) or \
            any(len(fields.get(k, [])) != 1 for k in ("commit", "release")):
        raise Unreadable(f"{path} does not record a commit's id, time and name")
    programs = {m.partition(" ")[2] for m in fields["mode"]}
    name = fields["release"][0]
    return Commit(fields["commit"][0], int(fields["time"][0]), name,
                  [(p, d, 0o755 if p in programs else 0o644) for p, d in files],
                  "after" if "+git" in name else "before" if "~git" in name else "at")

def commit_of(source, version):
    """The Commit of source, a checkout's last or the one that its COMMIT records, or None."""
    if in_checkout(source):
        return checkout(source, version)
    path = os.path.join(source, COMMIT)
    return read_commit(path) if os.path.isfile(path) else None

def commit_text(commit):
    """The file COMMIT of a checkout's commit."""
    files = sorted(commit.files)
    if any("\n" in p or "\\" in p or p == COMMIT for p, _, _ in files):
        raise Unreadable(f"the commit holds a file that {COMMIT} cannot record")
    lines = [f"# commit {commit.id}", f"# time {commit.time}", f"# release {commit.name}"] + \
        [f"# mode 755 {p}" for p, _, mode in files if mode == 0o755] + \
        [f"{digest(data)}  {p}" for p, data, _ in files]
    return "".join(line + "\n" for line in lines).encode()

def digest(data):
    return hashlib.sha256(data).hexdigest()

def on_disk(source, path):
    """(data, mode) of the file path below source, or None."""
    path = os.path.join(source, path)
    if os.path.islink(path) or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read(), 0o755 if os.stat(path).st_mode & 0o111 else 0o644

def strays(source, commit, folder):
    """The files below source/folder that the commit does not hold, sorted."""
    held = {p for p, _, _ in commit.files}
    found = [os.path.relpath(os.path.join(root, name), source).replace(os.sep, "/")
             for root, dirs, names in os.walk(os.path.join(source, folder))
             for name in names + [d for d in dirs if os.path.islink(os.path.join(root, d))]]
    return sorted(p for p in found if p not in held)

def hidden(source):
    """{path: how} of a checkout's files whose changes git is told not to see, how being
    assume-unchanged or skip-worktree."""
    found = {}
    for entry in filter(None, git(source, "ls-files", "-v", "-z").split(b"\0")):
        tag, path = entry[:1].decode(), entry[2:].decode("utf-8", "surrogateescape")
        if tag == "S" or tag.islower():
            found[path] = "skip-worktree" if tag.upper() == "S" else "assume-unchanged"
    return found

def changes(source, commit):
    """(the commit's files that differ on disk, those that differ only by CR LF line ends)."""
    changed, converted = [], []
    for path, data, mode in commit.files:
        found = on_disk(source, path) or (None, None)
        if found[1] == mode and digest(found[0]) == (data if isinstance(data, str) else
                                                     digest(data)):
            continue
        if found[1] == mode and found[0].replace(b"\r\n", b"\n") == data:
            converted.append(path)
        else:
            changed.append(path)
    return changed, converted
