#!/usr/bin/env python3
"""Make a release archive that the same files always turn into the same
bytes, whoever makes it, in whatever folder, at whatever time.

Every file and folder below TREE goes into ARCHIVE (a .tar.gz or a .zip)
under the folder TOP, sorted by name, owned by 0:0 with no names, with
mode 755 for folders and programs and 644 for the rest, and every time set
to SOURCE_DATE_EPOCH: from the environment, else the time of the last
commit of the git checkout SOURCE, else, outside a git checkout,
1980-01-01, the earliest time a zip can hold.  The gzip header holds no
time or name, and zip times are UTC.

A SOURCE_DATE_EPOCH that is not a whole number of seconds, or a git
checkout whose last commit's time git cannot read (as for a checkout that
another user owns), stops it with a message: the time never changes
silently.  ARCHIVE is written whole or not at all.

usage: archive.py SOURCE ARCHIVE TOP TREE
"""

import calendar
import gzip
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


def in_git_checkout(path):
    """Whether path or a folder above it holds .git, as git looks for it."""
    path = os.path.abspath(path)
    while True:
        if os.path.exists(os.path.join(path, ".git")):
            return True
        parent = os.path.dirname(path)
        if parent == path:
            return False
        path = parent


def source_date_epoch(source):
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        if not re.fullmatch(r"[0-9]+", given):
            sys.exit(f"archive.py: SOURCE_DATE_EPOCH={given!r} is not a whole "
                     "number of seconds since 1970-01-01 UTC")
        return int(given)
    if not in_git_checkout(source):
        return EARLIEST
    try:
        git = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                             capture_output=True, text=True)
        why, out = git.stderr.strip(), git.stdout.strip()
    except OSError as e:
        why, out = f"git cannot be run: {e}", ""
    if not re.fullmatch(r"[0-9]+", out):
        sys.exit(f"archive.py: {source} is a git checkout, but the time of "
                 f"its last commit cannot be read:\n{why}\n"
                 "The archive's times come from it.  Make git read the "
                 "checkout, or set SOURCE_DATE_EPOCH to that time, as "
                 "`git log -1 --format=%ct` prints it for the checkout's owner.")
    return int(out)


def entries(top, tree):
    """(name, path, mode) of top and of everything below tree, sorted by
    name; path is None for a folder."""
    found = [(top, None, 0o755)]
    for root, dirs, files in os.walk(tree):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, tree).replace(os.sep, "/")
            if os.path.isdir(path):
                found.append((f"{top}/{rel}", None, 0o755))
            else:
                executable = os.stat(path).st_mode & 0o111
                found.append((f"{top}/{rel}", path, 0o755 if executable
                              else 0o644))
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_tar_gz(out, items, epoch):
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as gz, \
            tarfile.open(fileobj=gz, mode="w",
                         format=tarfile.USTAR_FORMAT) as tar:
        for name, path, mode in items:
            info = tarfile.TarInfo(name)
            info.mode = mode
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if path is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                data = read(path)
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))


def write_zip(out, items, epoch):
    date_time = time.gmtime(max(epoch, EARLIEST))[:6]
    with zipfile.ZipFile(out, "w") as z:
        for name, path, mode in items:
            if path is None:
                info = zipfile.ZipInfo(name + "/", date_time)
                info.external_attr = (stat.S_IFDIR | mode) << 16 | 0x10
                data = b""
            else:
                info = zipfile.ZipInfo(name, date_time)
                info.external_attr = (stat.S_IFREG | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                data = read(path)
            info.create_system = 3  # Unix, so that the modes are read
            z.writestr(info, data)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    source, archive, top, tree = sys.argv[1:]
    if archive.endswith(".tar.gz"):
        write = write_tar_gz
    elif archive.endswith(".zip"):
        write = write_zip
    else:
        sys.exit(f"archive.py: {archive}: not a .tar.gz or a .zip")
    items = entries(top, tree)
    epoch = source_date_epoch(source)
    partial = archive + ".partial"
    try:
        with open(partial, "wb") as out:
            write(out, items, epoch)
        os.replace(partial, archive)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


if __name__ == "__main__":
    main()
