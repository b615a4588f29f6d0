#!/usr/bin/env python3
"""Make a release archive that the same files always turn into the same
bytes, whoever makes it, in whatever folder, at whatever time.

    archive.py [--sha256] [--sign KEY] SOURCE ARCHIVE TOP TREE
    archive.py [--sha256] [--sign KEY] --commit SOURCE ARCHIVE TOP [ARCHIVE2 TOP2 TREE2]
    archive.py [--sign KEY] --publish DIR FILE...
    archive.py --check SOURCE

The first form archives every file and folder below TREE.  The second
archives the files of the last commit of the git checkout SOURCE, the
bytes that the commit stores, whatever the builder's git settings
(conversions, attributes), and beside them a file COMMIT that holds the
commit's id and time and each file's mode and SHA-256.  In a tree unpacked
from such an archive, which has no git, it archives the files that COMMIT
lists, and stops if any of them differs from what COMMIT records; other
files there (a build tree, say) play no part.  With ARCHIVE2, it also
archives TREE2 under TOP2, with the same time, and writes both or neither.

Each ARCHIVE (a .tar.gz or a .zip) holds its files under the folder TOP,
sorted by name, owned by 0:0 with no names, with mode 755 for folders and
programs and 644 for the rest.  The gzip header holds no time or name, and
zip times are UTC.  With --sha256, ARCHIVE.sha256 is written beside each,
as sha256sum prints it.  With --sign, ARCHIVE.asc is written beside each:
an ASCII-armoured detached OpenPGP signature by KEY, a key id or
fingerprint in the GnuPG keyring (GNUPGHOME) that names one secret key,
verified before it is kept, and the key's fingerprint is said; a key that
cannot sign in batch mode, or is revoked or expired, or a KEY that names
more than one secret key, stops it.

The third form copies each FILE into DIR, each with its checksum and, with
--sign, its signature.

The fourth stops unless every file of the last commit of SOURCE is on disk
with the bytes and mode that the commit holds, or, in a tree unpacked from
a source archive, that its COMMIT records: no index flag, filter or
conversion can hide a change from it.  Files that the commit does not
hold play no part.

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
all, also when the run is interrupted by SIGINT, SIGTERM or SIGHUP; what a
failed or interrupted run leaves is no file of the names it writes.
"""

import argparse
import calendar
import functools
import gzip
import hashlib
import io
import os
import re
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

EARLIEST = calendar.timegm((1980, 1, 1, 0, 0, 0))
LATEST = calendar.timegm((2107, 12, 31, 23, 59, 58))
COMMIT = "COMMIT"
FORMS = [line.strip() for line in __doc__.splitlines()
         if line.startswith("    archive.py ")]
COMMIT_HEAD = re.compile(r"commit ([0-9a-f]{40,64})\ntime ([0-9]+)\n")
COMMIT_FILE = re.compile(r"file (644|755) ([0-9a-f]{64}) ([^\n]+)\n")


def stop(why):
    sys.exit(f"archive.py: {why}")


def git(source, *args, advice=None, input=None):
    """Run git on the checkout source alone, never on one that it lies in;
    return its standard output, or stop with what git said and advice."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE")}
    env["GIT_CEILING_DIRECTORIES"] = os.path.dirname(os.path.abspath(source))
    try:
        run = subprocess.run(["git", "-C", source, *args], env=env,
                             capture_output=True, input=input)
    except OSError as e:
        stop(f"git cannot be run: {e}")
    if run.returncode != 0:
        stop(f"{source} is a git checkout, but git cannot read it:\n"
             f"{run.stderr.decode(errors='replace').strip()}\n" +
             (advice or "The release's time comes from its last commit.  "
              "Make git read the checkout, or set SOURCE_DATE_EPOCH to that "
              "time, as `git log -1 --format=%ct` prints it for the "
              "checkout's owner."))
    return run.stdout


def in_checkout(source):
    return os.path.lexists(os.path.join(source, ".git"))


def last_commit(source, advice=None):
    """(id, time) of the last commit of the checkout source."""
    out = git(source, "log", "-1", "--format=%H %ct",
              advice=advice).decode().split()
    if len(out) != 2 or not out[1].isdigit():
        stop(f"{source}: git gives no last commit")
    return out[0], int(out[1])


def read_commit_file(path):
    """(time, [(name, mode, sha256)]) as the file COMMIT at path records
    them."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", errors="replace")
    head = COMMIT_HEAD.match(text)
    files = []
    at = head.end() if head else 0
    while head and at < len(text):
        m = COMMIT_FILE.match(text, at)
        if not m:
            break
        files.append((m.group(3), int(m.group(1), 8), m.group(2)))
        at = m.end()
    if not head or at != len(text):
        stop(f"{path} does not hold a commit's id and time and the files "
             "it records")
    return int(head.group(2)), files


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
    elif in_checkout(source):
        when, origin = last_commit(source)[1], f"the last commit of {source}"
    elif os.path.isfile(os.path.join(source, COMMIT)):
        path = os.path.join(source, COMMIT)
        when, origin = read_commit_file(path)[0], path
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


def readable(source):
    """What makes a checkout that git will not read readable to it."""
    return ("make it as the checkout's owner, or let git read the checkout "
            "(git config --global --add safe.directory "
            f"{os.path.abspath(source)}).")


def committed_files(source, advice):
    """(id, time, [(name, data, mode)]) of the last commit of the checkout
    source: each file's bytes as the commit stores them, which no git
    setting of the builder's converts."""
    ident, when = last_commit(source, advice)
    listing = git(source, "ls-tree", "-r", "-z", "--full-tree", ident,
                  advice=advice)
    entries = []
    for entry in listing.split(b"\0"):
        if not entry:
            continue
        head, name = entry.split(b"\t", 1)
        mode, kind, blob = head.decode().split()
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
    return ident, when, files


def commit_items(source):
    """(name, data, mode) of the files of source's last commit, their
    folders, and COMMIT, which records them; or, in a tree unpacked from a
    source archive, of the files that its COMMIT records, their folders,
    and COMMIT."""
    if not in_checkout(source):
        return unpacked_items(source)
    advice = ("The source archive holds the files of the last commit, which "
              "only git can give: " + readable(source))
    ident, when, files = committed_files(source, advice)
    if any(name == COMMIT for name, _, _ in files):
        stop(f"the commit holds a file {COMMIT}, the name the source "
             "archive gives the commit's id and time")
    record = f"commit {ident}\ntime {when}\n"
    for name, data, mode in sorted(files):
        if "\n" in name:
            stop(f"{name!r}: a file name with a line end, which {COMMIT} "
                 "cannot record")
        record += f"file {mode:o} {hashlib.sha256(data).hexdigest()} {name}\n"
    found = files + [(name, None, 0o755) for name in folders(files)]
    found.append((COMMIT, record.encode(), 0o644))
    return found


def folders(files):
    """Every folder that the names of files lie in."""
    found = set()
    for name, _, _ in files:
        parts = name.split("/")[:-1]
        found.update("/".join(parts[:i + 1]) for i in range(len(parts)))
    return sorted(found)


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


def check(source):
    """Stop unless every file of source's last commit, or of its COMMIT,
    is on disk as it was committed."""
    if in_checkout(source):
        advice = "A release is made from a committed tree: " + \
            readable(source)
        files = committed_files(source, advice)[2]
        expected = [(name, hashlib.sha256(data).hexdigest(), mode)
                    for name, data, mode in files]
        origin = "the last commit"
    else:
        path = os.path.join(source, COMMIT)
        if not os.path.isfile(path):
            return
        expected = [(name, digest, mode)
                    for name, mode, digest in read_commit_file(path)[1]]
        origin = f"the commit that {COMMIT} records"
    changed = []
    for name, digest, mode in expected:
        found = on_disk(source, name)
        if found is None or found[1] != mode or \
                hashlib.sha256(found[0]).hexdigest() != digest:
            changed.append(name)
    if changed:
        stop(f"No release: these tracked files differ from {origin}:\n  " +
             "\n  ".join(changed) + "\nA release is made from a committed "
             "tree: commit the changes, or put them aside (git stash), and "
             "make the release again.")


def unpacked_items(source):
    """The files that source/COMMIT records, each as it records it, their
    folders, and COMMIT."""
    path = os.path.join(source, COMMIT)
    if not os.path.isfile(path):
        stop(f"{source} is neither a git checkout nor a tree unpacked from a "
             f"source archive, which holds a file {COMMIT}: the source "
             "archive holds the files of a commit")
    files = read_commit_file(path)[1]
    found, changed = [], []
    for name, mode, digest in files:
        data = on_disk(source, name)
        if data is None or hashlib.sha256(data[0]).hexdigest() != digest:
            changed.append(name)
            continue
        found.append((name, data[0], mode))
    if changed:
        stop(f"in {source}, these files are missing or differ from the commit "
             f"that {COMMIT} records:\n  " + "\n  ".join(changed) +
             "\nA source release holds the files of a commit, as they were.")
    with open(path, "rb") as f:
        found.append((COMMIT, f.read(), 0o644))
    return found + [(name, None, 0o755) for name in folders(found)]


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


def sha256_line(path, name):
    """The line that sha256sum prints for the file at path, named name."""
    with open(path, "rb") as f:
        return f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n".encode()


def interrupted(signum, frame):
    raise KeyboardInterrupt(signal.Signals(signum).name)


def write_all(outputs, sha256, key=None):
    """Write every (name, write) of outputs, where write(file) writes the
    download name, and with sha256 each checksum, and with key each
    signature, verified, whole: each first under a name of its own beside
    it, then all moved to their names at once.  On any failure, or an
    interruption, none of the names is left, not even from an earlier
    run."""
    # Signatures and checksums are removed before their files, and put in
    # place after them: none ever stands without its file.
    names = [name + ".asc" for name, _ in outputs if key]
    names += [name + ".sha256" for name, _ in outputs if sha256]
    names += [name for name, _ in outputs]
    partial = []

    def stage(name, suffix, write):
        fd, tmp = tempfile.mkstemp(prefix=f".{os.path.basename(name)}{suffix}.",
                                   dir=os.path.dirname(name) or ".")
        partial.append(tmp)
        with os.fdopen(fd, "wb") as out:
            write(out)
        staged.append((tmp, name + suffix))
        return tmp

    try:
        for name in names:
            if os.path.lexists(name):
                os.remove(name)
        staged = []
        for name, write in outputs:
            tmp = stage(name, "", write)
            if sha256:
                stage(name, ".sha256", lambda out: out.write(
                    sha256_line(tmp, os.path.basename(name))))
            if key:
                signature = stage(name, ".asc", lambda out: None)
                sign(key, tmp, signature, os.path.basename(name))
        for tmp, name in staged:
            os.chmod(tmp, 0o666 & ~current_umask())
            os.replace(tmp, name)
    except BaseException:
        for name in partial + names:
            if os.path.lexists(name):
                os.remove(name)
        raise


def gpg(*args):
    try:
        return subprocess.run(["gpg", "--batch", "--no-tty", *args],
                              capture_output=True)
    except OSError as e:
        stop(f"gpg cannot be run, which signs a release: {e}")


@functools.lru_cache(maxsize=None)
def signing_key(key):
    """(the fingerprint of the one secret key that RELEASE_SIGNING_KEY
    names, the fingerprints of it and its subkeys); stops if it names none,
    or more than one, or one that is revoked or expired."""
    run = gpg("--with-colons", "--fingerprint", "--list-secret-keys", key)
    keys = []
    for line in run.stdout.decode().splitlines():
        fields = line.split(":")
        if fields[0] == "sec":
            keys.append({"validity": fields[1], "fingerprints": []})
        elif fields[0] == "fpr" and keys:
            keys[-1]["fingerprints"].append(fields[9])
    if run.returncode != 0 or not keys:
        stop(f"RELEASE_SIGNING_KEY={key!r}: gpg knows no such secret key")
    if len(keys) > 1:
        stop(f"RELEASE_SIGNING_KEY={key!r} names {len(keys)} secret keys:\n  " +
             "\n  ".join(k["fingerprints"][0] for k in keys) +
             "\nName the one that signs by its fingerprint.")
    found = keys[0]
    primary = found["fingerprints"][0]
    if found["validity"] == "r":
        stop(f"RELEASE_SIGNING_KEY={key!r} is {primary}, which is revoked: "
             "name a key that is not")
    if found["validity"] == "e":
        stop(f"RELEASE_SIGNING_KEY={key!r} is {primary}, which has expired: "
             "extend it (gpg --quick-set-expire), or name another")
    return primary, set(found["fingerprints"])


def sign(key, path, signature, name):
    """Sign path with key into signature, ASCII-armoured and detached, and
    verify that signature against path and key."""
    primary, fingerprints = signing_key(key)
    run = gpg("--yes", "--pinentry-mode", "error", "--local-user", primary,
              "--armor", "--detach-sign", "--output", signature, path)
    if run.returncode != 0:
        stop(f"RELEASE_SIGNING_KEY={key!r} cannot sign:\n"
             f"{run.stderr.decode(errors='replace').strip()}")
    run = gpg("--status-fd", "1", "--verify", signature, path)
    valid = [line.split()[2:] for line in run.stdout.decode().splitlines()
             if line.startswith("[GNUPG:] VALIDSIG ")]
    if run.returncode != 0 or not valid or \
            not fingerprints & {valid[0][0], valid[0][-1]}:
        stop(f"the signature of {path} by RELEASE_SIGNING_KEY={key!r} does "
             "not verify:\n" + run.stderr.decode(errors="replace").strip())
    print(f"archive.py: signed {name} with the key "
          f"{primary}", file=sys.stderr)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main():
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, interrupted)
    try:
        run(sys.argv[1:])
    except OSError as e:
        stop(f"{e.filename + ': ' if e.filename else ''}{e.strerror or e}")
    except KeyboardInterrupt as e:
        print(f"archive.py: interrupted{f' ({e})' if str(e) else ''}; "
              "no archive written", file=sys.stderr)
        sys.exit(130)


def arguments(args):
    """The options and the names of args, as the forms above give them."""
    parser = argparse.ArgumentParser(
        prog="archive.py", add_help=False,
        usage="\n       ".join(FORMS))
    parser.add_argument("--sha256", action="store_true")
    parser.add_argument("--sign", metavar="KEY")
    form = parser.add_mutually_exclusive_group()
    for option in ("--commit", "--publish", "--check"):
        form.add_argument(option, action="store_true")
    parser.add_argument("names", nargs="+")
    options = parser.parse_args(args)
    n = len(options.names)
    if not (n == 1 if options.check else n >= 2 if options.publish else
            n in (3, 6) if options.commit else n == 4) or \
            (options.check and (options.sha256 or options.sign)) or \
            (options.publish and options.sha256):
        parser.error("these arguments fit none of the forms")
    return options


def run(args):
    options = arguments(args)
    args, key = options.names, options.sign
    sha256, commit = options.sha256, options.commit
    if options.check:
        check(args[0])
        return
    if options.publish:
        outputs = []
        for path in args[1:]:
            with open(path, "rb") as f:
                data = f.read()
            outputs.append((os.path.join(args[0], os.path.basename(path)),
                            lambda out, data=data: out.write(data)))
        write_all(outputs, True, key)
        return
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
    write_all(outputs, sha256, key)


if __name__ == "__main__":
    main()
