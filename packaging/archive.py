#!/usr/bin/env python3
"""Make a release archive that the same files always turn into the same
bytes, whoever makes it, in whatever folder, at whatever time.

    archive.py [--sha256] [--sign KEY] SOURCE ARCHIVE TOP TREE
    archive.py [--sha256] [--sign KEY] --commit SOURCE ARCHIVE TOP [ARCHIVE2 TOP2 TREE2]

The first form archives every file and folder below TREE.  The second
archives the files of the last commit of the git checkout SOURCE, the
bytes that the commit stores, whatever the builder's git settings
(conversions, attributes), and beside them a file COMMIT that records the
commit, as tree.py says.  In a tree unpacked from such an archive, which
has no git, it archives the files that COMMIT lists, and stops if any of
them differs from what COMMIT records; other files there (a build tree,
say) play no part.  With ARCHIVE2, it also archives TREE2 under TOP2, with
the same time, and writes both or neither.

Each ARCHIVE (a .tar.gz or a .zip) holds its files under the folder TOP,
sorted by name, owned by 0:0 with no names, with mode 755 for folders and
programs and 644 for the rest.  The gzip header holds no time or name, and
zip times are UTC.  With --sha256, ARCHIVE.sha256 is written beside each,
as sha256sum prints it.  With --sign, ARCHIVE.asc is written beside each:
an ASCII-armoured detached OpenPGP signature by KEY, a key id or
fingerprint in the GnuPG keyring (GNUPGHOME) that names one secret key,
verified before it is kept, and the key's fingerprint is said; a key that
cannot sign in batch mode, or is revoked or expired, or a KEY that names
more than one secret key, stops it (publish.py).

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
silently.  The archives and their checksums are written whole or not at
all, as publish.py writes them.
"""

import argparse
import calendar
import gzip
import io
import os
import re
import stat
import sys
import tarfile
import time
import zipfile

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script import stop  # noqa: E402
import publish  # noqa: E402
import script  # noqa: E402
import tree  # noqa: E402

EARLIEST = calendar.timegm((1980, 1, 1, 0, 0, 0))
LATEST = calendar.timegm((2107, 12, 31, 23, 59, 58))
FORMS = [line.strip() for line in __doc__.splitlines()
         if line.startswith("    archive.py ")]


def release_time(source):
    """The time of every entry, as the docstring above says."""
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        if re.fullmatch(r"-[0-9]+", given):
            stop(f"SOURCE_DATE_EPOCH={given!r} is before 1970-01-01 00:00:00 "
                 f"UTC: give a number of seconds from 0 to {LATEST + 1}")
        if not re.fullmatch(r"[0-9]+", given):
            stop(f"SOURCE_DATE_EPOCH={given!r} is not a whole number of "
                 "seconds since 1970-01-01 00:00:00 UTC")
        when, origin = int(given), "SOURCE_DATE_EPOCH"
    elif tree.in_checkout(source):
        when = tree.head(source, "The release's time comes from its last "
                         "commit.  Make git read the checkout, or set "
                         "SOURCE_DATE_EPOCH to that time, as `git log -1 "
                         "--format=%ct` prints it for the checkout's owner.")[1]
        origin = f"the last commit of {source}"
    elif tree.unpacked(source):
        path = os.path.join(source, tree.COMMIT)
        when, origin = tree.read_commit(path).time, path
    else:
        when, origin = EARLIEST, None
    if when > LATEST + 1:
        stop(f"the release's time, {when} from {origin}, is past "
             "2107-12-31 23:59:58 UTC, the latest time a zip can hold.  "
             f"Set SOURCE_DATE_EPOCH to a time from 0 to {LATEST + 1}; "
             "times before 1980-01-01 are taken as 1980-01-01.")
    when = max(when, EARLIEST)
    return when - when % 2


def tree_items(folder):
    """(name, data, mode) of everything below folder; data is None for a
    folder."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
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
    """(name, data, mode) of the files of source's commit, their folders,
    and COMMIT, which records them: in a checkout, as its last commit holds
    them; in a tree unpacked from a source archive, as its COMMIT records
    them, each read from disk and held to it."""
    advice = ("The source archive holds the files of the last commit, which "
              "only git can give: " + tree.readable(source))
    commit = tree.commit_of(source, advice)
    if tree.in_checkout(source):
        files = commit.files
        record = tree.commit_text(commit)
    else:
        files, changed = [], []
        for name, digest, mode in commit.files:
            found = tree.on_disk(source, name)
            if found is None or tree.digest(found[0]) != digest:
                changed.append(name)
            else:
                files.append((name, found[0], mode))
        if changed:
            stop(f"in {source}, these files are missing or differ from the "
                 f"commit that {tree.COMMIT} records:\n  " +
                 "\n  ".join(changed) + "\nA source release holds the files "
                 "of a commit, as they were.")
        with open(os.path.join(source, tree.COMMIT), "rb") as f:
            record = f.read()
    found = files + [(tree.COMMIT, record, 0o644)]
    return found + [(name, None, 0o755) for name in folders(found)]


def folders(files):
    """Every folder that the names of files lie in."""
    found = set()
    for name, _, _ in files:
        parts = name.split("/")[:-1]
        found.update("/".join(parts[:i + 1]) for i in range(len(parts)))
    return sorted(found)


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


def writer(archive):
    """The function that writes an archive of the name archive, by its
    ending: the one place that ties a suffix to a format."""
    for suffix, write in ((".tar.gz", write_tar_gz), (".zip", write_zip)):
        if archive.endswith(suffix):
            return write
    stop(f"{archive}: not a .tar.gz or a .zip")


def arguments(args):
    """The options and the names of args, as the forms above give them."""
    parser = argparse.ArgumentParser(
        prog="archive.py", add_help=False,
        usage="\n       ".join(FORMS))
    parser.add_argument("--sha256", action="store_true")
    parser.add_argument("--sign", metavar="KEY")
    parser.add_argument("--commit", action="store_true")
    parser.add_argument("names", nargs="+")
    options = parser.parse_args(args)
    n = len(options.names)
    if not (n in (3, 6) if options.commit else n == 4):
        parser.error("these arguments fit none of the forms")
    return options


def run(args):
    options = arguments(args)
    args, key = options.names, options.sign
    sha256, commit = options.sha256, options.commit
    source = args[0]
    for archive in [args[1]] + args[3:4] * (len(args) == 6):
        writer(archive)
    if commit:
        archives = [(args[1], args[2], commit_items(source))]
        if len(args) == 6:
            archives.append((args[3], args[4], tree_items(args[5])))
    else:
        archives = [(args[1], args[2], tree_items(args[3]))]
    when = release_time(source)
    outputs = []
    for archive, top, items in archives:
        items = sorted([(top, None, 0o755)] +
                       [(f"{top}/{name}", data, mode) for name, data, mode in items])
        write = writer(archive)
        outputs.append((archive, lambda out, write=write, items=items:
                        write(out, items, when)))
    publish.write_all(outputs, sha256, key)


if __name__ == "__main__":
    script.run(run, "no archive written")
