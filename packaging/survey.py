"""What the release learns before it judges.  It is one survey, read once, of the source tree,
the folder of the downloads, the machine and, after the link, what the build made.  It changes
nothing and composes nothing.  Where a fact cannot be read, the survey says why, and a rule
(rules.py) refuses.  It settles each fact once, the release's names among them (Names).  What
comes after it, the rules and the writing, looks them up.

The survey of a plan, at configure, reads only what needs no build:
- the commit, its name and how it stands to the tag;
- the folder, the time and NEWS;
- the files that differ from the commit;
- the package records, the Python and the signing key.
After the link it reads:
- the program's header and its link map;
- the build record of every file that its bytes come from, or whose code ran to make them
  (debian.py);
- the files of the record that changed since the link;
- NOTICES as the build wrote it;
- the installed glibc-source.
"""

import dataclasses
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import components
import debian
import downloads
import news
import tree

# A download's machine, by its program's own header: an ELF's (e_machine, EI_CLASS), named as
# by uname -m, or a PE's.
ELF_MACHINES = {(62, 2): "x86_64", (3, 1): "i686", (183, 2): "aarch64", (40, 1): "armv7l",
                (243, 2): "riscv64", (21, 2): "ppc64le", (22, 2): "s390x"}
PE_MACHINES = {0x14c: "win32", 0x8664: "win64"}
# Each role of the build record, and the place of its files' packages (debian.PLACES).  A
# package is "carried" where the program carries its library: the bill's components.  It is
# "made" where its files made a download's bytes: the compiler, assembler, linker and strip,
# the headers and what is linked, and glibc-source, whose files the C library's source archive
# holds: the bill's tools.  It "ran" where its code only ran: the libraries and plugins that
# those programs load, the Python that writes the archives and all that it loads, cmake, the
# build tool, git and gpg, which the .buildinfo alone names.  The bill and NEWS name the
# carried and the made, and a published version is held to them; the .buildinfo names every
# package.
ROLES = {**dict.fromkeys(components.COMPONENTS, "carried"),
         **dict.fromkeys(("linked", "headers", "compiler", "cc1plus", "as", "collect2", "ld",
                          "strip", "glibc-source"), "made"),
         **dict.fromkeys(("lto-plugin", "loaded", "python", "python-library", "cmake",
                          "build-tool", "git", "gpg"), "ran")}
# The made roles that the release itself reads, after the link; and the roles of programs,
# whose shared libraries are recorded as loaded.
AT_RELEASE = ("strip", "glibc-source")
PROGRAMS = ("compiler", "cc1plus", "as", "collect2", "ld", "strip", "cmake", "build-tool", "git",
            "gpg")
GLIBC_SOURCE = "glibc-source:all"

@dataclasses.dataclass(frozen=True)
class Survey:
    # The source tree: whether it is a checkout, or a tree unpacked from the source archive;
    # its commit (tree.Commit), or why git cannot read it; the release's name, whether it is
    # the published version, and NEWS's newest entry (news.Entry); and the release's Names,
    # made once, of each download and folder.
    checkout: bool = False
    commit: object = None
    unreadable: str = None
    name: str = None
    published: bool = False
    news: object = None
    names: object = None
    # The commit's files that differ on disk, of them those that git is told not to see
    # ((path, how)), those that differ only by CR LF line ends, and the files in packaging/
    # that it does not hold.
    changed: tuple = ()
    hidden: tuple = ()
    converted: tuple = ()
    strays: tuple = ()
    # The time of the downloads' entries, or why it is none; the time that the commit alone
    # gives them; and SOURCE_DATE_EPOCH, where it is set.
    time: int = None
    bad_time: str = None
    commit_time: int = None
    epoch: str = None
    # The folder of the folders of downloads, the nearest folder above it that is there if it
    # cannot be written; the downloads that the release's folder holds, and the commit that
    # they are of, as the record of its commit says.
    unwritable: str = None
    held: tuple = ()
    made: str = None
    # The machine: whether it has package records, the Python that writes the archives and
    # its package, and the signing key's fingerprint, or why it cannot sign.
    records: bool = False
    python: str = None
    python_owner: str = None
    signer: str = None
    signing_subkey: str = None
    cannot_sign: str = None
    # After the link: the machine that the program's header names, the pieces that the link
    # map shows, or why there are none, the build record, the version that its header gives of
    # each component that no package holds, the objects whose headers no record of the
    # compiler's lists, the files of the record's carried and made roles that changed since
    # the link, NOTICES as the build wrote it, and glibc-source's package, its files that are
    # not there and the folder of those that are.
    machine: str = None
    pieces: frozenset = None
    map_error: str = None
    map_fix: str = None
    record: object = None
    header_versions: dict = dataclasses.field(default_factory=dict)
    unlisted: tuple = ()
    changed_since_link: tuple = ()
    built_notices: str = None
    glibc_source: object = None
    glibc_missing: tuple = ()
    glibc_tree: str = None
    architecture: str = None

# The suffix of the program's download, by its system: the format that downloads.WRITERS
# ties to it.
SUFFIXES = {"Windows": ".zip", "Linux": ".tar.gz"}

@dataclasses.dataclass(frozen=True)
class Names:
    """The names of a release, which names() makes, and nothing else: its folder, and the
    record of the folder's commit beside it; the end of the name of the program's download,
    which names its system and machine (key), the download's name, which is also the folder
    that its archive holds, and those of its archive, its bill, beside it and in it, and its
    .buildinfo; the source
    archives', litera's and the C library's, each with the folder that it holds; and the
    package of the C library that the program carries.  Each is None until what it is made
    from is known."""
    folder: str = None
    marker: str = None
    key: str = None
    download: str = None
    archive: str = None
    bill: str = None
    bill_inside: str = None
    buildinfo: str = None
    source: str = None
    source_top: str = None
    libc: object = None
    libc_source: str = None
    libc_top: str = None

def names(f, commit, machine, record):
    """The Names of the release of facts f, from its commit, the machine that its program's
    header names and the build record, as far as each is known."""
    found = {}
    if commit and commit.name:
        top = f"{f.project}-{commit.name}"
        found.update(folder=os.path.join(f.dist, top),
                     marker=os.path.join(f.dist, f".{top}.commit"),
                     source=f"{top}.tar.gz", source_top=top)
    if machine:
        found["key"] = ("" if f.system == "Windows" else f"{f.system}-") + machine
    if found.get("key") and found.get("source_top"):
        download = found["download"] = f"{found['source_top']}-{found['key']}"
        found.update(archive=download + SUFFIXES.get(f.system, ".tar.gz"),
                     bill=download + ".cdx.json", bill_inside=f"{f.project}.cdx.json",
                     buildinfo=download + ".buildinfo")
    libc = record and record.owner("glibc")
    if libc:
        top = components.COMPONENTS["glibc"].source.format(version=libc.version)
        found.update(libc=libc, libc_source=f"{top}.tar.gz", libc_top=top)
    return Names(**found)

def survey(f, built, machine=True):
    """The Survey of the build of facts f: of what needs no build, and if built, of what the
    build made; of the machine unless machine is false, as NOTICES needs nothing of it."""
    found = of_tree(f)
    if machine:
        found.update(of_machine(f))
    if built:
        found.update(of_build(f))
    found["names"] = names(f, found.get("commit"), found.get("machine"), found.get("record"))
    if found["names"].folder:
        found.update(folder_state(found["names"].folder, found["names"].marker))
    return Survey(**found)

def of_tree(f):
    source = os.path.abspath(f.source_dir)
    found = {"checkout": tree.in_checkout(f.source_dir),
             "news": news.newest(os.path.join(f.source_dir, "NEWS")) or
             news.Entry(None, None, False, [], [], "")}
    path = os.path.abspath(f.dist)
    while not os.path.lexists(path):
        path = os.path.dirname(path)
    if not os.path.isdir(path) or not os.access(path, os.W_OK | os.X_OK):
        found["unwritable"] = path
    try:
        commit = tree.commit_of(source, f.version)
    except tree.Unreadable as e:
        return dict(found, unreadable=" ".join(str(e).split()))
    if not commit or not commit.name:
        return dict(found, commit=commit)
    found.update(commit=commit, name=commit.name, published=commit.relation == "at",
                 strays=tuple(tree.strays(f.source_dir, commit, "packaging")))
    changed, converted = tree.changes(f.source_dir, commit)
    hidden = tree.hidden(f.source_dir) if found["checkout"] else {}
    found.update(changed=tuple(changed), converted=tuple(converted),
                 hidden=tuple((p, hidden[p]) for p in changed if p in hidden))
    found["epoch"] = os.environ.get("SOURCE_DATE_EPOCH")
    try:
        found["time"] = downloads.release_time(commit.time, found["epoch"])
        found["commit_time"] = downloads.release_time(commit.time, None)
    except downloads.BadTime as e:
        found["bad_time"] = str(e)
    return found

def folder_state(folder, marker):
    """{held, made} of the folder, as another release may have left it: what another release
    is writing has a name that begins with a dot until it is whole."""
    held = tuple(sorted(n for n in os.listdir(folder) if n[0] != ".")) \
        if os.path.isdir(folder) else ()
    made = open(marker).read().strip() if os.path.exists(marker) else None
    return {"held": held, "made": made}

def of_machine(f):
    python = debian.resolve(sys.executable)
    found = {"records": "installed" in debian.dpkg_query("-W", "-f=${db:Status-Status}\n")
             .split(), "python": python, "python_owner": debian.owners([python])[python]}
    if f.signing_key:
        # A signature of a file of its own, in a folder of its own, which is then removed.
        with tempfile.TemporaryDirectory() as folder:
            try:
                downloads.sign(f.signing_key, os.path.realpath(__file__),
                               os.path.join(folder, "asc"))
                found["signer"], _, found["signing_subkey"] = \
                    downloads.signing_key(f.signing_key)
            except downloads.CannotSign as e:
                found["cannot_sign"] = " ".join(str(e).split())
    return found

def of_build(f):
    found = {}
    if os.path.isfile(f.program):
        found["machine"] = header_machine(f.program)
    link_map = os.path.join(f.build_dir, "litera.map")
    try:
        with open(link_map, errors="replace") as map_file:
            pieces = components.linked(map_file.read())
    except OSError as e:
        return dict(found, map_error=f"{link_map}: {e.strerror}", map_fix="build the program "
                    "first.")
    if pieces is None:
        return dict(found, map_error=f"{link_map} holds no memory map in the form that GNU ld "
                    "writes, from which the notices name what the program carries",
                    map_fix="link the program with GNU ld, binutils' linker.")
    read, found["unlisted"] = headers(f)
    found["architecture"] = debian.architecture()
    if f.system == "Linux":
        found["glibc_source"] = debian.packages([GLIBC_SOURCE]).get(GLIBC_SOURCE)
        present, found["glibc_missing"] = debian.files(GLIBC_SOURCE)
        # The package's source, in a folder of its own, beside its documentation.
        sources = [p for p in present if not p.startswith("/usr/share/")]
        found["glibc_tree"] = sources and \
            os.path.commonpath([os.path.dirname(p) for p in sources])
    record = build_record(f, pieces, read, found.get("glibc_tree") and sources)
    found.update(pieces=frozenset(pieces), record=record, header_versions={
        c.name: macro(f, c.header, c.macros) for c in components.COMPONENTS.values()
        if c.header and not record.owner(c.name)})
    if os.path.isfile(f.program):
        linked = os.stat(f.program).st_mtime
        found["changed_since_link"] = tuple(sorted(
            {p for role, paths in record.roles.items()
             if ROLES[role] != "ran" and role not in AT_RELEASE
             for p in paths if os.path.exists(p) and os.stat(p).st_ctime > linked}))
    path = os.path.join(f.build_dir, "NOTICES")
    if os.path.exists(path):
        with open(path) as built:
            found["built_notices"] = built.read()
    return found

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

def build_record(f, pieces, headers, glibc_source):
    """The build record of what was linked, the headers, glibc-source's files, the tools that
    ran and Python."""
    linked = sorted({p for p, _ in pieces if os.path.isabs(p) and
                     not p.startswith((os.path.join(f.build_dir, ""),
                                       os.path.join(f.libc_dir or "\0", "")))})
    roles = {c.name: [p for p in linked if os.path.basename(p) == c.library]
             for c in components.COMPONENTS.values()}
    # The programs that the compiler's driver runs below it are those that it names when asked,
    # with the build's flags, which are the answers that it follows as it runs them.  The link
    # launcher sees only the driver's own command, and the compile has none, so a record of what
    # ran would name no more than these answers do, and only after a build.
    roles.update({t: [p for p in [driver(f, f"-print-prog-name={t}")] if os.path.isfile(p)]
                  for t in ("ld", "as", "cc1plus", "collect2")})
    roles.update(linked=linked, headers=headers, compiler=[f.cxx],
                 strip=[f.strip] * (f.system == "Linux"), **debian.python_files(),
                 cmake=[f.cmake], git=[shutil.which("git")] * tree.in_checkout(f.source_dir),
                 gpg=[shutil.which("gpg")] * bool(f.signing_key),
                 **{"build-tool": [f.make_program]})
    roles["lto-plugin"] = plugins(f)
    roles["loaded"] = debian.loaded(p for role, paths in roles.items()
                                    if role in PROGRAMS for p in paths if p)
    if f.release_source and glibc_source:
        roles["glibc-source"] = glibc_source
    return debian.record(roles, ROLES)

def driver(f, *args, input=None):
    """What the compiler prints, with the build's flags, for args; a program as its path."""
    run = subprocess.run([f.cxx, *shlex.split(f.cxx_flags), *args], text=True, input=input,
                         capture_output=True, env=dict(os.environ, LC_ALL="C"))
    out = run.stdout.strip() if run.returncode == 0 else ""
    return out if not out or os.path.isabs(out) or input else shutil.which(out) or out

def plugins(f):
    """The plugins that the compiler has the linker load, as its -### says it would run it."""
    run = subprocess.run([f.cxx, *shlex.split(f.cxx_flags), "-###", "-x", "c++", os.devnull,
                          "-o", os.devnull], capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C"))
    words = [w for line in run.stderr.splitlines() if line.startswith(" ")
             for w in shlex.split(line)]
    return sorted({b for a, b in zip(words, words[1:]) if a == "-plugin" and os.path.isabs(b)})

def headers(f):
    """(the headers outside the trees that the compiler read, the objects of the compiler's
    whose headers no record lists): as the compiler listed them beside each object, in make's
    form (a backslash before a line end or a space is no part of a name), or as Ninja keeps
    them, which takes those lists in."""
    found, unlisted = set(), []
    trees = (os.path.join(f.source_dir, ""), os.path.join(f.build_dir, ""))
    for obj in (o for o in f.objects.split(";") if o.endswith((".o", ".obj"))):
        if os.path.exists(obj + ".d"):
            with open(obj + ".d") as d:
                words = d.read().replace("\\\n", " ").replace("\\ ", "\0").split()[1:]
            paths = [w.replace("\0", " ") for w in words]
        elif f.generator.startswith("Ninja"):
            run = subprocess.run([f.make_program, "-C", f.build_dir, "-t", "deps",
                                  os.path.relpath(obj, f.build_dir)], capture_output=True,
                                 text=True, env=dict(os.environ, LC_ALL="C"))
            paths = [line.strip() for line in run.stdout.splitlines()[1:]
                     if line.startswith("    ")] if "(VALID)" in run.stdout else None
        else:
            paths = None
        if paths is None:
            unlisted.append(obj)
        found.update(p for p in paths or () if p.startswith("/") and not p.startswith(trees))
    return sorted(found), tuple(unlisted)

def macro(f, header, expression):
    """expression as the compiler expands it after header, its strings joined; None where it
    is not defined."""
    out = driver(f, "-E", "-P", "-x", "c++", "-", input=f"#include <{header}>\nv_ {expression}\n")
    value = re.sub(r'[" ]', "", out.rpartition("v_ ")[2])
    return value if value and value != expression else None
