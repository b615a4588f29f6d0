"""What a download is, written whole.  It is an archive that the same files always turn into
the same bytes, whoever makes it, wherever and whenever.  Beside it are its checksum and, with a
signing key, its signature.  Each is for anyone to read (0644, whatever the umask).

An archive, a .tar.gz or a .zip, holds its files below one folder, sorted.  They are owned by
0:0 with no names, with mode 755 for folders and programs and 644 for the rest.  The gzip
header holds no time or name, and zip times are UTC.

Every entry has the release's time: SOURCE_DATE_EPOCH, in seconds since 1970, or else the
commit's, or else 1980-01-01.  A zip holds times from 1980-01-01 to 2107-12-31, in steps of two
seconds.  So the time is taken no earlier than 1980, and rounded down to an even second, in the
tar.gz as in the zip.  A later time, or a SOURCE_DATE_EPOCH that is not a whole number, is
refused.

Each download is written under a name of its own beside its place, and its signature is
verified.  Then all are moved to their names at once, with the signals that end a run held
back.  So a run that fails or is interrupted leaves each earlier download as it was.  It never
leaves a checksum or a signature without its file.
"""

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
import tarfile
import tempfile
import time
import zipfile

import tree

EARLIEST = calendar.timegm((1980, 1, 1, 0, 0, 0))
LATEST = calendar.timegm((2107, 12, 31, 23, 59, 58))

class BadTime(Exception):
    """A release's time that no archive holds, and why."""

def release_time(commit_time, given):
    """The time of every entry, as the head says, of a release of a commit of commit_time, with
    given as SOURCE_DATE_EPOCH (None where it is not set)."""
    if given and re.fullmatch(r"-[0-9]+", given):
        raise BadTime(f"SOURCE_DATE_EPOCH={given!r} is before 1970-01-01 00:00:00 UTC: give a "
                      f"number of seconds from 0 to {LATEST + 1}")
    if given and not re.fullmatch(r"[0-9]+", given):
        raise BadTime(f"SOURCE_DATE_EPOCH={given!r} is not a whole number of seconds since "
                      "1970-01-01 00:00:00 UTC")
    when = int(given) if given else commit_time or EARLIEST
    if when > LATEST + 1:
        raise BadTime(f"the release's time, {when} from "
                      f"{'SOURCE_DATE_EPOCH' if given else 'its commit'}, is past 2107-12-31 "
                      "23:59:58 UTC, the latest that a zip holds: set SOURCE_DATE_EPOCH to a "
                      f"time from 0 to {LATEST + 1}")
    return entry_time(when)

def files_time(paths):
    """The time of files that a package installed, the newest of theirs, as dpkg gave it them:
    the time of the entries of their archive."""
    return entry_time(int(max((os.lstat(p).st_mtime for p in paths), default=EARLIEST)))

def entry_time(when):
    """when as an archive's entries hold it, as the head says: from 1980 to 2107, an even
    second."""
    return max(EARLIEST, min(when, LATEST)) // 2 * 2

def tree_items(folder):
    """(path, data, mode) of everything below folder; data None for a folder."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
            found.append((path, None, 0o755) if name in dirs else
                         (path, *tree.on_disk(root, name)))
    return found

def files_items(folder, paths):
    """(path, data, mode) of the files paths below folder, and of their folders."""
    files = [(os.path.relpath(p, folder).replace(os.sep, "/"),
              *tree.on_disk(folder, os.path.relpath(p, folder))) for p in paths]
    return files + [(d, None, 0o755) for d in folders_of(files)]

def folders_of(files):
    """The folders, sorted, that the (path, ...) of files lie in."""
    return sorted({p.rsplit("/", i)[0] for p, *_ in files for i in range(1, p.count("/") + 1)})

def commit_items(source, commit):
    """(path, data, mode) of the commit's files, COMMIT and their folders: a checkout's as the
    commit stores them, an unpacked tree's as they are on disk."""
    if tree.in_checkout(source):
        files, record = commit.files, tree.commit_text(commit)
    else:
        files = [(p, tree.on_disk(source, p)[0], mode) for p, _, mode in commit.files]
        with open(os.path.join(source, tree.COMMIT), "rb") as f:
            record = f.read()
    files = files + [(tree.COMMIT, record, 0o644)]
    return files + [(f, None, 0o755) for f in folders_of(files)]

def write_tar_gz(out, items, when):
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as gz, \
            tarfile.open(fileobj=gz, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data, mode in items:
            info = tarfile.TarInfo(name)
            info.mode, info.mtime, info.uname, info.gname = mode, when, "", ""
            if data is None:
                info.type = tarfile.DIRTYPE
            else:
                info.size = len(data)
            tar.addfile(info, None if data is None else io.BytesIO(data))

def write_zip(out, items, when):
    with zipfile.ZipFile(out, "w") as z:
        for name, data, mode in items:
            info = zipfile.ZipInfo(name + "/" * (data is None), time.gmtime(when)[:6])
            info.create_system = 3  # Unix, so that the modes are read
            info.external_attr = (stat.S_IFDIR | mode) << 16 | 0x10 if data is None else \
                (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_STORED if data is None else zipfile.ZIP_DEFLATED
            z.writestr(info, data or b"")

# The one place that ties a suffix to a format.
WRITERS = {".tar.gz": write_tar_gz, ".zip": write_zip}

def writer(name, top, items, when):
    """The function that writes into a file the archive name of items below top."""
    write = next(w for suffix, w in WRITERS.items() if name.endswith(suffix))
    items = sorted([(top, None, 0o755)] + [(f"{top}/{n}", d, m) for n, d, m in items])
    return lambda out: write(out, items, when)

class CannotSign(Exception):
    """Why a key does not sign."""

def gpg(*args):
    """gpg in batch mode, under LC_ALL=C, as its words are read."""
    try:
        return subprocess.run(["gpg", "--batch", "--no-tty", *args], capture_output=True,
                              env=dict(os.environ, LC_ALL="C"))
    except OSError as e:
        raise CannotSign(f"gpg cannot be run: {e}")

@functools.lru_cache(maxsize=None)
def signing_key(key):
    """(the fingerprint of the one secret key that key names, those of it and its subkeys, and
    the subkey's that key names as gpg's SUBKEY! does, or None)."""
    run = gpg("--with-colons", "--fingerprint", "--list-secret-keys", key)
    keys = []
    for fields in (line.split(":") for line in run.stdout.decode().splitlines()):
        if fields[0] == "sec":
            keys.append((fields[1], []))
        elif fields[0] == "fpr" and keys:
            keys[-1][1].append(fields[9])
    if run.returncode != 0 or not keys:
        raise CannotSign("gpg knows no such secret key")
    if len(keys) > 1:
        raise CannotSign(f"it names {len(keys)} secret keys, " +
                         ", ".join(k[1][0] for k in keys) + ": name one by its fingerprint")
    (validity, fingerprints), = keys
    if validity in ("r", "e"):
        raise CannotSign(f"it is {fingerprints[0]}, which " + ("is revoked" if validity == "r"
                                                               else "has expired"))
    chosen = None
    if key.endswith("!"):
        chosen = next((p for p in fingerprints if p.endswith(key[:-1].upper().replace(
            "0X", "", 1))), None)
        if not chosen:
            raise CannotSign(f"{key} names no subkey of {fingerprints[0]} by its fingerprint or "
                             "its id")
    return fingerprints[0], frozenset(fingerprints), chosen

def sign(key, path, signature):
    """Sign path with key into signature, armoured and detached, and verify it: by the key's
    newest signing subkey, or by the one that key names with a !, which it must then be."""
    primary, fingerprints, chosen = signing_key(key)
    run = gpg("--yes", "--pinentry-mode", "error", "--local-user", key if chosen else primary,
              "--armor", "--detach-sign", "--output", signature, path)
    if run.returncode != 0:
        raise CannotSign(run.stderr.decode(errors="replace").strip())
    run = gpg("--status-fd", "1", "--verify", signature, path)
    valid = [line.split()[2:] for line in run.stdout.decode().splitlines()
             if line.startswith("[GNUPG:] VALIDSIG ")]
    if run.returncode != 0 or not valid or not fingerprints & {valid[0][0], valid[0][-1]} or \
            chosen and valid[0][0] != chosen:
        raise CannotSign(f"its signature of {os.path.basename(path)} does not verify" +
                         (f" as made by {chosen}" if chosen else "") + ": " +
                         run.stderr.decode(errors="replace").strip())

def folder(path, own=False):
    """The folder path, made where it is not, for anyone to read (0755, whatever the umask),
    as is one that is own, the release's, made or not."""
    if not os.path.isdir(path):
        os.makedirs(path)
        os.chmod(path, 0o755)
    elif own:
        os.chmod(path, 0o755)

def write_all(folder, outputs, key, said, marker, record=None):
    """Each (name, write) of outputs into folder, with its checksum and signature; then, where
    record ((name, text)) is given, the record of what made them, text(checksums) its text from
    {name: (sha256, size)} of those downloads, signed but with no checksum, as it is no
    download; and marker ((path, data)), as the head says.  write(file) writes the download,
    and said(what) says each signature, and each one that an unsigned release removes, as it
    no longer goes with its file.  An unsigned release keeps the signature of a file whose
    bytes it makes again.  A write that fails names the file."""
    staged, stale, checksums = [], [], {}

    def stage(path, write):
        fd, tmp = tempfile.mkstemp(prefix=f".{os.path.basename(path)}.",
                                   dir=os.path.dirname(path))
        staged.append((tmp, path))
        try:
            with os.fdopen(fd, "wb") as out:
                write(out)
        except OSError as e:
            raise OSError(e.errno, e.strerror, e.filename or path) from e
        return tmp

    def put(name, write, checksum):
        path = os.path.join(folder, name)
        tmp = stage(path, write)
        with open(tmp, "rb") as f:
            data = f.read()
        if checksum:
            checksums[name] = (hashlib.sha256(data).hexdigest(), len(data))
            line = f"{checksums[name][0]}  {name}\n".encode()
            stage(path + ".sha256", lambda out: out.write(line))
        if key:
            sign(key, tmp, stage(path + ".asc", lambda out: None))
            said(f"signed {name} with the key {signing_key(key)[0]}")
        elif os.path.lexists(path + ".asc") and not same_bytes(path, data):
            stale.append(name)

    try:
        for name, write in outputs:
            put(name, write, True)
        if record:
            text = record[1](dict(checksums)).encode()
            put(record[0], lambda out: out.write(text), False)
        stage(marker[0], lambda out: out.write(marker[1]))
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM,
                                                         signal.SIGHUP})
        try:
            for tmp, path in staged:
                os.chmod(tmp, 0o644)
                os.replace(tmp, path)
            for name in stale:
                os.remove(os.path.join(folder, name + ".asc"))
            staged = []
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        for name in stale:
            said(f"removed {name}.asc, which signed the earlier {name}, not this one")
    finally:
        for tmp, _ in staged:
            if os.path.lexists(tmp):
                os.remove(tmp)

def same_bytes(path, data):
    try:
        with open(path, "rb") as f:
            return f.read() == data
    except OSError:
        return False
