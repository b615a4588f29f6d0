#!/usr/bin/env python3
"""The one place that asks Debian's package records (dpkg-query, which
DPKG_ADMINDIR may point at a copy of them): always under LC_ALL=C, and
always for a package by NAME:ARCH, so that another architecture's package
of the same name, as a cross-builder has, never answers in its place.

    debian.py record OUT ROLE=PATH... [--headers PATH...] [--python]
    debian.py check RECORD
    debian.py packages RECORD
    debian.py unowned RECORD

record writes OUT, the build record: which Debian package, at which
version, holds each file that a build's bytes come from, as JSON:

    {"distro": "debian-12",
     "roles": {ROLE: PATH, ...},
     "files": {PATH: "NAME:ARCH" or null, ...},
     "packages": {"NAME:ARCH": {"name", "arch", "version", "source",
                                "source_version"}, ...}}

Each ROLE=PATH names a file by what it is to the build (glibc, the C
library's libc.a; ld, the linker; ...); a PATH that is no absolute path is
looked for on the PATH, and every PATH is taken with its links resolved.
--headers adds files without a role: the headers that the compiler reads.
--python adds the files of the interpreter that runs this script and
writes the release's archives: the interpreter (python), its tarfile,
gzip and zipfile (python-library), and the zlib that it compresses with
(zlib).  A file that no package holds is recorded with null; the
distribution is /etc/os-release's ID and VERSION_ID.

check stops, saying which, unless every package that RECORD names is
installed at the version that it records: after an upgrade, a build may
link another version than the record, and thus NOTICES and the bill, name.

packages prints "NAME VERSION" of each package that RECORD names, sorted,
one a line: the lines of NEWS that name a download's packages; unowned
prints each file of RECORD that no package holds, one a line.
"""

import json
import os
import re
import shutil
import subprocess
import sys

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script import stop  # noqa: E402
import script  # noqa: E402

# Every file that stands for a package of Python's own library: what
# writes a release's archives.
PYTHON_LIBRARY = ("tarfile", "gzip", "zipfile")
FIELDS = ("${Package}\t${Architecture}\t${Version}\t${db:Status-Status}\t"
          "${source:Package}\t${source:Version}\n")


def dpkg_query(*args):
    """dpkg-query's standard output, under LC_ALL=C; None where there is
    no dpkg-query.  A query that finds nothing for some of its arguments
    still gives what it found for the others."""
    env = dict(os.environ, LC_ALL="C")
    try:
        run = subprocess.run(["dpkg-query", *args], capture_output=True,
                             text=True, env=env)
    except OSError:
        return None
    return run.stdout


def merged(path):
    """The name that dpkg may know path by on a system whose /bin, /sbin
    and /lib are links into /usr: the package put it below /, and the
    link resolved to /usr."""
    m = re.fullmatch(r"/usr(/(?:bin|sbin|lib[^/]*)/.*)", path)
    return m.group(1) if m else None


def owners(paths):
    """{path: "NAME:ARCH" or None} for each of paths, absolute and with its
    links resolved; one package per file, the first that dpkg names."""
    found = dict.fromkeys(paths)
    if not paths:
        return found
    asked = {path: path for path in paths}
    asked.update((merged(path), path) for path in paths if merged(path))
    out = dpkg_query("-S", *asked) or ""
    bare = {}
    for line in out.splitlines():
        m = re.fullmatch(r"([^ :,]+(?::[a-z0-9-]+)?)(?:, [^:]+)*: (/.*)", line)
        path = asked.get(m.group(2)) if m else None
        if path and found[path] is None:
            found[path] = m.group(1)
            if ":" not in m.group(1):
                bare.setdefault(m.group(1), []).append(path)
    # A package that can be installed for one architecture at a time is
    # named without it; its one installed instance names it.
    if bare:
        out = dpkg_query("-W", "-f=${Package} ${Package}:${Architecture}\n",
                         *bare) or ""
        for line in out.splitlines():
            name, qualified = line.split()
            for path in bare.get(name, []):
                found[path] = qualified
    return found


def packages(names):
    """{"NAME:ARCH": fields} of each installed package of names."""
    found = {}
    if not names:
        return found
    for line in (dpkg_query("-W", f"-f={FIELDS}", *names) or "").splitlines():
        name, arch, version, status, source, source_version = line.split("\t")
        if status == "installed" and version:
            found[f"{name}:{arch}"] = {
                "name": name, "arch": arch, "version": version,
                "source": source or name,
                "source_version": source_version or version}
    return found


def resolve(path):
    if not os.path.isabs(path):
        path = shutil.which(path) or path
    return os.path.realpath(path)


def python_files():
    """{role: file} of what this interpreter writes archives with."""
    import importlib
    files = {"python": resolve(sys.executable)}
    files["python-library"] = [resolve(importlib.import_module(m).__file__)
                               for m in PYTHON_LIBRARY]
    import zlib
    module = getattr(zlib, "__file__", None)
    with open("/proc/self/maps") as f:
        mapped = {line.split(None, 5)[-1].strip() for line in f
                  if "/libz.so" in line}
    files["zlib"] = sorted(mapped) or ([resolve(module)] if module else [])
    return files


def os_release():
    fields = {}
    try:
        with open("/etc/os-release") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                fields[key] = value.strip('"')
    except OSError:
        pass
    return f"{fields.get('ID', 'unknown')}-{fields.get('VERSION_ID', 'unknown')}"


def record(pairs, headers, with_python):
    roles = {}
    for pair in pairs:
        role, sep, path = pair.partition("=")
        if not sep or not role or not path:
            stop(f"{pair!r}: not ROLE=PATH")
        roles[role] = resolve(path)
    if with_python:
        roles.update(python_files())
    paths = [p for v in roles.values() for p in (v if isinstance(v, list) else [v])]
    paths += [resolve(h) for h in headers]
    files = owners(sorted(set(paths)))
    return {"distro": os_release(), "roles": roles, "files": files,
            "packages": packages(sorted({p for p in files.values() if p}))}


def check(path):
    with open(path) as f:
        recorded = json.load(f)["packages"]
    now = packages(sorted(recorded))
    changed = [f"{name} {fields['version']}, now " +
               (now[name]["version"] if name in now else "not installed")
               for name, fields in sorted(recorded.items())
               if now.get(name, {}).get("version") != fields["version"]]
    if changed:
        stop("configure recorded these packages, which NOTICES and the bill "
             "name, and they have changed since:\n  " + "\n  ".join(changed) +
             "\nThe program may now be built with other versions: configure "
             "and build again, so that the release names what it is made "
             "with.")


def main(args):
    if len(args) >= 2 and args[0] == "record":
        out, rest = args[1], args[2:]
        with_python = "--python" in rest
        rest = [a for a in rest if a != "--python"]
        headers = []
        if "--headers" in rest:
            at = rest.index("--headers")
            rest, headers = rest[:at], rest[at + 1:]
        text = json.dumps(record(rest, headers, with_python), indent=1,
                          sort_keys=True) + "\n"
        with open(out, "w") as f:
            f.write(text)
    elif len(args) == 2 and args[0] == "check":
        check(args[1])
    elif len(args) == 2 and args[0] in ("packages", "unowned"):
        with open(args[1]) as f:
            recorded = json.load(f)
        if args[0] == "packages":
            lines = sorted({f"{p['name']} {p['version']}"
                            for p in recorded["packages"].values()})
        else:
            lines = sorted(f for f, owner in recorded["files"].items()
                           if not owner)
        print("".join(line + "\n" for line in lines), end="")
    else:
        script.usage(__doc__)


if __name__ == "__main__":
    script.run(main, "nothing written")
