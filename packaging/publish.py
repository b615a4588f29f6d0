#!/usr/bin/env python3
"""Put downloads in place whole, each with its checksum and, with a
signing key, its signature.

    publish.py [--sign KEY] DIR FILE...

copies each FILE into DIR, with DIR/FILE.sha256 beside it, as sha256sum
prints it, and with --sign DIR/FILE.asc: an ASCII-armoured detached
OpenPGP signature by KEY, a key id or fingerprint in the GnuPG keyring
(GNUPGHOME) that names one secret key, verified before it is kept; the
key's fingerprint is said.  A key that cannot sign in batch mode, or is
revoked or expired, or a KEY that names more than one secret key, stops
it.  Every download gets the mode 0666 less the umask.

What it writes, the archives that archive.py writes through it too, is
written whole or not at all, also when the run is interrupted by SIGINT,
SIGTERM or SIGHUP: what a failed or interrupted run leaves is no file of
the names it writes, not even an earlier run's, and never a checksum or a
signature without its file.
"""

import functools
import hashlib
import os
import subprocess
import sys
import tempfile

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script import stop  # noqa: E402
import script  # noqa: E402


def sha256_line(path, name):
    """The line that sha256sum prints for the file at path, named name."""
    with open(path, "rb") as f:
        return f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n".encode()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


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
    """gpg in batch mode, under LC_ALL=C, as its words are read."""
    try:
        return subprocess.run(["gpg", "--batch", "--no-tty", *args],
                              capture_output=True,
                              env=dict(os.environ, LC_ALL="C"))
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
    print(f"{script.name()}: signed {name} with the key "
          f"{primary}", file=sys.stderr)


def publish(args):
    key = None
    if args[:1] == ["--sign"] and len(args) > 1:
        key, args = args[1], args[2:]
    if len(args) < 2 or args[0].startswith("-"):
        script.usage(__doc__)
    outputs = []
    for path in args[1:]:
        with open(path, "rb") as f:
            data = f.read()
        outputs.append((os.path.join(args[0], os.path.basename(path)),
                        lambda out, data=data: out.write(data)))
    write_all(outputs, True, key)


if __name__ == "__main__":
    script.run(publish, "nothing published")
