#!/usr/bin/env python3
"""litera's release: every rule of it, in the order in which it applies.

    release.py plan FACTS
    release.py notices FACTS
    release.py make FACTS [--dist DIR] [--no-source] [--sign KEY] [--set KEY=VALUE]...
    release.py source FACTS [--dist DIR] [--sign KEY] [--glibc-source DIR] [--set KEY=VALUE]...

FACTS is what configure knows of the build, which CMake writes into the
build tree as release-facts.json (at configure, before that file is
written, it gives the same JSON as the argument itself):

    project, version, description   project(): the name, its version, and
                                    what it does
    source_dir, build_dir, cmake    the trees, and the cmake that installs
                                    the build
    system, processor, pointer_size the target's system (Linux, Windows)
                                    and machine, as CMake names them
    cxx, cxx_id, cxx_flags          the compiler, as CMake names its kind,
                                    and the flags that it compiles with
    linker, strip, rc               the tools that CMake found
    link_static, libc_dir           LINK_STATIC and LIBC_DIR
    program, link_map               the program, and the linker's map of it
    bindir, docdir                  where the program and its documents
                                    are installed
    notices, record                 NOTICES, and the build record
                                    (debian.py), which this writes
    release_dir, release_source,    RELEASE_DIR, RELEASE_SOURCE,
    signing_key, linux_build        RELEASE_SIGNING_KEY and LINUX_BUILD

--set KEY=VALUE gives KEY another value, as a test does for a tree of its
own; --no-source and --sign stand for --set release_source=false and
signing_key=KEY, and --dist DIR puts the downloads into DIR instead of
RELEASE_DIR, which still says whether this is a release build.

plan, at configure, says in one line what the release of this build will
be, or why it makes none; it exits 0 if it makes one, 1 if not.  A static
build's plan writes the build record first, whatever it answers.

notices, once the program is linked, writes NOTICES from the link map: the
notices of every library that the program carries, with the versions that
the package records (through the build record) or, where none names them,
the toolchain itself give.  It stops if a piece of the program is covered
by no notice.

make, the target release, writes the program's downloads into
DIST/NAME-VERSION/, DIST being RELEASE_DIR, or BUILD/dist in a build that
is no release build: its archive, litera-VERSION-Linux-MACHINE.tar.gz or
litera-VERSION-win32.zip, with the program and its documents as a user
installs them, and its bill of materials; then, with RELEASE_SOURCE, the
source archives that the Linux program owes, litera-VERSION.tar.gz and
glibc-source-DEBIAN_VERSION.tar.gz.  Each has its checksum beside it and,
with a signing key, its signature.  source, the target release-source,
writes the source archives alone, of the C library that this build links,
or that of the build LINUX_BUILD.

A release is refused, in one message that begins "No release:", before
anything is written, for anything that would make a download say what it
does not hold.  It takes DIST/.lock for itself, waiting at most ten
minutes for another, removes the downloads of the names that it makes, so
that one that fails leaves none of them, not even an earlier one's, and
stages its files in DIST/.staging.  The rules, each a rule_ function
below, in the order in which they apply:

  - the build is static (LINK_STATIC);
  - the tree has a commit to name the release by: a git checkout of its
    own, or a tree unpacked from the source archive (tree.py);
  - the folder of the downloads can be written;
  - in a release build (RELEASE_DIR), every file is on disk as the commit
    holds it, and the signing key signs;
  - every file of the build record is a Debian package's, so that the
    bill can name it;
  - at configure, a Linux release build makes the source archives that
    its download owes (RELEASE_SOURCE);
  - the source archive of the C library is Debian's glibc-source of the
    version that the program links, and not for a C library in LIBC_DIR;
  - the published version is made with the packages that its entry in
    NEWS names;
and then, for make, what the build made:
  - the program's own header names a machine, which names the download;
  - the commit is still the one that configure named the release by, and
    the packages are still at the versions that it recorded;
  - NOTICES covers every piece that the link map shows, and is the one
    that the link map gives;
  - every file that the program is linked from is of a package of the
    record, and each library is the one that the record names.
"""

import contextlib
import fcntl
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import archive  # noqa: E402
import bill  # noqa: E402
import components  # noqa: E402
import debian  # noqa: E402
import publish  # noqa: E402
import script  # noqa: E402
import tree  # noqa: E402

# Debian's glibc-source installs the C library's source here.
GLIBC_SOURCE = "/usr/src/glibc"
LOCK_WAIT = 600

# The machine of a Linux download's name, by the program's own ELF header
# (e_machine, EI_CLASS), as uname -m names it; and a Windows download's
# whole system, by its PE header's machine.
ELF_MACHINES = {(62, 2): "x86_64", (3, 1): "i686", (183, 2): "aarch64",
                (40, 1): "armv7l", (243, 2): "riscv64", (21, 2): "ppc64le",
                (22, 2): "s390x"}
PE_MACHINES = {0x14c: "win32", 0x8664: "win64"}


class Refused(Exception):
    """Why this build makes no release: the one message of its refusal."""

    def __str__(self):
        return f"No release: {self.args[0]}"


# ---------------------------------------------------------------------------
# The facts, and the toolchain that they name.

def load(text):
    if text.lstrip().startswith("{"):
        return json.loads(text)
    with open(text) as f:
        return json.load(f)


def compiler(facts, *args, input_text=None):
    """The compiler's standard output for args, with the flags that the
    build compiles with, under LC_ALL=C; None if it fails."""
    flags = shlex.split(facts.get("cxx_flags", ""))
    if facts.get("libc_dir"):
        flags += [f"-B{facts['libc_dir']}/", f"-L{facts['libc_dir']}"]
    try:
        run = subprocess.run([facts["cxx"], *flags, *args], capture_output=True,
                             text=True, input=input_text,
                             env=dict(os.environ, LC_ALL="C"))
    except OSError:
        return None
    return run.stdout if run.returncode == 0 else None


def compiler_file(facts, flag):
    """The file that the compiler names for flag, as a path, or a program
    on the PATH; "" where there is none."""
    path = (compiler(facts, flag) or "").strip()
    if path and not os.path.isabs(path):
        path = shutil.which(path) or ""
    return path if path and os.path.exists(path) else ""


def macro(facts, header, expression):
    """expression as the compiler expands it after header, with the
    strings it is made of joined; None where it is not defined."""
    out = compiler(facts, "-E", "-P", "-x", "c++", "-",
                   input_text=f"#include <{header}>\nvalue_ {expression}\n")
    m = re.search(r"value_ ([^\n]*)", out or "")
    value = re.sub(r"[\" \t]", "", m.group(1)) if m else ""
    return value if value and value != expression.replace(" ", "") else None


def cxx_runtime(facts):
    """The C++ library that the compiler links, by its headers: libc++
    defines _LIBCPP_VERSION, libstdc++ __GLIBCXX__."""
    if macro(facts, "cstddef", "_LIBCPP_VERSION"):
        return "libc++"
    if macro(facts, "cstddef", "__GLIBCXX__"):
        return "libstdc++"
    return None


def carried(facts):
    """The components that a static program of this build carries, as the
    toolchain names them before it is linked."""
    runtime = cxx_runtime(facts)
    return [name for name, c in components.COMPONENTS.items()
            if facts["system"] in c["in"]
            and (name not in ("libstdc++", "libc++") or name == runtime)]


def headers(facts):
    """The headers outside the source tree that the compiler reads for
    the program."""
    out = compiler(facts, "-std=c++17", "-M",
                   os.path.join(facts["source_dir"], "main.cpp")) or ""
    # Make's form: a backslash before a line end continues the line, and
    # one before a space keeps it in the name.
    words = out.replace("\\\n", " ").replace("\\ ", "\0").split()
    found = []
    source = os.path.join(os.path.abspath(facts["source_dir"]), "")
    for word in words:
        path = word.replace("\0", " ")
        if os.path.isabs(path) and not path.startswith(source):
            found.append(path)
    return found


# ---------------------------------------------------------------------------
# What names a release.

def released_version(facts):
    """The version that a release of the source tree is named by, as
    tree.py says: VERSION for the commit that the tag vVERSION names,
    VERSION+gitDATE.COMMIT for any other."""
    try:
        return tree.release_version(facts["source_dir"], facts["version"])
    except script.Stop as e:
        raise Refused(str(e))


def predicted_machine(facts):
    """The machine of the program that this build will link, as configure
    sees it: CMake names the host's processor for a build with -m32."""
    processor = facts["processor"]
    if facts["system"] == "Windows":
        return "win32" if facts["pointer_size"] == 4 else "win64"
    if processor.lower() in ("x86_64", "amd64", "i386", "i486", "i586", "i686"):
        return "i686" if facts["pointer_size"] == 4 else "x86_64"
    return processor


def header_machine(program):
    """The machine that program is for, as its own header says; None for
    a header that names none that a download is named for."""
    with open(program, "rb") as f:
        head = f.read(4096)
    if head[:4] == b"\x7fELF" and len(head) >= 20:
        order = "little" if head[5] == 1 else "big"
        return ELF_MACHINES.get((int.from_bytes(head[18:20], order), head[4]))
    if head[:2] == b"MZ" and len(head) >= 0x40:
        at = int.from_bytes(head[0x3c:0x40], "little")
        if head[at:at + 4] == b"PE\0\0":
            return PE_MACHINES.get(int.from_bytes(head[at + 4:at + 6], "little"))
    return None


def download(facts, version, machine):
    """The name of the program's download, without its suffix."""
    if facts["system"] == "Windows":
        return f"{facts['project']}-{version}-{machine}"
    return f"{facts['project']}-{version}-{facts['system']}-{machine}"


def suffix(facts):
    return ".zip" if facts["system"] == "Windows" else ".tar.gz"


def dist_root(facts):
    return facts.get("dist") or facts["release_dir"] or \
        os.path.join(facts["build_dir"], "dist")


def folder(facts, version):
    """The one folder of a release's downloads: all of them, and nothing
    of another release."""
    return os.path.join(dist_root(facts), f"{facts['project']}-{version}")


# ---------------------------------------------------------------------------
# The rules.  Each raises Refused, with the one thing to do.

def rule_static(facts):
    if not facts["link_static"]:
        raise Refused("this build links the runtimes dynamically (LINK_STATIC "
                      "is off), and a release is static: configure with "
                      "-DLINK_STATIC=ON, as the release presets do.")


def rule_writable(facts):
    """The folder of the downloads can be made and written."""
    root = os.path.abspath(dist_root(facts))
    try:
        os.makedirs(root, exist_ok=True)
        fd, probe = tempfile.mkstemp(prefix=".probe.", dir=root)
        os.close(fd)
        os.remove(probe)
    except OSError as e:
        raise Refused(f"the downloads go into {root}, which you cannot write "
                      f"({e.strerror}): make the release as the user who owns "
                      "it, or set RELEASE_DIR to a folder that you can write.")


def rule_committed(facts):
    """Every file of the commit is on disk as the commit holds it."""
    try:
        tree.check(facts["source_dir"])
    except script.Stop as e:
        raise Refused(str(e))


def rule_signing_key(facts):
    """The signing key signs, in batch mode; said before anything is
    written."""
    key = facts["signing_key"]
    if not key:
        return
    probe = os.path.join(facts["build_dir"], "CMakeFiles", "signing-probe")
    shutil.rmtree(probe, ignore_errors=True)
    os.makedirs(probe)
    try:
        with contextlib.redirect_stderr(io.StringIO()):
            publish.write_all([(os.path.join(probe, "probe"),
                                lambda out: out.write(b"litera\n"))], False, key)
    except script.Stop as e:
        raise Refused(f"RELEASE_SIGNING_KEY is {key}, which cannot sign "
                      f"here:\n{e}\nName a key of the GnuPG keyring "
                      "(GNUPGHOME) that has not expired and signs without "
                      "asking for a passphrase (one that gpg-agent holds), or "
                      "empty RELEASE_SIGNING_KEY for an unsigned release.")
    finally:
        shutil.rmtree(probe, ignore_errors=True)


def rule_whole(recorded):
    """Every file of the record is a Debian package's, so that the bill
    can name it."""
    if not debian.there():
        raise Refused("there are no Debian package records here (no "
                      "dpkg-query), from which the bill of materials names "
                      "each library's package and version.  NOTICES is written "
                      "all the same; a release is made on Debian.")
    unowned = [f for f in debian.unowned(recorded)
               if not (recorded["libc_dir"] and
                       f.startswith(os.path.join(recorded["libc_dir"], "")))]
    if unowned:
        raise Refused("no Debian package holds\n  " + "\n  ".join(unowned) +
                      "\nwhose bytes would reach the downloads, so that their "
                      "bill could not name them.  Build the release with "
                      "Debian's packages of its compiler, binutils and Python "
                      "(Python3_EXECUTABLE=/usr/bin/python3), as the release "
                      "presets do.")


def rule_unchanged(recorded):
    """The packages are still at the versions that configure recorded."""
    changed = debian.changed(recorded)
    if changed:
        raise Refused("configure recorded these packages, which NOTICES and "
                      "the bill name, and they have changed since:\n  " +
                      "\n  ".join(changed) + "\nThe program may now be built "
                      "with other versions: configure and build again, so "
                      "that the release names what it is made with.")


def rule_owes_source(facts):
    if facts["system"] == "Linux" and facts["release_dir"] and \
            not facts["release_source"]:
        raise Refused("the Linux program's download owes the source of the C "
                      "library that it carries, which RELEASE_SOURCE makes "
                      "beside it: set it on, as the release-linux preset does.")


def rule_libc_source(facts, recorded):
    """The source archive of the C library is Debian's glibc-source of the
    version of the C library that the program links."""
    if recorded.get("libc_dir"):
        raise Refused("the Linux program is linked with the C library in "
                      f"LIBC_DIR, {recorded['libc_dir']}, whose source is its "
                      "builder's to offer, and a source release holds "
                      "Debian's: make it from a build without LIBC_DIR.")
    libc = debian.owner(recorded, "glibc")
    source = debian.owner(recorded, "glibc-source")
    if not libc:
        raise Refused("the version of the C library that the Linux program "
                      "links is unknown: no Debian package holds "
                      f"{recorded['roles'].get('glibc')}.  Build it with "
                      "Debian's libc6-dev.")
    if not source or source["version"] != libc["version"]:
        have = f"glibc-source {source['version']} is installed" if source \
            else "glibc-source is not installed"
        raise Refused(f"the Linux program links the GNU C Library of "
                      f"{libc['name']} {libc['version']}, but {have}.  Install "
                      "both at one version (apt-get install libc6-dev "
                      "glibc-source takes both to the newest), then configure "
                      "and build again.")


def news_lines(facts, key):
    """The "NAME VERSION" lines that the "Built with" section of the newest
    entry of NEWS gives the download whose name ends in key."""
    named, entries, section = [], 0, None
    with open(os.path.join(facts["source_dir"], "NEWS")) as f:
        for line in f:
            if line.startswith("* Noteworthy changes in release "):
                entries += 1
            elif line.startswith("** "):
                section = line.strip()
            m = re.fullmatch(rf"    {re.escape(key)}: (\S+ \S+)\n?", line)
            if entries == 1 and section == "** Built with" and m:
                named.append(m.group(1))
    return sorted(named)


def rule_as_news_says(facts, recorded, name, version, indent):
    """The published version is made with the packages that its NEWS entry
    names, and no others: once published, it never gets other bytes."""
    key = name[len(f"{facts['project']}-{version}-"):]
    built, named = debian.lines(recorded), news_lines(facts, key)
    if built == named:
        return
    block = "\n".join(f"{indent}{key}: {line}" for line in built)
    diff = "\n".join([f"  - {key}: {line}" for line in named if line not in built] +
                     [f"  + {key}: {line}" for line in built if line not in named])
    if tree.in_checkout(facts["source_dir"]):
        raise Refused(f"{version} is the published version, and the newest "
                      f"entry of NEWS does not name the Debian packages that "
                      f"this build of its {key} download is made with.  "
                      f"Cutting {version}, give the entry these lines under "
                      f"\"Built with\", in place of its {key} ones, commit, "
                      f"and move the tag there (git tag -f v{version}):\n\n"
                      f"{block}\n\nThey change these lines of NEWS:\n{diff}")
    raise Refused(f"{version} is the published version, made with the Debian "
                  f"packages that its entry in NEWS names, and this machine "
                  f"has others.  A published version is made again only with "
                  f"its own packages: install these at the versions that NEWS "
                  f"gives (-), in place of those here (+):\n{diff}")


# ---------------------------------------------------------------------------
# The build record, which configure writes.

def roles(facts, which):
    """{role: path} of the files that a build's bytes come from, as the
    toolchain names them: the libraries of the components which, the
    compiler and binutils, and the C library's source."""
    found = {"compiler": facts["cxx"], "ld": facts["linker"]}
    for name in which:
        file = components.COMPONENTS[name]["file"]
        if name == "glibc" and facts["libc_dir"]:
            found[name] = os.path.join(facts["libc_dir"], "libc.a")
        elif file == "libgcc":
            found[name] = compiler_file(facts, "-print-libgcc-file-name")
        else:
            found[name] = compiler_file(facts, f"-print-file-name={file}")
    for tool in ("cc1plus", "as"):
        found[tool] = compiler_file(facts, f"-print-prog-name={tool}")
    if facts["system"] == "Windows":
        found["rc"] = facts["rc"]
    else:
        found["strip"] = facts["strip"]
        if os.path.isdir(GLIBC_SOURCE):
            found["glibc-source"] = GLIBC_SOURCE
    return {role: path for role, path in found.items() if path}


def write_record(facts, version):
    recorded = debian.record(roles(facts, carried(facts)), headers(facts), True,
                             version, facts["libc_dir"])
    debian.write(facts["record"], recorded)
    return recorded


# ---------------------------------------------------------------------------
# NOTICES, from the link map.

def render(path, keys, values):
    """The template at path, with each @NAME@ its value and each part
    between "@if KEY..." and "@end" kept only where every KEY is one of
    keys, and every !KEY is not."""
    out, keep = [], [True]
    with open(path) as f:
        for line in f:
            m = re.fullmatch(r"@if ((?:!?[\w+-]+ ?)+)\n", line)
            if m:
                wanted = m.group(1).split()
                keep.append(keep[-1] and all(
                    (w[1:] not in keys) if w.startswith("!") else (w in keys)
                    for w in wanted))
            elif line == "@end\n":
                keep.pop()
            elif keep[-1]:
                out.append(re.sub(r"@([A-Z_]+)@", lambda v: values[v.group(1)],
                                  line))
    return "".join(out)


def wrapped(text):
    return textwrap.fill(text, 74, break_on_hyphens=False)


def notices_text(facts, recorded, linked):
    """NOTICES of the program whose linked inputs are linked, as
    components.linked_paths gives them."""
    pieces = {(os.path.basename(p), m) for p, m in linked}
    keys = components.keys(pieces)
    uncovered = sorted(f"{n}({m})" if m else n for n, m in pieces
                       if not components.lines_for(n, m))
    if uncovered:
        raise Refused(f"{facts['program']} carries\n  " + "\n  ".join(uncovered) +
                      "\nwhich no notice covers.  Look up their licences, and "
                      "name them in packaging/components.py and NOTICES.")
    holders = debian.owners(sorted({os.path.realpath(p) for p, _ in linked
                                    if os.path.isabs(p)}))
    installed = debian.packages(sorted({h for h in holders.values() if h}))

    def package(component):
        """ "NAME VERSION" of the package that holds the component's
        library as the program linked it; None where none does."""
        file = components.COMPONENTS[component]["file"]
        file = "libgcc.a" if file == "libgcc" else file
        for path, _ in linked:
            fields = installed.get(holders.get(os.path.realpath(path)) or "")
            if os.path.basename(path) == file and fields:
                return f"{fields['name']} {fields['version']}"
        return None

    values = {"RELEASE_VERSION": recorded["release_version"] if recorded
              else facts["version"]}
    if facts["cxx_id"] == "GNU":
        gcc = (compiler(facts, "-dumpfullversion") or "").strip()
    else:
        # A compiler that is not GCC uses the GCC installation whose libgcc
        # it links, named by its folder.
        gcc = os.path.basename(os.path.dirname(
            compiler_file(facts, "-print-libgcc-file-name")))
    gcc = gcc or "unknown"
    who = f"GCC {gcc}" if facts["system"] == "Linux" else \
        f"GCC for MinGW-w64, which reports itself as GCC {gcc}"
    gcc_packages = [p for p in (package("libstdc++"), package("libgcc")) if p]
    if gcc_packages:
        values["GCC_ORIGIN"] = wrapped(f"{who}, from Debian's packages") + \
            "\n\n" + "\n".join(f"    {p}" for p in gcc_packages)
    else:
        values["GCC_ORIGIN"] = wrapped(f"{who}, as the compiler reports "
                                       "itself; no Debian package records "
                                       "name its packages.")
    values["GCC_NOTICE"] = render(os.path.join(HERE, "NOTICES.gcc.in"), keys,
                                  values).rstrip("\n")
    if facts["system"] == "Windows":
        mingw = macro(facts, "_mingw.h", "__MINGW64_VERSION_STR") or "unknown"
        found = package("mingw-w64")
        values["MINGW_ORIGIN"] = wrapped(
            f"MinGW-w64 {mingw}, " + (f"from Debian's package {found}." if found
                                      else "as its headers report it; no "
                                      "Debian package records name its "
                                      "package."))
        template = "NOTICES.windows.in"
    else:
        glibc = macro(facts, "features.h", "__GLIBC__.__GLIBC_MINOR__") or "unknown"
        found = package("glibc")
        if facts["libc_dir"]:
            values["LIBC_ORIGIN"] = (
                "This build is linked with the C library and start files in\n"
                f"{facts['libc_dir']}\n(LIBC_DIR), not with Debian's.  That "
                "library is its builder's own, under\nits own licence, and its "
                "source is its builder's to offer.  If it is the\nGNU C "
                "Library, the notice below applies to it.")
            values["LIBC_SOURCE"] = (
                f"    and the source of the C library in {facts['libc_dir']},\n"
                "        which only this build's builder can offer.")
        elif found:
            version = found.split()[1]
            values["LIBC_ORIGIN"] = f"glibc {glibc}, from Debian's package {found}."
            values["LIBC_SOURCE"] = (
                f"    glibc-source-{version}.tar.gz\n"
                "        the complete source of the GNU C Library that the "
                "program was built\n        with: Debian's package "
                f"glibc-source {version}, which holds the\n        upstream "
                "source and Debian's changes to it.")
        else:
            values["LIBC_ORIGIN"] = wrapped(
                f"glibc {glibc}, as its headers report it; no Debian package "
                "records name its package.")
            values["LIBC_SOURCE"] = (
                f"    and the source of the GNU C Library {glibc} that the "
                "program was\n        built with, which whoever gives you "
                "the program is to offer: it\n        was not built from "
                "Debian's packages.")
        libcxx = macro(facts, "cstddef", "_LIBCPP_VERSION") or "unknown"
        found = package("libc++")
        values["LIBCXX_ORIGIN"] = wrapped(
            f"libc++ {libcxx}, as its headers number it (_LIBCPP_VERSION), " +
            (f"from Debian's package {found}." if found else
             "from no package that Debian's package records name."))
        template = "NOTICES.linux.in"
    return render(os.path.join(HERE, template), keys, values)


def linked(facts):
    """The inputs of the link, from the link map; refused if there is
    none."""
    try:
        with open(facts["link_map"], errors="replace") as f:
            found = components.linked_paths(f.read())
    except OSError as e:
        raise Refused(f"{facts['link_map']}: {e.strerror}: build the program "
                      "first.")
    if found is None:
        raise Refused(f"{facts['link_map']} holds no memory map: build the "
                      "program again.")
    return found


def read_record(facts):
    try:
        return debian.read(facts["record"])
    except (OSError, ValueError):
        return None


def notices(facts):
    try:
        text = notices_text(facts, read_record(facts), linked(facts))
    except Refused as e:
        sys.exit(f"No notices: {e.args[0]}")
    with open(facts["notices"], "w") as f:
        f.write(text)


# ---------------------------------------------------------------------------
# The checks of a build, and the releases.

def begin(facts, making=False):
    """(version, lock) of the release: a static build's record written
    first at configure, whatever the rules say after; with a folder for
    the downloads, that folder locked and cleared of the downloads of the
    names that the release makes, so that one that is refused for
    whatever reason leaves none of them, not even an earlier release's."""
    try:
        version, why = released_version(facts), None
    except Refused as e:
        version, why = None, e
    if facts["link_static"] and not making:
        write_record(facts, version or facts["version"])
    lock = None
    if version and (facts["release_dir"] or facts.get("dist") or making):
        rule_writable(facts)
        lock = Lock(dist_root(facts))
        remove(folder(facts, version), patterns(facts, version))
    rule_static(facts)
    if why:
        raise why
    return version, lock


def configured(facts, version, making=False, indent="    "):
    """Every rule that configure can apply, past the name: (name, record)
    of the release that this build makes."""
    if facts["release_dir"]:
        rule_committed(facts)
        rule_signing_key(facts)
    recorded = read_record(facts)
    if recorded is None:
        raise Refused(f"{facts['record']} is not there: configure again.")
    rule_whole(recorded)
    if not making:
        rule_owes_source(facts)
    if facts["release_source"]:
        rule_libc_source(facts, recorded)
    name = download(facts, version, predicted_machine(facts))
    if version == facts["version"]:
        rule_as_news_says(facts, recorded, name, version, indent)
    return name, recorded


def plan(facts):
    try:
        version, _ = begin(facts)
        # CMake indents each line of a message by two spaces more: the
        # lines for NEWS come out as NEWS has them.
        name, _ = configured(facts, version, indent="  ")
    except Refused as e:
        tests = "" if facts["release_dir"] else \
            "\nThe release tests are left out."
        print(f"{e}{tests}")
        return 1
    kind = f"{facts['project']} {version}, the published version: its " \
        f"commit is the one that the tag v{version} names" \
        if version == facts["version"] else \
        f"the snapshot {version}: its commit is not the one that a tag " \
        f"v{facts['version']} names"
    sign = f"signed by {facts['signing_key']}" if facts["signing_key"] else \
        "unsigned: RELEASE_SIGNING_KEY is empty"
    with_source = ", with the source archives" if facts["release_source"] else ""
    print(f"This release is {kind}; {name}{suffix(facts)}{with_source}, "
          f"{sign}, into {folder(facts, version)}.")
    return 0


class Lock:
    """DIST/.lock, held while a release writes to DIST: until the object
    is gone, or the end of a with block."""

    def __init__(self, root):
        os.makedirs(root, exist_ok=True)
        self.file = open(os.path.join(root, ".lock"), "a")
        try:
            fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            print(f"Another release is writing to {root}; waiting for it to end",
                  file=sys.stderr)
            deadline = time.monotonic() + LOCK_WAIT
            while True:
                try:
                    fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    break
                except BlockingIOError:
                    if time.monotonic() > deadline:
                        raise Refused(f"another release has been writing to "
                                      f"{root} for ten minutes: let it end, or "
                                      "stop it, and make the release again.")
                    time.sleep(0.2)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.file.close()


def remove(folder_path, patterns):
    """Remove from folder_path each download that patterns (regular
    expressions) match, its signature and checksum first: cut short, it
    leaves none of them without its file."""
    if not os.path.isdir(folder_path):
        return
    names = sorted(os.listdir(folder_path),
                   key=lambda n: not n.endswith((".asc", ".sha256")))
    for name in names:
        base = re.sub(r"\.(asc|sha256)$", "", name)
        if any(re.fullmatch(p, base) for p in patterns):
            os.remove(os.path.join(folder_path, name))


def source_archives(facts, recorded, out, version):
    """The source archives, both or neither, into out."""
    libc = debian.owner(recorded, "glibc")
    glibc = f"glibc-source-{libc['version']}"
    os.makedirs(out, exist_ok=True)
    try:
        archive.run((["--sign", facts["signing_key"]] if facts["signing_key"] else []) +
                    ["--sha256", "--commit", facts["source_dir"],
                     os.path.join(out, f"{facts['project']}-{version}.tar.gz"),
                     f"{facts['project']}-{version}",
                     os.path.join(out, f"{glibc}.tar.gz"), glibc,
                     facts.get("glibc_source", GLIBC_SOURCE)])
    except script.Stop as e:
        raise Refused(str(e))


def patterns(facts, version):
    """The names of the downloads that a release makes, as regular
    expressions: the program's, for whatever machine it is (but of its
    own system: a Windows release leaves the Linux downloads beside it
    alone), and with RELEASE_SOURCE the source archives."""
    system = r"win[^-]*" if facts["system"] == "Windows" else \
        re.escape(facts["system"]) + r"-[^/]+"
    found = [re.escape(f"{facts['project']}-{version}-") + system +
             "(" + re.escape(suffix(facts)) + r"|\.cdx\.json)"]
    if facts["release_source"]:
        found += source_patterns(facts, version)
    return found


def source_patterns(facts, version):
    return [re.escape(f"{facts['project']}-{version}.tar.gz"),
            r"glibc-source-.*\.tar\.gz"]


def make(facts):
    # The lock is held until make returns.
    version, lock = begin(facts, making=True)
    configured(facts, version, making=True)
    out = folder(facts, version)
    root = dist_root(facts)

    # What the build made, before anything is written: the program's own
    # header names its download, the link map what it carries.
    named = download(facts, version, rule_machine(facts))
    recorded = read_record(facts)
    rule_same_commit(recorded, version)
    rule_unchanged(recorded)
    inputs = linked(facts)
    rule_notices(facts, recorded, inputs)
    rule_carried(facts, recorded, inputs)

    # The program and its documents, as a user installs them, staged.
    stage = os.path.join(root, ".staging")
    shutil.rmtree(stage, ignore_errors=True)
    top = os.path.join(stage, named)
    strip = ["--strip"] if facts["system"] == "Linux" else []
    run = subprocess.run([facts["cmake"], "--install", facts["build_dir"],
                          "--prefix", top, *strip], capture_output=True,
                         text=True)
    if run.returncode != 0:
        raise Refused(f"the program does not install:\n{run.stdout}{run.stderr}")
    program = os.path.join(top, facts["bindir"], os.path.basename(facts["program"]))
    staged_bill = os.path.join(stage, f"{named}.cdx.json")
    sign = ["--sign", facts["signing_key"]] if facts["signing_key"] else []
    try:
        text = bill.text(bill.bill(
            facts["source_dir"], facts["link_map"], recorded, program,
            facts["project"], version, facts["description"]))
        for path in (os.path.join(top, facts["docdir"], "litera.cdx.json"),
                     staged_bill):
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        staged_archive = os.path.join(stage, f"{named}{suffix(facts)}")
        archive.run([facts["source_dir"], staged_archive, named, top])
        os.makedirs(out, exist_ok=True)
        publish.publish(sign + [out, staged_archive, staged_bill])
        # The source archives that the Linux program owes: without them,
        # its download is removed too.
        if facts["release_source"]:
            try:
                source_archives(facts, recorded, out, version)
            except BaseException:
                remove(out, patterns(facts, version))
                raise
    except script.Stop as e:
        raise Refused(str(e))
    finally:
        shutil.rmtree(stage, ignore_errors=True)
    print(f"The release is in {out}.", file=sys.stderr)


def rule_machine(facts):
    """The program's own header names a machine that a download is named
    for, which this returns."""
    machine = header_machine(facts["program"]) \
        if os.path.exists(facts["program"]) else None
    if not machine:
        raise Refused(f"{facts['program']} is not there, or its header names "
                      "no machine that a download is named for: build it "
                      "first, for one of " +
                      ", ".join(sorted(set(ELF_MACHINES.values()) |
                                       set(PE_MACHINES.values()))) + ".")
    return machine


def rule_same_commit(recorded, version):
    """The commit is the one that configure named the release by."""
    if recorded["release_version"] != version:
        raise Refused(f"configure named this release "
                      f"{recorded['release_version']}, and its commit is now "
                      f"{version}.  Configure and build again, so that the "
                      "release and its notices name its commit.")


def rule_notices(facts, recorded, inputs):
    """NOTICES covers every piece that the link map shows (notices_text
    refuses one that no notice covers), and is the one that the link map
    gives."""
    text = notices_text(facts, recorded, inputs)
    try:
        with open(facts["notices"]) as f:
            current = f.read() == text
    except OSError:
        current = False
    if not current:
        raise Refused(f"{facts['notices']} is not the one that the link map "
                      "gives: build again.")


def rule_carried(facts, recorded, inputs):
    """Every file that the program is linked from is of a package of the
    record (or of LIBC_DIR), and each component's library is the one that
    the record names: the bill names what was linked."""
    libc_dir = os.path.join(recorded["libc_dir"], "") if recorded["libc_dir"] \
        else None
    files = sorted({os.path.realpath(p) for p, _ in inputs
                    if os.path.isabs(p) and
                    not p.startswith(os.path.join(facts["build_dir"], ""))})
    files = [f for f in files if not (libc_dir and f.startswith(libc_dir))]
    holders = debian.owners(files)
    recorded_packages = set(recorded["packages"])
    stray = [f"{f} ({holders[f] or 'no package'})" for f in files
             if holders[f] not in recorded_packages]
    for component in components.licences({(os.path.basename(p), m)
                                          for p, m in inputs}):
        path = recorded["roles"].get(component) if component else None
        if component and path and not (libc_dir and component == "glibc") and \
                path not in {os.path.realpath(p) for p, _ in inputs}:
            stray.append(f"{component}, not from {path}, which configure "
                         "recorded")
    if stray:
        raise Refused("the program is linked from files that the build record "
                      "does not name:\n  " + "\n  ".join(stray) +
                      "\nso its bill and NOTICES would not name what it "
                      "carries.  Configure and build again; where that is "
                      "no help, the compiler links other files than it "
                      "names for the build's flags.")


def source(facts):
    if facts["system"] == "Windows":
        raise Refused("the source release goes with the Linux program, whose "
                      "C library's source it holds, and this build is "
                      "litera.exe's: make it from the Linux build, with the "
                      "target release-source.")
    facts["release_source"] = True
    version = released_version(facts)
    rule_writable(facts)
    with Lock(dist_root(facts)):
        out = folder(facts, version)
        remove(out, source_patterns(facts, version))
        record_path = os.path.join(facts["linux_build"], "record.json") \
            if facts["linux_build"] else facts["record"]
        try:
            recorded = debian.read(record_path)
        except (OSError, ValueError):
            raise Refused(f"{record_path} does not say which C library the "
                          "Linux program links: configure the Linux program's "
                          "build first (cmake --preset release-linux).")
        rule_libc_source(facts, recorded)
        rule_unchanged(recorded)
        rule_committed(facts)
        source_archives(facts, recorded, out, version)
    print(f"The source release is in {out}.", file=sys.stderr)


def arguments(args):
    """(command, facts) of the command line, as the head says."""
    if len(args) < 2 or args[0] not in ("plan", "notices", "make", "source"):
        script.usage(__doc__)
    command, facts, rest = args[0], load(args[1]), args[2:]
    while rest:
        option = rest.pop(0)
        if option == "--no-source":
            facts["release_source"] = False
        elif option in ("--dist", "--sign", "--set", "--glibc-source") and rest:
            value = rest.pop(0)
            if option == "--dist":
                facts["dist"] = value
            elif option == "--sign":
                facts["signing_key"] = value
            elif option == "--glibc-source":
                facts["glibc_source"] = value
            else:
                key, sep, value = value.partition("=")
                if not sep or key not in facts:
                    script.usage(__doc__)
                if isinstance(facts[key], bool):
                    value = value.lower() in ("1", "on", "true", "yes")
                elif isinstance(facts[key], int):
                    value = int(value)
                facts[key] = value
        else:
            script.usage(__doc__)
    return command, facts


def main(args):
    command, facts = arguments(args)
    try:
        if command == "plan":
            sys.exit(plan(facts))
        elif command == "notices":
            notices(facts)
        elif command == "make":
            make(facts)
        else:
            source(facts)
    except Refused as e:
        sys.exit(str(e))


if __name__ == "__main__":
    script.run(main, "no download written")
