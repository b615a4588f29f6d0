"""Every rule of the release, in the one table RULES below, in the order in which they apply.

Each rule is a function of the build's facts (facts.py) and of the survey of what was built
(survey.py), which returns, or refuses with its one message, "No release: WHY: FIX"; it
changes nothing, the facts, the survey and the disk alike.  A rule that holds the published
version holds a release build of it (RELEASE_DIR), its maintainer's from the checkout and a
user's rebuild from the source archive; a build that is no release build is held by none of
them, so that its tests pass at the tagged commit as at any other.
"""

import dataclasses
import os
import shlex

import components
import survey

# What brings a static library that a compiler does not find.
STATIC = {"libc.a": "libc6-dev (Fedora: glibc-static)",
          "libstdc++.a": "libstdc++-12-dev (Fedora: libstdc++-static)",
          "libc++.a": "libc++-dev and libc++abi-dev (Fedora: libcxx-static)"}

@dataclasses.dataclass
class Refused(Exception):
    """Why the build makes no release, and what to do."""
    why: str
    fix: str = ""

    def __str__(self):
        return f"No release: {self.why}" + (f": {self.fix}" if self.fix else "")

def listed(paths, few=3):
    """paths, for a message: each of a few, or the first few, how many more and how many."""
    paths = list(paths)
    return ", ".join(paths) if len(paths) <= few + 1 else \
        f"{', '.join(paths[:few])} and {len(paths) - few} more ({len(paths)} in all)"

def static(f, s):
    if not f.link_static:
        raise Refused("LINK_STATIC is off, and a release is a static program",
                      "configure with -DLINK_STATIC=ON, as the release presets do.")

def static_libraries(f, s):
    missing = [m for m in f.static_missing.split(";") if m]
    if missing:
        raise Refused(f"{f.cxx} finds no {' and no '.join(missing)}, which a static program is "
                      f"linked with", f"install {', and '.join(map(STATIC.get, missing))}.")

def named(f, s):
    source = os.path.abspath(f.source_dir)
    if s.unreadable:
        raise Refused(f"git cannot read the checkout {source} ({s.unreadable})", "make the "
                      "release as the checkout's owner, or let git read it (git config "
                      f"--global --add safe.directory {source}).")
    if not s.commit:
        raise Refused(f"{source} is neither a git checkout nor a tree unpacked from litera's "
                      "source archive (it has no .git and no COMMIT, as a tree that git archive "
                      "exports), so no commit names a release of it", "make the release from a "
                      "git clone, or from the source archive litera-VERSION.tar.gz unpacked.")
    if not s.commit.name:
        raise Refused(f"{source} is a shallow clone that holds no tag v{f.version}, so it cannot "
                      "tell whether its commit comes after that tag or before it, which names "
                      "the release", "fetch the rest of its history and its tags (git fetch "
                      "--unshallow --tags), or clone it whole.")

def news_entry(f, s):
    if s.news.version != f.version:
        raise Refused((f"the newest entry of NEWS is of {s.news.version}" if s.news.version
                       else "NEWS has no entry") + f", and project() gives {f.version}",
                      f"give NEWS an entry of {f.version} first.")

def news_dated(f, s):
    if s.published and f.release_build and not (s.news.date and s.news.stable):
        raise Refused(f"{s.name} is the published version, and its entry in NEWS is not dated and "
                      "marked stable", "cut it as HACKING says: give the entry its date and "
                      f"[stable], YYYY-MM-DD, in the commit that the tag v{s.name} names.")

def timed(f, s):
    if s.bad_time:
        raise Refused(s.bad_time)

def own_time(f, s):
    if s.published and f.release_build and s.time != s.commit_time:
        raise Refused(f"{s.name} is the published version, whose downloads have its commit's "
                      f"time, and SOURCE_DATE_EPOCH={s.epoch} gives "
                      "another", "unset SOURCE_DATE_EPOCH, or set it to the commit's time "
                      f"({s.commit.time}).")

def writable(f, s):
    if s.unwritable:
        raise Refused(f"the downloads go into {os.path.abspath(f.dist)}, and {s.unwritable} "
                      "cannot be written", "make the release as the user who owns it, or set "
                      "RELEASE_DIR to one you can write.")

def one_commit(f, s):
    if s.held and s.made != s.commit.id:
        raise Refused(f"{s.names.folder} holds the downloads of {s.made or 'an unknown commit'}, "
                      f"and this release is of {s.commit.id}", "a folder holds one commit's "
                      f"downloads: remove them (rm -r {shlex.quote(s.names.folder)} "
                      f"{shlex.quote(s.names.marker)}), and make each again from this commit.")

def committed(f, s):
    if f.release_build and s.hidden:
        raise Refused(f"these files differ from the last commit, and git is told not to see it: "
                      f"{listed(p for p, _ in s.hidden)}", "let git see them (" +
                      "; ".join(f"git update-index --no-{how} {shlex.quote(p)}"
                                for p, how in s.hidden[:3]) + "), then commit them, or put "
                      "them aside (git stash).")
    if f.release_build and s.changed:
        raise Refused(f"these files differ from {'the last commit' if s.checkout else 'COMMIT'}: "
                      f"{listed(s.changed)}", "a release is made from a commit's files as "
                      "they were: " + ("commit them, or put them aside (git stash)." if s.checkout
                                       else "unpack the source archive again, into a folder of "
                                       "its own."))
    if f.release_build and s.converted:
        raise Refused(f"these files differ from the last commit only by their line ends, CR LF "
                      f"as git converted them (core.autocrlf, or an eol attribute): "
                      f"{listed(s.converted)}", "a release is made from the commit's own "
                      "bytes: make it from a clone without that (git clone -c "
                      "core.autocrlf=false).")
    if f.release_build and s.strays:
        raise Refused(f"these files in packaging/, which the release reads, are not the "
                      f"{'commit' if s.checkout else 'COMMIT'}'s: {listed(s.strays)}", "remove "
                      "them" + (", or commit them." if s.checkout else "."))

def whole(f, s):
    # An unpacked tree's source archive is made of the files on disk, which must be COMMIT's;
    # a checkout's is made of the commit itself.
    if f.release_source and not s.checkout and s.changed:
        raise Refused(f"these files differ from COMMIT, and the source archive would hold them: "
                      f"{listed(s.changed)}", "unpack the source archive again, into a folder "
                      "of its own.")

def owes_source(f, s):
    if f.system == "Linux" and f.release_build and not f.release_source:
        raise Refused("the Linux program's download owes the source of the C library that it "
                      "carries, which RELEASE_SOURCE makes beside it",
                      "set RELEASE_SOURCE on, as the release-linux preset does.")

def own_libc(f, s):
    if f.libc_dir and f.release_source:
        raise Refused(f"the program is linked with the C library in LIBC_DIR, {f.libc_dir}, "
                      "whose source is its builder's to offer, and the source archives hold "
                      "Debian's", "make them in a build without LIBC_DIR.")

def records(f, s):
    if not s.records:
        raise Refused("there are no Debian package records here, from which the bill of "
                      "materials names each library's package and version",
                      "make the release on Debian; NOTICES is written all the same.")

def python(f, s):
    if not s.python_owner:
        raise Refused(f"the Python that writes the release's archives, {s.python}, is no Debian "
                      "package's", "configure with -DPython3_EXECUTABLE=/usr/bin/python3, as "
                      "the release presets do.")

def snapshot_unsigned(f, s):
    if f.signing_key and not s.published:
        raise Refused(f"RELEASE_SIGNING_KEY is {f.signing_key}, and {s.name} is a snapshot, which "
                      "is never signed: only the published version is, by the key that its entry "
                      "in NEWS names, where a user can compare it", "empty RELEASE_SIGNING_KEY, "
                      "or cut the version as HACKING says.")

def signs(f, s):
    if s.cannot_sign:
        raise Refused(f"RELEASE_SIGNING_KEY is {f.signing_key}, which cannot sign here: "
                      f"{s.cannot_sign}", "name a key of the GnuPG keyring (GNUPGHOME) that has "
                      "not expired and signs without asking for a passphrase (gpg-agent holding "
                      "it), or empty RELEASE_SIGNING_KEY.")

def fingerprint(f, s):
    # The published version is signed, from a checkout, by the key that its entry in NEWS names,
    # or by none if it names none.  A rebuild from the source archive signs nothing: the
    # checksums published beside the signatures check what it makes.
    if s.published and f.release_build and s.checkout and [s.signer] != s.news.fingerprints \
            and (s.signer or s.news.fingerprints):
        raise Refused(f"{s.name} is the published version, made here from a checkout, " +
                      (f"signed by {s.signer}" if s.signer else "unsigned") + ", and its entry in "
                      "NEWS names " + (", ".join(s.news.fingerprints) or "no key") + " (a rebuild "
                      "from the source archive is not held to it, as it signs nothing)",
                      f"name {s.signer} there before the downloads are made, or sign with the key "
                      "that it names." if s.signer else "sign it with the key that it names "
                      "(RELEASE_SIGNING_KEY).")

def machine(f, s):
    if not s.machine:
        raise Refused(f"{f.program} is not there, or its header names no machine that a download "
                      "is named for", "build it, for " + ", ".join(sorted(
                          {*survey.ELF_MACHINES.values(), *survey.PE_MACHINES.values()})) + ".")

def covered(f, s):
    if s.map_error:
        raise Refused(s.map_error, s.map_fix)
    uncovered = sorted(f"{os.path.basename(p)}({m})" if m else os.path.basename(p)
                       for p, m in s.pieces if not components.lines_for(p, m))
    if uncovered:
        raise Refused(f"{f.program} carries {', '.join(uncovered)}, which no notice covers",
                      "name their licences in packaging/components.py and packaging/notices/.")

def owned(f, s):
    unowned = s.record.unowned("carried", "made")
    if unowned:
        raise Refused(f"no Debian package holds {listed(unowned)}, whose bytes would reach the "
                      "downloads, so that their bill could not name them",
                      "build with Debian's compiler, binutils and libraries, as the presets do.")

def headers_listed(f, s):
    if s.unlisted:
        raise Refused(f"no record of the compiler's lists the headers that it read for "
                      f"{listed(s.unlisted)}, whose packages the bill names", "build with a "
                      "generator that keeps those lists, Unix Makefiles or Ninja, and again from "
                      f"the start (cmake --build {f.build_dir} --clean-first).")

def unchanged(f, s):
    if s.changed_since_link:
        raise Refused(f"{', '.join(s.changed_since_link)} changed after {f.program} was linked",
                      f"build it again (cmake --build {f.build_dir} --clean-first).")

def notices_current(f, s):
    if s.built_notices != components.notices_text(f, s):
        raise Refused(f"{os.path.join(f.build_dir, 'NOTICES')} is not the one that the link map "
                      "and the package records give now", f"build again (cmake --build "
                      f"{f.build_dir}).")

def libc_source(f, s):
    libc, source = s.names.libc, s.glibc_source
    if f.release_source and (not libc or not source or source.version != libc.version):
        raise Refused("the Linux program is linked with the GNU C Library of " +
                      (f"{libc.name} {libc.version}" if libc else "no package that records "
                       "name") + ", and " + (f"glibc-source {source.version} is installed"
                                             if source else "glibc-source is not installed"),
                      "install both at one version (apt-get install libc6-dev glibc-source "
                      "takes both to the newest), then build again.")
    if f.release_source and (s.glibc_missing or not s.glibc_tree):
        raise Refused(f"glibc-source {source.version} is installed, and " +
                      (f"these of its files are not there: {listed(s.glibc_missing)}"
                       if s.glibc_missing else "it holds no source beside its documentation") +
                      ", from which the C library's source archive is made",
                      "install it again (apt-get install --reinstall glibc-source).")

def as_news_says(f, s):
    if not (s.published and f.release_build):
        return
    key = s.names.key
    built = dict(n.split(" ") for n in s.record.lines("carried", "made"))
    named = dict(n.split(" ") for k, n in s.news.lines if k == key)
    changes = "".join(f"\n  {n} {named.get(n, '(none)')}, and here {built.get(n, 'none')}"
                      for n in sorted({*built, *named}) if built.get(n) != named.get(n))
    if changes and not s.checkout:
        raise Refused(f"{s.name} is the published version, whose {key} download is made from the "
                      "Debian packages that its entry in NEWS names, and this machine has others "
                      "of them.  A published version is made again only from its own: install "
                      "these at the version that NEWS gives (the README says how, where Debian "
                      f"has moved past them):{changes}")
    if changes:
        raise Refused(f"{s.name} is the published version, and the newest entry of NEWS does not "
                      f"name the Debian packages that its {key} download is made from.  If "
                      f"v{s.name} is published already, its bytes never change: cut a new "
                      "version, whose entry says what it fixes.  If you are cutting it, give the "
                      f"entry, under \"Built with\", the lines that cmake --build {f.build_dir} "
                      f"--target built-with prints, in place of its {key} ones, commit, and move "
                      f"the tag there (git tag -f v{s.name}).  These differ:{changes}")

# Every rule of the release, in the order in which they apply, and the commands that apply
# it: plan, at configure, its head, which needs no build; make all but one; notices, source and
# built-with what they need.  What can fail while the downloads are written (the install, gpg,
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
    (records, "plan make source built-with"),  # there are Debian package records
    (python, "plan make built-with"),       # the Python that writes the archives is Debian's
    (snapshot_unsigned, "plan make source"),  # only the published version is signed
    (signs, "plan make source"),            # the signing key signs, in batch mode
    (fingerprint, "plan make source"),      # the published version's NEWS names its key
    (machine, "make source built-with"),    # the program's header names its download's machine
    (covered, "make notices source built-with"),  # a notice covers each piece of the link map
    (owned, "make built-with"),             # a Debian package holds each file of the record
    (headers_listed, "make built-with"),    # the compiler's record lists the headers it read
    (unchanged, "make source built-with"),  # no file that made the program changed since
    (notices_current, "make"),              # NOTICES is the one that the link map gives now
    (libc_source, "make source built-with"),  # glibc-source is the linked C library's, whole
    (as_news_says, "make"),                 # the published version has NEWS's packages alone
]
def apply(f, s, command):
    """Each rule of command, in order: the first that refuses raises Refused."""
    for rule, commands in RULES:
        if command in commands.split():
            rule(f, s)
