#!/usr/bin/env python3
"""Make a release archive that the same files always turn into the same
bytes, whoever makes it, in whatever folder, at whatever time.

    archive.py [--sha256] SOURCE ARCHIVE TOP TREE
    archive.py [--sha256] --commit SOURCE ARCHIVE TOP

The first form archives every file and folder below TREE; the second, the
files of the last commit of the git checkout SOURCE, as `git archive HEAD`
gives them, and beside them a file COMMIT that holds the commit's id and
time.  Either way ARCHIVE (a .tar.gz or a .zip) holds them under the folder
TOP, sorted by name, owned by 0:0 with no names, with mode 755 for folders
and programs and 644 for the rest.  The gzip header holds no time or name,
and zip times are UTC.  With --sha256, ARCHIVE.sha256 is written beside it,
as sha256sum prints it.

Every entry has the release's time, the first of:
  - SOURCE_DATE_EPOCH, from the environment, in seconds since 1970;
  - the time of the last commit, if SOURCE is itself a git checkout: it has
    a .git folder, or a .git file as a worktree or a submodule has; a
    checkout that SOURCE lies in does not count;
  - the time in SOURCE/COMMIT, in a tree unpacked from a source archive;
  - 1980-01-01 00:00:00 UTC.
A zip can hold times only from 1980-01-01 to 2107-12-31 and only in steps
of two seconds, so the time is taken no earlier than 1980-01-01 and
rounded down to an even second, in the tar.gz as in the zip.  A time past
2107-12-31 23:59:58 UTC, a SOURCE_DATE_EPOCH that is not a whole number of
seconds, or a checkout whose last commit git cannot read (as for one that
another user owns) stops it with a message: the time never changes
silently.  ARCHIVE and its checksum are written whole or not at all.
"""

import calendar
import gzip
import hashlib
import io
import os
import re
import stat
import subprocess
import sys
import tarfile
import time
import zipfile

EARLIEST = calendar.timegm((1980, 1, 1, 0, 0, 0))
LATEST = calendar.timegm((2107, 12, 31, 23, 59, 58))
COMMIT = "COMMIT"
USAGE = """usage: archive.py [--sha256] SOURCE ARCHIVE TOP TREE
       archive.py [--sha256] --commit SOURCE ARCHIVE TOP"""


def stop(why):
    sys.exit(f"archive.py: {why}")


def git(source, *args):
    """Run git on the checkout source alone, never on one that it lies in;
    return its standard output, or stop with what git said."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("GIT_DIR", "GIT_WORK_TREE")}
    env["GIT_CEILING_DIRECTORIES"] = os.path.dirname(os.path.abspath(source))
    try:
        run = subprocess.run(["git", "-C", source, *args], env=env,
                             capture_output=True)
    except OSError as e:
        stop(f"git cannot be run: {e}")
    if run.returncode != 0:
        stop(f"{source} is a git checkout, but git cannot read it:\n"
             f"{run.stderr.decode(errors='replace').strip()}\n"
             "The release's time comes from its last commit.  Make git read "
             "the checkout, or set SOURCE_DATE_EPOCH to that time, as "
             "`git log -1 --format=%ct` prints it for the checkout's owner.")
    return run.stdout


def in_checkout(source):
    return os.path.lexists(os.path.join(source, ".git"))


def last_commit(source):
    """(id, time) of the last commit of the checkout source."""
    out = git(source, "log", "-1", "--format=%H %ct").decode().split()
    if len(out) != 2 or not out[1].isdigit():
        stop(f"{source}: git gives no last commit")
    return out[0], int(out[1])


def commit_file_time(path):
    with open(path, encoding="ascii", errors="replace") as f:
        m = re.fullmatch(r"commit [0-9a-f]{40,64}\ntime ([0-9]+)\n", f.read())
    if not m:
        stop(f"{path} does not hold a commit's id and time")
    return int(m.group(1))


def release_time(source):
    """The time of every entry, as the docstring above says."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        if not re.fullmatch(r"[0-9]+", given):
            stop(f"SOURCE_DATE_EPOCH={given!r} is not a whole number of "
                 "seconds since 1970-01-01 00:00:00 UTC")
        when, origin = int(given), "SOURCE_DATE_EPOCH"
    elif in_checkout(source):
        when, origin = last_commit(source)[1], f"the last commit of {source}"
    elif os.path.isfile(os.path.join(source, COMMIT)):
        path = os.path.join(source, COMMIT)
        when, origin = commit_file_time(path), path
    else:
        when, origin = EARLIEST, None
    if when > LATEST + 1:
        stop(f"the release's time, {when} from {origin}, is past "
             "2107-12-31 23:59:58 UTC, the latest time a zip can hold.  "
             f"Set SOURCE_DATE_EPOCH to a time from 0 to {LATEST + 1}; "
             "times before 1980-01-01 are taken as 1980-01-01.")
    when = max(when, EARLIEST)
    return when - when % 2


def tree_items(tree):
    """(name, data, mode) of everything below tree; data is None for a
    folder."""
    found = []
    for root, dirs, files in os.walk(tree):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, tree).replace(os.sep, "/")
            if os.path.islink(path):
                stop(f"{path}: a symbolic link, which a release does not hold")
            if os.path.isdir(path):
                found.append((rel, None, 0o755))
            else:
                with open(path, "rb") as f:
                    data = f.read()
                found.append((rel, data, 0o755 if os.stat(path).st_mode & 0o111
                              else 0o644))
    return found


def commit_items(source):
    """(name, data, mode) of the files of source's last commit, and of
    COMMIT, which records it."""
    if not in_checkout(source):
        stop(f"{source} is not a git checkout: the source archive holds the "
             "files of its last commit")
    ident, when = last_commit(source)
    tar = tarfile.open(fileobj=io.BytesIO(git(source, "archive", "--format=tar",
                                              ident)))
    found = []
    for info in tar:
        name = info.name.rstrip("/")
        if info.isdir():
            found.append((name, None, 0o755))
        elif info.isfile():
            found.append((name, tar.extractfile(info).read(),
                          0o755 if info.mode & 0o111 else 0o644))
        elif info.type != tarfile.XGLTYPE:
            stop(f"{name}: neither a file nor a folder, which a release "
                 "does not hold")
    if any(name == COMMIT for name, _, _ in found):
        stop(f"the commit holds a file {COMMIT}, the name the source "
             "archive gives the commit's id and time")
    found.append((COMMIT, f"commit {ident}\ntime {when}\n".encode(), 0o644))
    return found


def write_tar_gz(out, items, when):
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as gz, \
            tarfile.open(fileobj=gz, mode="w",
                         format=tarfile.USTAR_FORMAT) as tar:
        for name, data, mode in items:
            info = tarfile.TarInfo(name)
            info.mode = mode
            info.mtime = when
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))


def write_zip(out, items, when):
    date_time = time.gmtime(when)[:6]
    with zipfile.ZipFile(out, "w") as z:
        for name, data, mode in items:
            if data is None:
                info = zipfile.ZipInfo(name + "/", date_time)
                info.external_attr = (stat.S_IFDIR | mode) << 16 | 0x10
                data = b""
            else:
                info = zipfile.ZipInfo(name, date_time)
                info.external_attr = (stat.S_IFREG | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the modes are read
            z.writestr(info, data)


def replace(path, write):
    """Write path through write(file) whole, or not at all."""
    partial = path + ".partial"
    try:
        with open(partial, "wb") as out:
            write(out)
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def main():
    args = sys.argv[1:]
    sha256 = commit = False
    while args and args[0] in ("--sha256", "--commit"):
        sha256 |= args[0] == "--sha256"
        commit |= args[0] == "--commit"
        args.pop(0)
    if len(args) != (3 if commit else 4):
        sys.exit(USAGE)
    source, archive, top = args[:3]
    if archive.endswith(".tar.gz"):
        write = write_tar_gz
    elif archive.endswith(".zip"):
        write = write_zip
    else:
        stop(f"{archive}: not a .tar.gz or a .zip")
    when = release_time(source)
    items = commit_items(source) if commit else tree_items(args[3])
    items = sorted([(top, None, 0o755)] +
                   [(f"{top}/{name}", data, mode) for name, data, mode in items])
    checksum = archive + ".sha256"
    for old in (archive, checksum) if sha256 else (archive,):
        if os.path.exists(old):
            os.remove(old)
    replace(archive, lambda out: write(out, items, when))
    if sha256:
        with open(archive, "rb") as f:
            line = f"{hashlib.sha256(f.read()).hexdigest()}  " \
                   f"{os.path.basename(archive)}\n"
        try:
            replace(checksum, lambda out: out.write(line.encode()))
        except BaseException:
            os.remove(archive)
            raise


if __name__ == "__main__":
    main()
