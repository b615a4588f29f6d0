#!/usr/bin/env python3
"""litera's release: every rule of it, in the one table RULES below, and what it makes.

    release.py plan|notices|make|source FACTS [KEY=VALUE...]

FACTS is the build's release-facts.json (at configure, the JSON itself); KEY=VALUE gives a fact
another value, as a test does.  plan, at configure, applies the rules that need no build, writes
nothing, says in one line what the release will be or why there is none, and exits 0 or 1.
notices writes NOTICES, where its text changes, once the program is linked.  make, the target
release, applies every rule, then writes the downloads into DIST/litera-NAME/: the program's
archive and its bill, and with RELEASE_SOURCE the source archives that the Linux program owes;
source writes the source archives alone.  NAME is the commit's (tree.py).  A refusal is one
message, "No release: ...", before anything is written.  A release holds DIST/.lock while it
writes, and DIST/.litera-NAME.commit records the commit of the folder's downloads.
"""

import contextlib
import dataclasses
import fcntl
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import downloads  # noqa: E402
import bill  # noqa: E402
import components  # noqa: E402
import debian  # noqa: E402
import news as news_file  # noqa: E402
import tree  # noqa: E402

# A download's machine, by its program's own header: an ELF's (e_machine, EI_CLASS), named as
# by uname -m, or a PE's.
ELF_MACHINES = {(62, 2): "x86_64", (3, 1): "i686", (183, 2): "aarch64", (40, 1): "armv7l",
                (243, 2): "riscv64", (21, 2): "ppc64le", (22, 2): "s390x"}
PE_MACHINES = {0x14c: "win32", 0x8664: "win64"}
# The commands, as the usage gives them.
COMMAND_NAMES = ("plan", "notices", "make", "source")
# What brings a static library that a compiler does not find.
STATIC = {"libc.a": "libc6-dev (Fedora: glibc-static)",
                   "libstdc++.a": "libstdc++-12-dev (Fedora: libstdc++-static)",
                   "libc++.a": "libc++-dev and libc++abi-dev (Fedora: libcxx-static)"}

@dataclasses.dataclass
class Facts:
    """What CMake knows of the build, as release-facts.json gives it."""
    project: str            # project()'s name, version and description
    version: str
    description: str
    source_dir: str
    build_dir: str
    cmake: str              # the cmake that installs the build
    system: str             # the target's, as CMake names it: Linux or Windows
    cxx: str                # the compiler, and the flags that the program is compiled and
    cxx_flags: str          # linked with
    strip: str              # the strip that installs the Linux program
    link_static: bool       # LINK_STATIC
    static_missing: str     # the static libraries, of a list, that the compiler does not find
    libc_dir: str           # LIBC_DIR
    program: str            # the program, and the list of the objects that it is linked from,
    objects: str            # each with the headers that the compiler read beside it (OBJECT.d)
    release_build: bool     # RELEASE_DIR is set
    dist: str               # RELEASE_DIR, or else BUILD/dist
    release_source: bool    # RELEASE_SOURCE
    signing_key: str        # RELEASE_SIGNING_KEY
    glibc_source: str = "/usr/src/glibc"  # where Debian's glibc-source puts the source

def load(text, overrides):
    """The Facts of FACTS and overrides; a boolean is true or false, as CMake decided it."""
    given = json.loads(text) if text.lstrip().startswith("{") else json.load(open(text))
    kinds = {f.name: f.type for f in dataclasses.fields(Facts)}
    for key, _, value in (o.partition("=") for o in overrides):
        if key not in kinds or kinds[key] is bool and value not in ("true", "false"):
            usage(f"{key}={value}: no fact" if key not in kinds else
                  f"{key}={value}: {key} is true or false")
        given[key] = value == "true" if kinds[key] is bool else value
    if set(given) - set(kinds):
        usage(f"{', '.join(sorted(set(given) - set(kinds)))}: no fact")
    given["dist"] = given.get("dist") or os.path.join(given["build_dir"], "dist")
    return Facts(**given)

def usage(why=None):
    sys.stderr.write(f"release.py: {why}\n" * bool(why) + "usage: release.py "
                     f"{'|'.join(COMMAND_NAMES)} FACTS [KEY=VALUE...]\n")
    sys.exit(2)

@dataclasses.dataclass
class Refused(Exception):
    """Why the build makes no release, and what to do."""
    why: str
    fix: str = ""

    def __str__(self):
        return f"No release: {self.why}" + (f": {self.fix}" if self.fix else "")

class Failed(Exception):
    """What stopped a release while it wrote, which leaves the folder as it was."""

    def __str__(self):
        return f"release.py: {self.args[0]}"

class Release:
    """What the rules learn of the release, each from those before it."""

    def __init__(self, facts):
        self.facts = facts
        self.commit = self.time = self.machine = self.pieces = self.recorded = None

    def download(self):
        system = "" if self.facts.system == "Windows" else f"{self.facts.system}-"
        return f"{self.facts.project}-{self.name}-{system}{self.machine}"

    def record(self):
        """The build record of what was linked, the headers, the tools that ran and Python."""
        if self.recorded is None:
            f = self.facts
            linked = sorted({p for p, _ in self.pieces if os.path.isabs(p) and
                             not p.startswith((os.path.join(f.build_dir, ""),
                                               os.path.join(f.libc_dir or "\0", "")))})
            roles = {c.name: [p for p in linked if os.path.basename(p) == c.library]
                     for c in components.COMPONENTS.values()}
            roles.update({t: [p for p in [driver(f, f"-print-prog-name={t}")] if
                              os.path.isfile(p)] for t in ("ld", "as", "cc1plus", "collect2")})
            roles.update(linked=linked, headers=headers(f), compiler=[f.cxx],
                         strip=[f.strip] * (f.system == "Linux"), **debian.python_files())
            roles["lto-plugin"] = plugins(f)
            roles["loaded"] = debian.loaded(p for t in BUILT_BY for p in roles.get(t, []))
            roles["release-loaded"] = debian.loaded(roles["strip"])
            if f.system == "Linux" and os.path.isdir(f.glibc_source):
                roles["glibc-source"] = [f.glibc_source]
            self.recorded = debian.record(roles)
        return self.recorded

# The build record's roles of the programs that compiled and linked the program, whose shared
# libraries are recorded as loaded; and those of what runs at the release, after the link.
BUILT_BY = ("compiler", "cc1plus", "as", "collect2", "ld")
AT_RELEASE = ("strip", "release-loaded", "python", "python-library", "glibc-source")

def driver(facts, *args, input=None):
    """What the compiler prints, with the build's flags, for args; a program as its path."""
    run = subprocess.run([facts.cxx, *shlex.split(facts.cxx_flags), *args], text=True,
                         input=input, capture_output=True, env=dict(os.environ, LC_ALL="C"))
    out = run.stdout.strip() if run.returncode == 0 else ""
    return out if not out or os.path.isabs(out) or input else shutil.which(out) or out

def plugins(facts):
    """The plugins that the compiler has the linker load, as its -### says it would run it."""
    run = subprocess.run([facts.cxx, *shlex.split(facts.cxx_flags), "-###", "-x", "c++",
                          os.devnull, "-o", os.devnull], capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C"))
    words = [w for line in run.stderr.splitlines() if line.startswith(" ")
             for w in shlex.split(line)]
    return sorted({b for a, b in zip(words, words[1:]) if a == "-plugin" and os.path.isabs(b)})

def headers(facts):
    """The headers outside the trees that the compiler read, as it listed them beside each
    object (make's form: a backslash before a line end or a space is no part of a name)."""
    found, trees = set(), (os.path.join(facts.source_dir, ""), os.path.join(facts.build_dir, ""))
    for obj in facts.objects.split(";"):
        if os.path.exists(obj + ".d"):
            with open(obj + ".d") as f:
                words = f.read().replace("\\\n", " ").replace("\\ ", "\0").split()[1:]
            found.update(p for p in (w.replace("\0", " ") for w in words)
                         if p.startswith("/") and not p.startswith(trees))
    return sorted(found)

def macro(facts, header, expression):
    """expression as the compiler expands it after header, its strings joined; None where it
    is not defined."""
    out = driver(facts, "-E", "-P", "-x", "c++", "-",
                 input=f"#include <{header}>\nv_ {expression}\n")
    value = re.sub(r'[" ]', "", out.rpartition("v_ ")[2])
    return value if value and value != expression else None

def news(facts):
    """The newest entry of NEWS (news.Entry), or one of no version where it has none."""
    return news_file.newest(os.path.join(facts.source_dir, "NEWS")) or \
        news_file.Entry(None, None, False, [], [])

def header_machine(program):
    """The machine that the program's own header names, or None."""
    with open(program, "rb") as f:
        head = f.read(4096)
    if head[:4] == b"\x7fELF" and len(head) >= 20:
        order = "little" if head[5] == 1 else "big"
        return ELF_MACHINES.get((int.from_bytes(head[18:20], order), head[4]))
    at = int.from_bytes(head[0x3c:0x40], "little") if head[:2] == b"MZ" else -1
    if at >= 0 and head[at:at + 4] == b"PE\0\0":
        return PE_MACHINES.get(int.from_bytes(head[at + 4:at + 6], "little"))
    return None

# The rules, which RULES below orders, each with its one message.

def static(r):
    if not r.facts.link_static:
        raise Refused("LINK_STATIC is off, and a release is a static program",
                      "configure with -DLINK_STATIC=ON, as the release presets do.")

def static_libraries(r):
    missing = [m for m in r.facts.static_missing.split(";") if m]
    if missing:
        raise Refused(f"{r.facts.cxx} finds no {' and no '.join(missing)}, which a static program"
                      f" is linked with", f"install {', and '.join(map(STATIC.get, missing))}.")

def named(r):
    f, source = r.facts, os.path.abspath(r.facts.source_dir)
    try:
        r.commit = tree.commit_of(source, f.version)
    except tree.Unreadable as e:
        raise Refused(f"git cannot read the checkout {source} ({' '.join(str(e).split())})",
                      "make the release as the checkout's owner, or let git read it (git config "
                      f"--global --add safe.directory {source}).")
    if not r.commit:
        raise Refused(f"{source} is neither a git checkout nor a tree unpacked from litera's "
                      "source archive (it has no .git and no COMMIT, as a tree that git archive "
                      "exports), so no commit names a release of it", "make the release from a "
                      "git clone, or from the source archive litera-VERSION.tar.gz unpacked.")
    r.name, r.published = r.commit.name, r.commit.name == f.version
    r.folder = os.path.join(f.dist, f"{f.project}-{r.name}")
    r.marker = os.path.join(f.dist, f".{f.project}-{r.name}.commit")

def news_entry(r):
    newest = news(r.facts).version
    if newest != r.facts.version:
        raise Refused(f"the newest entry of NEWS is of {newest}, and project() gives "
                      f"{r.facts.version}", f"give NEWS an entry of {r.facts.version} first.")

def news_dated(r):
    entry = news(r.facts)
    if r.published and r.facts.release_build and not (entry.date and entry.stable):
        raise Refused(f"{r.name} is the published version, and its entry in NEWS is not dated and "
                      "marked stable", "cut it as HACKING says: give the entry its date and "
                      f"[stable], YYYY-MM-DD, in the commit that the tag v{r.name} names.")

def timed(r):
    try:
        r.time = downloads.release_time(r.commit.time, os.environ.get("SOURCE_DATE_EPOCH"))
    except downloads.BadTime as e:
        raise Refused(str(e))

def own_time(r):
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if r.published and r.facts.release_build and given and \
            r.time != downloads.release_time(r.commit.time, None):
        raise Refused(f"{r.name} is the published version, whose downloads have its commit's "
                      f"time, and SOURCE_DATE_EPOCH={given} gives another",
                      "unset SOURCE_DATE_EPOCH, or set it to the commit's time "
                      f"({r.commit.time}).")

def writable(r):
    dist = path = os.path.abspath(r.facts.dist)
    while not os.path.lexists(path):
        path = os.path.dirname(path)
    if not os.path.isdir(path) or not os.access(path, os.W_OK | os.X_OK):
        raise Refused(f"the downloads go into {dist}, and {path} cannot be written", "make the "
                      "release as the user who owns it, or set RELEASE_DIR to one you can write.")

def one_commit(r):
    # What another release is writing has a name that begins with a dot until it is whole.
    held = [n for n in os.listdir(r.folder) if n[0] != "."] if os.path.isdir(r.folder) else []
    made = open(r.marker).read().strip() if os.path.exists(r.marker) else "an unknown commit"
    if held and made != r.commit.id:
        raise Refused(f"{r.folder} holds the downloads of {made}, and this release is of "
                      f"{r.commit.id}", "a folder holds one commit's downloads: remove them ("
                      f"rm -r {shlex.quote(r.folder)} {shlex.quote(r.marker)}), and make each "
                      "again from this commit.")

def committed(r):
    changed, converted = tree.changes(r.facts.source_dir, r.commit)
    checkout = tree.in_checkout(r.facts.source_dir)
    if r.facts.release_build and changed:
        raise Refused(f"these files differ from {'the last commit' if checkout else 'COMMIT'}: "
                      f"{', '.join(changed)}", "a release is made from a commit's files as they "
                      "were: " + ("commit them, or put them aside (git stash)." if checkout else
                                  "unpack the source archive again, into a folder of its own."))
    if r.facts.release_build and converted:
        raise Refused(f"these files differ from the last commit only by their line ends, CR LF "
                      f"as git converted them (core.autocrlf, or an eol attribute): "
                      f"{', '.join(converted)}", "a release is made from the commit's own bytes: "
                      "make it from a clone without that (git clone -c core.autocrlf=false).")
    strays = tree.strays(r.facts.source_dir, r.commit, "packaging")
    if r.facts.release_build and strays:
        raise Refused(f"these files in packaging/, which the release reads, are not the "
                      f"{'commit' if checkout else 'COMMIT'}'s: {', '.join(strays)}", "remove "
                      "them" + (", or commit them." if checkout else "."))

def whole(r):
    # An unpacked tree's source archive is made of the files on disk, which must be COMMIT's;
    # a checkout's is made of the commit itself.
    changed = [] if tree.in_checkout(r.facts.source_dir) or not r.facts.release_source else \
        tree.changes(r.facts.source_dir, r.commit)[0]
    if changed:
        raise Refused(f"these files differ from COMMIT, and the source archive would hold them: "
                      f"{', '.join(changed)}", "unpack the source archive again, into a folder of "
                      "its own.")

def owes_source(r):
    if r.facts.system == "Linux" and r.facts.release_build and not r.facts.release_source:
        raise Refused("the Linux program's download owes the source of the C library that it "
                      "carries, which RELEASE_SOURCE makes beside it",
                      "set RELEASE_SOURCE on, as the release-linux preset does.")

def own_libc(r):
    if r.facts.libc_dir and r.facts.release_source:
        raise Refused(f"the program is linked with the C library in LIBC_DIR, {r.facts.libc_dir},"
                      " whose source is its builder's to offer, and the source archives hold "
                      "Debian's", "make them in a build without LIBC_DIR.")

def records(r):
    if "installed" not in debian.dpkg_query("-W", "-f=${db:Status-Status}\n").split():
        raise Refused("there are no Debian package records here, from which the bill of "
                      "materials names each library's package and version",
                      "make the release on Debian; NOTICES is written all the same.")

def python(r):
    path = debian.resolve(sys.executable)
    if not debian.owners([path])[path]:
        raise Refused(f"the Python that writes the release's archives, {path}, is no Debian "
                      "package's", "configure with -DPython3_EXECUTABLE=/usr/bin/python3, as "
                      "the release presets do.")

def signs(r):
    key = r.facts.signing_key
    with tempfile.TemporaryDirectory() as folder:
        try:
            key and downloads.sign(key, os.path.realpath(__file__), os.path.join(folder, "asc"))
        except downloads.CannotSign as e:
            raise Refused(f"RELEASE_SIGNING_KEY is {key}, which cannot sign here: "
                          f"{' '.join(str(e).split())}", "name a key of the GnuPG keyring "
                          "(GNUPGHOME) that has not expired and signs without asking for a "
                          "passphrase (gpg-agent holding it), or empty RELEASE_SIGNING_KEY.")

def fingerprint(r):
    # The published version is signed, from a checkout, by the key that its entry in NEWS names,
    # or by none if it names none.  A rebuild from the source archive signs nothing: the
    # checksums published beside the signatures check what it makes.
    if not (r.published and r.facts.release_build and tree.in_checkout(r.facts.source_dir)):
        return
    named = news(r.facts).fingerprints
    key = r.facts.signing_key and downloads.signing_key(r.facts.signing_key)[0]
    if [key] != named and (key or named):
        raise Refused(f"{r.name} is the published version, made here from a checkout, " +
                      (f"signed by {key}" if key else "unsigned") + ", and its entry in NEWS names "
                      + (", ".join(named) or "no key") + " (a rebuild from the source archive is "
                      "not held to it, as it signs nothing)", f"name {key} there before the "
                      "downloads are made, or sign with the key that it names." if key else
                      "sign it with the key that it names (RELEASE_SIGNING_KEY).")

def machine(r):
    program = r.facts.program
    r.machine = header_machine(program) if os.path.isfile(program) else None
    if not r.machine:
        raise Refused(f"{program} is not there, or its header names no machine that a download "
                      "is named for", "build it, for " +
                      ", ".join(sorted({*ELF_MACHINES.values(), *PE_MACHINES.values()})) + ".")

def covered(r):
    link_map = os.path.join(r.facts.build_dir, "litera.map")
    try:
        with open(link_map, errors="replace") as f:
            r.pieces = components.linked(f.read())
    except OSError as e:
        raise Refused(f"{link_map}: {e.strerror}", "build the program first.")
    if r.pieces is None:
        raise Refused(f"{link_map} holds no memory map in the form that GNU ld writes, from "
                      "which the notices name what the program carries",
                      "link the program with GNU ld, binutils' linker.")
    uncovered = sorted(f"{os.path.basename(p)}({m})" if m else os.path.basename(p)
                       for p, m in r.pieces if not components.lines_for(p, m))
    if uncovered:
        raise Refused(f"{r.facts.program} carries {', '.join(uncovered)}, which no notice covers",
                      "name their licences in packaging/components.py and packaging/notices/.")

def owned(r):
    if r.record().unowned():
        raise Refused(f"no Debian package holds {', '.join(r.record().unowned())}, whose bytes "
                      "would reach the downloads, so that their bill could not name them",
                      "build with Debian's compiler, binutils and Python, as the presets do.")

def unchanged(r):
    linked = os.stat(r.facts.program).st_mtime
    changed = sorted({p for role, paths in r.record().roles.items() for p in paths
                      if role not in AT_RELEASE and os.stat(p).st_ctime > linked})
    if changed:
        raise Refused(f"{', '.join(changed)} changed after {r.facts.program} was linked", "build"
                      f" it again (cmake --build {r.facts.build_dir} --clean-first).")

def notices_current(r):
    path = os.path.join(r.facts.build_dir, "NOTICES")
    if not os.path.exists(path) or open(path).read() != notices_text(r, r.record()):
        raise Refused(f"{path} is not the one that the link map and the package records give "
                      f"now", f"build again (cmake --build {r.facts.build_dir}).")

def libc_source(r):
    libc = libc_of(r.record())[0] if r.facts.release_source else None
    source = debian.packages(["glibc-source:all"]).get("glibc-source:all")
    if r.facts.release_source and (not libc or not source or source.version != libc.version):
        raise Refused("the Linux program is linked with the GNU C Library of " +
                      (f"{libc.name} {libc.version}" if libc else "no package that records "
                       "name") + ", and " + (f"glibc-source {source.version} is installed"
                                             if source else "glibc-source is not installed"),
                      "install both at one version (apt-get install libc6-dev glibc-source "
                      "takes both to the newest), then build again.")

def as_news_says(r):
    key = r.download()[len(f"{r.facts.project}-{r.name}-"):]
    held = r.published and r.facts.release_build
    built = r.record().lines() if held else []
    named = sorted(n for k, n in news(r.facts).lines if k == key) if held else []
    changes = "\n".join([f"  - {key}: {n}" for n in named if n not in built] +
                        [f"  + {key}: {n}" for n in built if n not in named])
    if changes and not tree.in_checkout(r.facts.source_dir):
        raise Refused(f"{r.name} is the published version, made with the Debian packages that "
                      "its entry in NEWS names, and this machine has others.  A published version "
                      "is made again only with its own: install those that NEWS gives (-) in "
                      f"place of those here (+):\n{changes}")
    if changes:
        raise Refused(f"{r.name} is the published version, and the newest entry of NEWS does not "
                      f"name the Debian packages that its {key} download is made with.  If "
                      f"v{r.name} is published already, its bytes never change: cut a new "
                      "version, whose entry says what it fixes.  If you are cutting it, give the "
                      f"entry these lines under \"Built with\" in place of its {key} ones, "
                      f"commit, and move the tag there (git tag -f v{r.name}):\n\n" +
                      "".join(f"    {key}: {n}\n" for n in built) +
                      f"\nThey change these lines of NEWS:\n{changes}")

# Every rule of the release, in the order in which they apply, and the commands that apply
# it: plan, at configure, its head, which needs no build; make all but one; notices and
# source what they need.  What can fail while the downloads are written (the install, gpg,
# the disk) is no rule: it stops the release, which leaves the folder as it was.
RULES = [
    (static, "plan make"),                  # the build is static: a release carries runtimes
    (static_libraries, "plan make"),        # the compiler finds the static libraries
    (named, "plan make source"),            # a commit names the release: a checkout of its own,
                                            # or a tree unpacked from the source archive
    (news_entry, "plan make source"),       # NEWS's newest entry is of project()'s version
    (news_dated, "plan make source"),       # the published version's entry is dated, stable
    (timed, "plan make source"),            # the release's time is one that the archives hold
    (own_time, "plan make source"),         # the published version's time is its commit's
    (writable, "plan make source"),         # the folder of the downloads can be written
    (one_commit, "plan make source"),       # the release's folder holds no other commit's; the
                                            # writing applies it again, under the folder's lock
    (committed, "plan make source"),        # a release build's files are the commit's
    (whole, "plan make source"),            # an unpacked tree's source archive is COMMIT's
    (owes_source, "plan make"),             # a Linux release build makes the source archives
    (own_libc, "plan make source"),         # none from a C library of one's own (LIBC_DIR)
    (records, "plan make source"),          # there are Debian package records
    (python, "plan make"),                  # the Python that writes the archives is Debian's
    (signs, "plan make source"),            # the signing key signs, in batch mode
    (fingerprint, "plan make source"),      # the published version's NEWS names its key
    (machine, "make source"),               # the program's header names its download's machine
    (covered, "make notices source"),       # a notice covers each piece that the link map shows
    (owned, "make"),                        # a Debian package holds each file of the downloads
    (unchanged, "make source"),             # no file that the build read has changed since
    (notices_current, "make"),              # NOTICES is the one that the link map gives now
    (libc_source, "make source"),           # glibc-source is of the linked C library's version
    (as_news_says, "make"),                 # the published version has NEWS's packages alone
]
# A rule's commands are the commands of release.py, each named right.
if any(set(commands.split()) - set(COMMAND_NAMES) for _, commands in RULES):
    raise SystemExit("release.py: RULES names a command that is none of " +
                     ", ".join(COMMAND_NAMES))

def apply(r, command):
    for rule, commands in RULES:
        if command in commands.split():
            rule(r)

# What a release writes.

def libc_of(record):
    """(the package of the C library that the program links, its source archive), or Nones."""
    libc = record.owner("glibc")
    return libc, libc and components.COMPONENTS["glibc"].source.format(version=libc.version)

def notices_text(r, record):
    """NOTICES of the program that carries r.pieces, with the packages of record."""
    f = r.facts
    fields = {}
    for c in components.COMPONENTS.values():
        package = record.owner(c.name)
        version = package.version.split(":", 1)[-1].rsplit("-", 1)[0] if package else \
            c.header and macro(f, c.header, c.macros) or "unknown"
        fields[c.name] = [("Version", f"{c.upstream} {version}"), ("Package", (
            f"{package.name} {package.version} ({record.distro})" if package else
            "none that package records name"))]
    libc, libc_archive = libc_of(record)
    name = r.commit.name if r.commit else f.version
    litera = f"{f.project} {name}" + (f", commit {r.commit.id}" if r.commit else "")
    if f.system != "Linux":
        sources = None
    elif f.libc_dir:
        fields["glibc"] = [("Package", f"none: its builder's own, in {f.libc_dir} (LIBC_DIR)")]
        sources = [litera, f"{f.libc_dir} (LIBC_DIR)"], ["sources.own"]
    elif not libc:
        sources = [litera, fields["glibc"][0][1]], ["sources.unknown", "sources.relink"]
    elif f.release_source:
        sources = [f"{f.project}-{name}.tar.gz", libc_archive], ["sources.offered",
                                                                   "sources.relink"]
    else:
        sources = [litera, f"glibc {libc.source_version}, Debian's source package"], \
            ["sources.debian", "sources.relink"]
    return components.notices(f.system, r.pieces, fields, sources)

@contextlib.contextmanager
def locked(dist):
    """DIST/.lock, held for a with block, once another release has let it go."""
    downloads.folder(dist)
    with open(os.path.join(dist, ".lock"), "a") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            print(f"Another release is writing to {dist}; waiting for it", file=sys.stderr)
            fcntl.flock(lock, fcntl.LOCK_EX)
        yield

def source_outputs(r):
    """(name, write) of the source archives."""
    f, glibc = r.facts, libc_of(r.record())[1]
    items = downloads.commit_items(f.source_dir, r.commit)
    # The C library's source is dated by its package, so that one version of it is one archive.
    return [(f"{f.project}-{r.name}.tar.gz",
             downloads.writer(".tar.gz", f"{f.project}-{r.name}", items, r.time)),
            (glibc, downloads.writer(".tar.gz", glibc[:-len(".tar.gz")],
                                     downloads.tree_items(f.glibc_source),
                                     downloads.tree_time(f.glibc_source)))]

def publish_all(r, outputs):
    """Each download of outputs into the release's folder, then the folder's commit; under the
    lock, where another release may have written since the rules were applied."""
    one_commit(r)
    downloads.folder(r.folder, own=True)
    try:
        downloads.write_all(r.folder, outputs, r.facts.signing_key,
                            lambda said: print(f"release.py: {said}", file=sys.stderr),
                            (r.marker, f"{r.commit.id}\n".encode()))
    except downloads.CannotSign as e:
        raise Failed(f"RELEASE_SIGNING_KEY is {r.facts.signing_key}, which did not sign: {e}")

def make(r):
    f = r.facts
    apply(r, "make")
    with locked(f.dist), tempfile.TemporaryDirectory(dir=f.dist, prefix=".staging.") as stage:
        top = os.path.join(stage, r.download())
        run = subprocess.run([f.cmake, "--install", f.build_dir, "--prefix", top] +
                             ["--strip"] * (f.system == "Linux"), capture_output=True, text=True)
        if run.returncode != 0:
            raise Failed(f"the program does not install:\n{run.stdout}{run.stderr}")
        # The program, and NOTICES, beside which the bill goes, where the install put them.
        put = {name: root for root, _, names in os.walk(top) for name in names}
        with open(os.path.join(put[os.path.basename(f.program)], os.path.basename(f.program)),
                  "rb") as p:
            program = p.read()
        r.record().write(os.path.join(f.build_dir, "record.json"))
        sources = {None: f"{f.project}-{r.name}.tar.gz",
                   "glibc": libc_of(r.record())[1]} if f.release_source else {}
        text = json.dumps(bill.bill(r.record(), r.pieces, program, f.project, r.name,
                                    f.description, r.time, sources), indent=2) + "\n"
        docs = next(root for name, root in put.items() if name.startswith("NOTICES"))
        with open(os.path.join(docs, f"{f.project}.cdx.json"), "w") as out:
            out.write(text)
        suffix = ".zip" if f.system == "Windows" else ".tar.gz"
        publish_all(r, [(r.download() + suffix, downloads.writer(
                             suffix, r.download(), downloads.tree_items(top), r.time)),
                        (r.download() + ".cdx.json", lambda out: out.write(text.encode()))] +
                    (source_outputs(r) if f.release_source else []))
    print(f"The release is in {r.folder}.", file=sys.stderr)

def source(r):
    r.facts.release_source = True
    apply(r, "source")
    with locked(r.facts.dist):
        publish_all(r, source_outputs(r))
    print(f"The source release is in {r.folder}.", file=sys.stderr)

def plan(r):
    f = r.facts
    try:
        apply(r, "plan")
    except Refused as e:
        print(str(e) if f.release_build else f"The release tests are left out: {e.why}.")
        return 1
    what = f"the published version, whose commit the tag v{f.version} names" if r.published \
        else "a snapshot, of a commit " + ("after" if "+git" in r.name else "before") + \
        f" the tag v{f.version}"
    print(f"This release is {f.project} {r.name}, {what}: the {f.system} program's download "
          "and its bill" + ", and the source archives" * f.release_source +
          (f", signed by {f.signing_key}" if f.signing_key else ", unsigned") +
          f", into {os.path.abspath(r.folder)}.")
    return 0

def notices(r):
    try:
        covered(r)
        with contextlib.suppress(Refused):  # off git, NOTICES names no commit
            named(r)
        text = notices_text(r, r.record())
    except Refused as e:
        sys.exit(f"No notices: {e.why}: {e.fix}")
    path = os.path.join(r.facts.build_dir, "NOTICES")
    if not os.path.exists(path) or open(path).read() != text:
        with open(path, "w") as f:
            f.write(text)

COMMANDS = dict(zip(COMMAND_NAMES, (plan, notices, make, source)))

if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in COMMANDS:
        usage()
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.default_int_handler)
    try:
        sys.exit(COMMANDS[sys.argv[1]](Release(load(sys.argv[2], sys.argv[3:]))))
    except (Refused, Failed) as e:
        sys.exit(str(e))
    except OSError as e:
        sys.exit(f"release.py: {e.filename + ': ' if e.filename else ''}{e.strerror or e}")
    except KeyboardInterrupt:
        sys.exit("release.py: interrupted; each download is whole, as it was or as this "
                 "release made it")
