#!/usr/bin/env python3
"""litera's release, which learns, then judges, then writes:

    release.py plan|notices|make|source|built-with FACTS [KEY=VALUE...]

FACTS is the build's release-facts.json (at configure, the JSON itself).  KEY=VALUE gives a
fact another value, as a test does (facts.py).  The release surveys what was built, once
(survey.py).  It applies the rules of its command, the table RULES of rules.py, and only then
writes.  The commands:
- plan, at configure, surveys what needs no build, and writes nothing.  It says in one line
  what the release will be, or why there is none, and exits 0 or 1;
- notices writes NOTICES, where its text changes, once the program is linked;
- make, the target release, writes the downloads into DIST/litera-NAME/: the program's archive
  and its bill, and with RELEASE_SOURCE the source archives that the Linux program owes.
  Beside them it writes the record of what built them (buildinfo.py);
- source writes the source archives alone;
- built-with writes nothing.  It prints the lines of NEWS's "Built with" that the program's
  download is made with.
NAME is the commit's (tree.py).  A refusal is one message, "No release: ...", before anything
is written; notices says "No notices: ...", and a plan of a build that is no release build
"The release tests are left out: ...", as its tests skip.  A usage error exits 2.  A release holds DIST/.lock while it writes.
DIST/.litera-NAME.commit records the commit of the folder's downloads.
"""

import contextlib
import dataclasses
import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bill  # noqa: E402
import buildinfo  # noqa: E402
import components  # noqa: E402
import downloads  # noqa: E402
import facts  # noqa: E402
import rules  # noqa: E402
import survey  # noqa: E402

class Failed(Exception):
    """What stopped a release while it wrote, which leaves the folder as it was."""

    def __str__(self):
        return f"release.py: {self.args[0]}"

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

def source_outputs(f, s):
    """(name, write) of the source archives."""
    n = s.names
    # The C library's source is its package's files, dated by the package, so that one version
    # of it is one archive.
    glibc = s.record.roles["glibc-source"]
    return [(n.source, downloads.writer(n.source, n.source_top,
                                        downloads.commit_items(f.source_dir, s.commit), s.time)),
            (n.libc_source, downloads.writer(n.libc_source, n.libc_top,
                                             downloads.files_items(s.glibc_tree, glibc),
                                             downloads.files_time(glibc)))]

def publish_all(f, s, outputs, record=None):
    """Each download of outputs into the release's folder, the record of what made them, and
    then the folder's commit; under the lock, where another release may have written since the
    rules were applied, and so one_commit is applied again to the folder as it is now."""
    n = s.names
    rules.one_commit(f, dataclasses.replace(s, **survey.folder_state(n.folder, n.marker)))
    downloads.folder(n.folder, own=True)
    try:
        downloads.write_all(n.folder, outputs, f.signing_key,
                            lambda said: print(f"release.py: {said}", file=sys.stderr),
                            (n.marker, f"{s.commit.id}\n".encode()), record)
    except downloads.CannotSign as e:
        raise Failed(f"RELEASE_SIGNING_KEY is {f.signing_key}, which did not sign: {e}")

def make(f, s):
    n = s.names
    with locked(f.dist), tempfile.TemporaryDirectory(dir=f.dist, prefix=".staging.") as stage:
        top = os.path.join(stage, n.download)
        # Where the install goes, and what it puts there, is the release's alone.
        run = subprocess.run([f.cmake, "--install", f.build_dir, "--prefix", top] +
                             ["--strip"] * (f.system == "Linux"), capture_output=True, text=True,
                             env={k: v for k, v in os.environ.items()
                                  if k not in ("DESTDIR", "CMAKE_INSTALL_MODE")})
        if run.returncode != 0:
            raise Failed(f"the program does not install:\n{run.stdout}{run.stderr}")
        # The program, and NOTICES, beside which the bill goes, where the install put them.
        put = {name: root for root, _, names in os.walk(top) for name in names}
        with open(os.path.join(put[os.path.basename(f.program)], os.path.basename(f.program)),
                  "rb") as p:
            program = p.read()
        s.record.write(os.path.join(f.build_dir, "record.json"))
        sources = {None: n.source, "glibc": n.libc_source} if f.release_source else {}
        text = json.dumps(bill.bill(s.record, s.pieces, program, f.project, s.name,
                                    f.description, s.time, sources), indent=2) + "\n"
        docs = next(root for name, root in put.items() if name.startswith("NOTICES"))
        with open(os.path.join(docs, n.bill_inside), "w") as out:
            out.write(text)
        publish_all(f, s, [(n.archive, downloads.writer(
                                n.archive, n.download, downloads.tree_items(top), s.time)),
                           (n.bill, lambda out: out.write(text.encode()))] +
                    (source_outputs(f, s) if f.release_source else []),
                    (n.buildinfo, lambda checksums: buildinfo.text(
                        s.record, s.architecture, f.project, s.name, n.download, checksums,
                        f.generator, f.cxx_flags, s.epoch)))
    if s.published and not s.checkout:
        print(f"What built them is in {n.buildinfo}, beside them; where the published one "
              "differs, in packages whose files reach no byte, the checksums decide.",
              file=sys.stderr)
    print(f"The release is in {n.folder}.", file=sys.stderr)

def source(f, s):
    with locked(f.dist):
        publish_all(f, s, source_outputs(f, s))
    print(f"The source release is in {s.names.folder}.", file=sys.stderr)

def plan(f, s):
    what = f"the published version, whose commit the tag v{f.version} names" if s.published \
        else f"a snapshot, of a commit {s.commit.relation} the tag v{f.version}"
    signer = s.signer and f", signed by the key {s.signer}" + \
        (f", with its subkey {s.signing_subkey}" if s.signing_subkey else "")
    print(f"This release is {f.project} {s.name}, {what}: the {f.system} program's download "
          "and its bill" + ", and the source archives" * f.release_source +
          (signer or ", unsigned") + f", into {os.path.abspath(s.names.folder)}.")

def built_with(f, s):
    print("".join(f"    {s.names.key}: {line}\n" for line in s.record.lines("carried", "made")),
          end="")

def notices(f, s):
    text = components.notices_text(f, s)
    if s.built_notices != text:
        with open(os.path.join(f.build_dir, "NOTICES"), "w") as out:
            out.write(text)

def usage(why=None):
    sys.stderr.write(f"release.py: {why}\n" * bool(why) + "usage: release.py "
                     f"{'|'.join(COMMANDS)} FACTS [KEY=VALUE...]\n")
    sys.exit(2)

# The commands, as the usage gives them: what each surveys, after the link or not, and what it
# writes.  Each command of a rule in rules.RULES is one of them.
COMMANDS = {"plan": (False, plan), "notices": (True, notices), "make": (True, make),
            "source": (True, source), "built-with": (True, built_with)}
if any(set(commands.split()) - set(COMMANDS) for _, commands in rules.RULES):
    raise SystemExit("release.py: RULES names a command that is none of " + ", ".join(COMMANDS))

def main(command, text, overrides):
    try:
        f = facts.load(text, overrides)
    except facts.Unknown as e:
        usage(e)
    if command == "source":
        f = dataclasses.replace(f, release_source=True)
    built, write = COMMANDS[command]
    s = survey.survey(f, built, machine=command != "notices")
    try:
        rules.apply(f, s, command)
    except rules.Refused as e:
        if command == "plan":
            print(str(e) if f.release_build else f"The release tests are left out: {e.why}.")
            return 1
        if command == "notices":
            sys.exit(f"No notices: {e.why}: {e.fix}")
        raise
    return write(f, s)

if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] not in COMMANDS:
        usage()
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, signal.default_int_handler)
    try:
        sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
    except (rules.Refused, Failed) as e:
        sys.exit(str(e))
    except OSError as e:
        sys.exit(f"release.py: {e.filename + ': ' if e.filename else ''}{e.strerror or e}")
    except KeyboardInterrupt:
        sys.exit("release.py: interrupted; each download is whole, as it was or as this "
                 "release made it")
