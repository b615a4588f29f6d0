"""Debian's package records, and the build record.

The package records are asked through dpkg-query, under LC_ALL=C.  DPKG_ADMINDIR may point it
at a copy of them.  A package is asked for by NAME:ARCH, so that another architecture's package
of the same name, as a cross-builder has, never answers for it.

The build record names the package of each file that a release's bytes come from, or whose
code ran to make them.  Each file is under its role: what it is to the build (glibc, the C
library that was linked; ld, the linker that ran; headers...).  Each role is of a place, which
says what the package is to the downloads.
"""

import collections
import importlib
import json
import os
import re
import shutil
import subprocess
import sys

Package = collections.namedtuple("Package", "name arch version source source_version")

def dpkg_query(*args):
    """dpkg-query's standard output, also where it finds only some of args; "" without it."""
    try:
        return subprocess.run(["dpkg-query", *args], capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C")).stdout
    except OSError:
        return ""

def owners(paths):
    """{path: "NAME:ARCH" or None} of each path, also by its name below / where /bin and /lib
    are links into /usr."""
    found, bare = dict.fromkeys(paths), {}
    asked = {p: p for p in paths}
    asked.update((re.sub(r"^/usr(?=/(bin|sbin|lib[^/]*)/)", "", p), p) for p in paths)
    for line in dpkg_query("-S", *asked).splitlines() if asked else []:
        m = re.fullmatch(r"([^ :,]+(?::[a-z0-9-]+)?)(?:, [^:]+)*: (/.*)", line)
        path = asked.get(m.group(2)) if m else None
        if path and found[path] is None:
            found[path] = m.group(1)
            bare.setdefault(m.group(1), []).append(path)
    # A package of which one architecture is installed at a time is named without it.
    names = [name for name in bare if ":" not in name]
    for line in dpkg_query("-W", "-f=${Package} ${Package}:${Architecture}\n", *names)\
            .splitlines() if names else []:
        name, qualified = line.split()
        found.update((path, qualified) for path in bare[name])
    return found

def packages(names):
    """{"NAME:ARCH": Package} of each installed package of names."""
    found = {}
    for line in dpkg_query("-W", "-f=${Package}\t${Architecture}\t${Version}\t"
                           "${db:Status-Status}\t${source:Package}\t${source:Version}\n",
                           *names).splitlines() if names else []:
        name, arch, version, status, source, source_version = line.split("\t")
        if status == "installed":
            found[f"{name}:{arch}"] = Package(name, arch, version, source or name,
                                              source_version or version)
    return found

def resolve(path):
    return os.path.realpath(path if os.path.isabs(path) else shutil.which(path) or path)

def python_files():
    """{role: [file]} of what this interpreter writes the archives with: itself, and the modules
    and shared objects that it has loaded to do so."""
    with open("/proc/self/maps") as f:
        mapped = {line.split(None, 5)[-1].strip() for line in f if ".so" in line}
    return {"python": [resolve(sys.executable)],
            "python-library": [resolve(importlib.import_module(m).__file__)
                               for m in ("tarfile", "gzip", "zipfile")] +
                              sorted(p for p in mapped if re.search(r"\.so(\.|$)", p) and
                                     os.path.isfile(p) and resolve(p) != resolve(sys.executable))}

def loaded(programs):
    """The shared libraries that the programs load, as ldd lists them, sorted."""
    found = set()
    for program in programs:
        try:
            run = subprocess.run(["ldd", program], capture_output=True, text=True,
                                 env=dict(os.environ, LC_ALL="C"), stdin=subprocess.DEVNULL)
        except OSError:
            return []
        found.update(m.group(1) for m in re.finditer(r"(?:=> |^\s*)(/\S+) \(0x", run.stdout,
                                                     re.M))
    return sorted(found)

class Record(collections.namedtuple("Record", "distro roles places files packages")):
    """The build record: the distribution (ID-VERSION_ID of /etc/os-release), {role: [path]},
    {role: place}, {path: "NAME:ARCH", or None where no package holds it} and
    {"NAME:ARCH": Package}.  A package's place is its files' first, in the order of PLACES."""

    def owner(self, role):
        """The package of the first file of role, or None."""
        return self.packages.get(self.files.get((self.roles.get(role) or [""])[0]) or "")

    def unowned(self, *places):
        """The files of roles of places, all if none are given, that no package holds."""
        return sorted({p for role, paths in self.roles.items()
                       if not places or self.places[role] in places
                       for p in paths if not self.files.get(p)})

    def place(self, key):
        """The place of the package "NAME:ARCH"."""
        return min((self.places[role] for role, paths in self.roles.items()
                    if any(self.files.get(p) == key for p in paths)), key=PLACES.index)

    def packages_in(self, *places):
        """{"NAME:ARCH": Package} of the packages of places."""
        return {k: p for k, p in sorted(self.packages.items()) if self.place(k) in places}

    def lines(self, *places):
        """"NAME VERSION" of each package of places, sorted: how NEWS names them."""
        return sorted({f"{p.name} {p.version}" for p in self.packages_in(*places).values()})

    def write(self, path):
        packages = {k: p._asdict() for k, p in self.packages.items()}
        with open(path, "w") as f:
            json.dump({**self._asdict(), "packages": packages}, f, indent=1, sort_keys=True)

# Where a package of the record goes, strongest first: a library that the program carries, a
# package whose files made the downloads' bytes, or one whose code only ran.
PLACES = ("carried", "made", "ran")

def record(roles, places):
    """The record of the files that roles ({role: [path, ...]}) name, each resolved, each role
    of the place that places ({role: place}) gives it."""
    roles = {role: [resolve(p) for p in paths if p] for role, paths in roles.items()}
    roles = {role: paths for role, paths in roles.items() if paths}
    files = owners(sorted({p for paths in roles.values() for p in paths}))
    return Record(distro(), roles, {role: places[role] for role in roles}, files,
                  packages(sorted({p for p in files.values() if p})))

def files(package):
    """(the files, not the folders, that the installed package "NAME:ARCH" holds, those of its
    paths that are not there), each sorted."""
    listed = [p for p in dpkg_query("-L", package).splitlines() if p.startswith("/")]
    return (sorted(p for p in listed if os.path.isfile(p) and not os.path.islink(p)),
            tuple(sorted(p for p in listed if not os.path.lexists(p))))

def architecture():
    """The machine's architecture, as Debian names it (amd64), or unknown."""
    try:
        return subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                              text=True).stdout.strip() or "unknown"
    except OSError:
        return "unknown"

def distro():
    """ID-VERSION_ID of /etc/os-release, as debian-12, or unknown-unknown."""
    fields = {"ID": "unknown", "VERSION_ID": "unknown"}
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            fields.update(line.strip().replace('"', "").split("=", 1) for line in f if "=" in line)
    return f"{fields['ID']}-{fields['VERSION_ID']}"
