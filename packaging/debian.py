#!/usr/bin/env python3
"""The one place that asks Debian's package records (dpkg-query, which
DPKG_ADMINDIR may point at a copy of them): always under LC_ALL=C, and
always for a package by NAME:ARCH, so that another architecture's package
of the same name, as a cross-builder has, never answers in its place; and
the one place that knows the build record's form, which tests make theirs
with:

    debian.py fixture OUT [ROLE=PATH=]NAME:ARCH=VERSION...

The build record, which release.py writes at configure, says which Debian
package, at which version, holds each file that a build's bytes come
from, as JSON:

    {"distro": "debian-12",
     "release_version": VERSION,
     "libc_dir": "",
     "roles": {ROLE: PATH, ...},
     "files": {PATH: "NAME:ARCH" or null, ...},
     "packages": {"NAME:ARCH": {"name", "arch", "version", "source",
                                "source_version"}, ...}}

Each ROLE names a file by what it is to the build (glibc, the C library's
libc.a; ld, the linker; ...), with its links resolved; the headers that
the compiler reads are files without a role.  A file that no package
holds is recorded with null; the distribution is /etc/os-release's ID and
VERSION_ID, and release_version the name that the release is made under.
With python, the record also names the files of the interpreter that
writes the release's archives: the interpreter (python), its tarfile,
gzip and zipfile (python-library), and the zlib that it compresses with
(zlib).

fixture writes OUT, a record of packages installed at these versions,
each ROLE=PATH= giving the package a file with a role, for a test's own
build.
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


def there():
    """Whether there are package records to ask."""
    return dpkg_query("-W", "dpkg") is not None


def record(roles, headers, with_python, release_version, libc_dir=""):
    """The build record of the files that roles ({role: path}) and headers
    name, as the head says."""
    roles = {role: resolve(path) for role, path in roles.items() if path}
    if with_python:
        roles.update(python_files())
    paths = [p for v in roles.values() for p in (v if isinstance(v, list) else [v])]
    paths += [resolve(h) for h in headers]
    files = owners(sorted(set(paths)))
    return {"distro": os_release(), "release_version": release_version,
            "libc_dir": libc_dir, "roles": roles, "files": files,
            "packages": packages(sorted({p for p in files.values() if p}))}


def read(path):
    with open(path) as f:
        return json.load(f)


def write(path, recorded):
    text = json.dumps(recorded, indent=1, sort_keys=True) + "\n"
    with open(path, "w") as f:
        f.write(text)


def owner(recorded, role):
    """The package that holds the file of role, or None."""
    holder = recorded["files"].get(recorded["roles"].get(role) or "")
    return recorded["packages"].get(holder or "")


def unowned(recorded):
    """The files of the record that no package holds."""
    return sorted(f for f, holder in recorded["files"].items() if not holder)


def changed(recorded):
    """"NAME:ARCH VERSION, now ..." of each package of the record that is
    not installed at the version that it records."""
    now = packages(sorted(recorded["packages"]))
    return [f"{name} {fields['version']}, now " +
            (now[name]["version"] if name in now else "not installed")
            for name, fields in sorted(recorded["packages"].items())
            if now.get(name, {}).get("version") != fields["version"]]


def lines(recorded):
    """"NAME VERSION" of each package of the record, sorted: how NEWS
    names a download's packages."""
    return sorted({f"{p['name']} {p['version']}"
                   for p in recorded["packages"].values()})


def fixture(specs, release_version="9.9"):
    """A record of packages installed at these versions, from specs of the
    form [ROLE=PATH=]NAME:ARCH=VERSION."""
    recorded = {"distro": "debian-12", "release_version": release_version,
                "libc_dir": "", "roles": {}, "files": {}, "packages": {}}
    for spec in specs:
        m = re.fullmatch(r"(?:([^=]+)=([^=]+)=)?([^=:]+):([^=]+)=(.+)", spec)
        if not m:
            stop(f"{spec!r}: not [ROLE=PATH=]NAME:ARCH=VERSION")
        role, path, name, arch, version = m.groups()
        package = f"{name}:{arch}"
        recorded["packages"][package] = {
            "name": name, "arch": arch, "version": version, "source": name,
            "source_version": version}
        if role:
            recorded["roles"][role] = path
            recorded["files"][path] = package
    return recorded


def main(args):
    if len(args) >= 2 and args[0] == "fixture":
        write(args[1], fixture(args[2:]))
    else:
        script.usage(__doc__)


if __name__ == "__main__":
    script.run(main, "nothing written")
