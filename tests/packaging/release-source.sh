#!/bin/bash
# The source release, release.py source, on a small checkout of its own.
# A small tree stands in place of Debian's /usr/src/glibc.  The build is
# the test's own too, made without a compiler.  Its link map names a C
# library that package records of the test's own hold.  The release:
# - writes both archives and their checksums, with no time in the gzip
#   header;
# - holds in litera's archive the commit's files and COMMIT, which
#   sha256sum -c checks, at the last commit's time;
# - holds in the C library's archive its tree, at the time that its
#   package gave its files, so that a later commit makes the same bytes
#   of it;
# - writes the same bytes again from the tree unpacked from its own
#   archive;
# - writes the same bytes whatever the builder's git settings
#   (core.autocrlf, export-ignore);
# - interrupted at any time, by SIGINT or SIGTERM, leaves the earlier
#   release whole, or its own with the record of its commit.  So it does
#   also while it moves the downloads into place, each move slowed by
#   strace, where it can trace.  It never leaves a file half made, nor a
#   checksum or a signature without its file;
# - does the same where a write fails, and names the file;
# - run twice at once on one commit, succeeds both times and leaves both
#   whole;
# - run at once on two commits of one name, refuses the second once the
#   first has written, and leaves the first's whole.
# What it refuses is the table of tests/packaging/refusals.sh.
# Skipped (77) without git or dpkg-query.
#
# usage: release-source PYTHON RELEASE_PY FACTS
#
# FACTS is this build's, of which the checkout, the build and the records are the test's own.

set -u
# A shell that starts with SIGINT ignored, as a background job of one without job control does,
# passes that on to the release, which Ctrl-C would then never reach: the test runs again with
# SIGINT as it is by default.
case $(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$$/status" 2>/dev/null) in
*[2367abef]) [ -n "${default_int_-}" ] || default_int_=1 exec env --default-signal=INT bash "$0" "$@" ;;
esac
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
own_git_
command -v dpkg-query >/dev/null ||
	skip_ 'no dpkg-query, which asks the package records of the source release'
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
fixture_ "$tmp"

{ mkdir -p "$tmp/repo/bin" "$tmp/glibc/debian" "$tmp/big" "$tmp/lib" &&
	printf 'a\n' >"$tmp/repo/a.txt" && printf '#!/bin/sh\n' >"$tmp/repo/bin/x" &&
	chmod 755 "$tmp/repo/bin/x" && printf 'build/\n' >"$tmp/repo/.gitignore" &&
	printf '* Noteworthy changes in release 9.9 (2099-01-01) [stable]\n' >"$tmp/repo/NEWS" &&
	git init -q "$tmp/repo" && git -C "$tmp/repo" add -A &&
	GIT_COMMITTER_DATE='@1600000001 +0000' GIT_AUTHOR_DATE='@1600000001 +0000' \
		git -C "$tmp/repo" commit -q -m one && git -C "$tmp/repo" tag v9.9 &&
	printf 'libc\n' >"$tmp/glibc/glibc-1.0.tar.xz" && printf 'rules\n' >"$tmp/glibc/debian/rules" &&
	touch -d @1500000001 "$tmp/glibc/glibc-1.0.tar.xz" "$tmp/glibc/debian/rules" &&
	head -c 64M /dev/urandom >"$tmp/big/random" && : >"$tmp/lib/libc.a"; } ||
	framework_failure_ 'cannot make the checkout and the trees'
fake_build_ "$tmp/build" elf64-x86-64 "$tmp/lib/libc.a(printf.o)"
# The C library and its source, installed at one version, as the package records say: the
# source a small tree, or, in the records big, a large one.
fake_records_ "$tmp/records" "libc6-dev:amd64=1.0-1=$tmp/lib/libc.a" \
	"glibc-source:all=1.0-1=$tmp/glibc/glibc-1.0.tar.xz=$tmp/glibc/debian/rules"
fake_records_ "$tmp/big-records" "libc6-dev:amd64=1.0-1=$tmp/lib/libc.a" \
	"glibc-source:all=1.0-1=$tmp/big/random"

# release SOURCE DIST [RECORDS] [LOG]: the source release of SOURCE, the published version 9.9,
# into DIST/litera-9.9, with the package records in $tmp/RECORDS, $tmp/records unless given;
# its output in LOG, $tmp/log unless given.
release() {
	DPKG_ADMINDIR=$tmp/${3:-records} release_py_ source source_dir="$1" dist="$2" \
		>"${4:-$tmp/log}" 2>&1
}
downloads='glibc-source-1.0-1.tar.gz glibc-source-1.0-1.tar.gz.sha256 litera-9.9.tar.gz litera-9.9.tar.gz.sha256'
# Those, and the earlier signature of litera's archive, which is the same bytes again.
signed='glibc-source-1.0-1.tar.gz glibc-source-1.0-1.tar.gz.sha256 litera-9.9.tar.gz litera-9.9.tar.gz.asc litera-9.9.tar.gz.sha256'
# left DIST: what DIST/litera-9.9 holds.
left() {
	local f out=
	for f in "$1"/litera-9.9/* "$1"/litera-9.9/.[!.]*; do
		[ -e "$f" ] && out="$out ${f##*/}"
	done
	echo "${out# }"
}
seed() {
	mkdir -p "$tmp/dist/litera-9.9" && cp "$tmp/good/litera-9.9/"* "$tmp/dist/litera-9.9/" &&
		cp "$tmp/good/.litera-9.9.commit" "$tmp/dist/"
}

release "$tmp/repo" "$tmp/good" || logged_failure_ "$tmp/log" 'the source release failed'
[ "$(left "$tmp/good")" = "$downloads" ] ||
	logged_failure_ "$tmp/log" "the release wrote '$(left "$tmp/good")', expected '$downloads'"
(cd "$tmp/good/litera-9.9" && sha256sum --quiet -c litera-9.9.tar.gz.sha256 glibc-source-1.0-1.tar.gz.sha256) ||
	logged_failure_ "$tmp/log" 'the checksums do not check'
got=$("$python" - "$tmp/good" <<'EOF'
import sys, tarfile
for name in ("litera-9.9.tar.gz", "glibc-source-1.0-1.tar.gz"):
    path = f"{sys.argv[1]}/litera-9.9/{name}"
    with open(path, "rb") as f:
        if f.read(8)[3:8] != bytes(5):
            print(f"{name}: a gzip header with a name or a time")
    with tarfile.open(path) as t:
        for i in t:
            data = t.extractfile(i).read() if i.isfile() else b""
            first = data.partition(b"\n")[0]
            print(f"{i.mtime} {i.mode:o} {i.name} {first!r}")
EOF
)
commit=$(git -C "$tmp/repo" rev-parse HEAD)
want="1600000000 755 litera-9.9 b''
1600000000 644 litera-9.9/.gitignore b'build/'
1600000000 644 litera-9.9/COMMIT b'# commit $commit'
1600000000 644 litera-9.9/NEWS b'* Noteworthy changes in release 9.9 (2099-01-01) [stable]'
1600000000 644 litera-9.9/a.txt b'a'
1600000000 755 litera-9.9/bin b''
1600000000 755 litera-9.9/bin/x b'#!/bin/sh'
1500000000 755 glibc-source-1.0-1 b''
1500000000 755 glibc-source-1.0-1/debian b''
1500000000 644 glibc-source-1.0-1/debian/rules b'rules'
1500000000 644 glibc-source-1.0-1/glibc-1.0.tar.xz b'libc'"
[ "$got" = "$want" ] || logged_failure_ "$tmp/log" "the archives hold
$got
expected
$want"
# Its COMMIT checks the files as the tool that a user has reads it.
{ mkdir "$tmp/checked" && tar -xzf "$tmp/good/litera-9.9/litera-9.9.tar.gz" -C "$tmp/checked"; } ||
	framework_failure_ 'cannot unpack the source archive'
(cd "$tmp/checked/litera-9.9" && sha256sum --strict --quiet -c COMMIT) ||
	logged_failure_ "$tmp/log" 'sha256sum -c COMMIT does not check the unpacked source'

# From its own archive, unpacked, with a build tree in it.
{ mkdir "$tmp/unpacked" && tar -xzf "$tmp/good/litera-9.9/litera-9.9.tar.gz" -C "$tmp/unpacked" &&
	mkdir "$tmp/unpacked/litera-9.9/build" && echo x >"$tmp/unpacked/litera-9.9/build/x"; } ||
	framework_failure_ 'cannot unpack the source archive'
if release "$tmp/unpacked/litera-9.9" "$tmp/again"; then
	for f in litera-9.9.tar.gz glibc-source-1.0-1.tar.gz; do
		cmp -s "$tmp/good/litera-9.9/$f" "$tmp/again/litera-9.9/$f" ||
			logged_failure_ "$tmp/log" "$f from the unpacked archive differs"
	done
else
	logged_failure_ "$tmp/log" 'no source release from the unpacked archive'
fi

# The builder's git settings change nothing: the commit's bytes, whole.
{ git -C "$tmp/repo" config core.autocrlf true &&
	printf 'a.txt export-ignore\n* eol=crlf\n' >"$tmp/repo/.git/info/attributes"; } ||
	framework_failure_ 'cannot set git attributes'
if release "$tmp/repo" "$tmp/settings"; then
	cmp -s "$tmp/good/litera-9.9/litera-9.9.tar.gz" "$tmp/settings/litera-9.9/litera-9.9.tar.gz" ||
		logged_failure_ "$tmp/log" "with core.autocrlf and export-ignore, the source archive differs"
else
	logged_failure_ "$tmp/log" 'no source release with core.autocrlf and export-ignore'
fi
{ git -C "$tmp/repo" config --unset core.autocrlf && rm "$tmp/repo/.git/info/attributes"; } ||
	framework_failure_ 'cannot unset git attributes'

# whole DIST WHEN: DIST holds the release's downloads whole, and the record of their commit.
whole() {
	(cd "$1/litera-9.9" && sha256sum --quiet -c ./*.sha256) ||
		logged_failure_ "$tmp/log" "$2: the checksums do not check"
	[ "$(cat "$1/.litera-9.9.commit" 2>/dev/null)" = "$commit" ] ||
		logged_failure_ "$tmp/log" "$2: the folder's record of its commit is not $commit"
}
# Ctrl-C, to the release and everything it runs, before it writes and while it writes a large
# tree, over an earlier release that was signed, and the TERM that a system sends as it stops.
# The release has ended only once all of them have; it leaves the earlier release whole, or
# its own downloads whole, and beside them no signature of the earlier but of a download that
# it made the same bytes again.
set -m
for each in INT:0.05 INT:0.1 INT:0.2 INT:0.3 INT:0.8 TERM:0.1 TERM:0.3; do
	signal=${each%:*} after=${each#*:}
	{ rm -rf "$tmp/dist" && seed; } || framework_failure_ 'cannot seed a release'
	for f in litera-9.9.tar.gz glibc-source-1.0-1.tar.gz; do
		echo signature >"$tmp/dist/litera-9.9/$f.asc" || framework_failure_ 'cannot write a signature'
	done
	earlier=$(left "$tmp/dist")
	release "$tmp/repo" "$tmp/dist" big-records &
	pid=$!
	sleep "$after"
	kill -"$signal" -- "-$pid" 2>/dev/null
	wait "$pid"
	while kill -0 -- "-$pid" 2>/dev/null; do sleep 0.05; done
	got=$(left "$tmp/dist")
	case $got in
	"$earlier") ;;
	"$signed") whole "$tmp/dist" "SIG$signal after $after s" ;;
	*)	logged_failure_ "$tmp/log" "SIG$signal after $after s: left $got" ;;
	esac
done
set +m

# A write that fails, as on a full disk (here past a limit on a file's size, which is not
# to end the release by its signal), names the file that it was writing, and leaves the
# earlier release whole.
{ rm -rf "$tmp/dist" && seed; } || framework_failure_ 'cannot seed a release'
earlier=$(left "$tmp/dist")
(ulimit -f 1024 && trap '' XFSZ && release "$tmp/repo" "$tmp/dist" big-records) &&
	failure_ 'a release that could not write its downloads succeeded'
says_ "$tmp/log" "release.py: $tmp/dist/litera-9.9/glibc-source-1.0-1.tar.gz: File too large" ||
	failure_ 'a write that fails does not name the file that it was writing'
[ "$(left "$tmp/dist")" = "$earlier" ] ||
	logged_failure_ "$tmp/log" "a write that fails left $(left "$tmp/dist")"

# traced DELAY RECORDS CALL: the release of the checkout into $tmp/dist, with the package
# records in $tmp/RECORDS, in the background, under strace, which slows each of its moves by
# DELAY microseconds; its output in $tmp/log.  Once it makes its first system call CALL (flock,
# as it takes the folder's lock, or rename, as it moves its downloads into place), its pid is
# $traced, and that of the release's Python, which made the call, $caller.
traced() {
	local moves=rename,renameat,renameat2 delay=$1
	rm -f "$tmp/calls"
	# strace waits out its delays on a clock that a preloaded libfaketime, as reprotest's time
	# variation has it, stops: the preload is the release's alone.
	# shellcheck disable=SC2317 # release_py_ calls it, as launcher_
	strace_() {
		env -u LD_PRELOAD strace -f -qq -o "$tmp/calls" -e trace="flock,$moves" \
			-e inject="$moves:delay_exit=$delay" env ${LD_PRELOAD:+"LD_PRELOAD=$LD_PRELOAD"} "$@"
	}
	launcher_=strace_ release "$tmp/repo" "$tmp/dist" "$2" &
	traced=$!
	for _ in $(seq $((limit * 20))); do
		caller=$(sed -n "s/^\\([0-9]*\\) *$3(.*/\\1/p" "$tmp/calls" 2>/dev/null | head -n 1)
		[ -z "$caller" ] || return 0
		sleep 0.05
	done
	framework_failure_ "no $3 of the release within $limit s"
}

if command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
	# Ctrl-C while the downloads are moved into place, in a folder of no earlier release: the
	# signal lands while they are under way, to be held until the downloads and the record of
	# their commit are all in place.  The release is a job of its own, as in a shell in which
	# Ctrl-C reaches it.
	rm -rf "$tmp/dist"
	set -m
	traced 500000 records rename
	kill -INT "$caller"
	waited_ "$traced" || ! timed_out_ $? || failure_ "the release did not end within $limit s of Ctrl-C"
	set +m
	says_ "$tmp/log" 'interrupted' ||
		failure_ 'interrupted while it moved them: the release does not say so'
	[ "$(left "$tmp/dist")" = "$downloads" ] ||
		logged_failure_ "$tmp/log" "interrupted while it moved them: left $(left "$tmp/dist")"
	whole "$tmp/dist" 'interrupted while it moved them'

	# Two at once of two commits of one name, as a tag moved to another commit names them: the
	# second, started once the first holds the folder's lock and writes a large tree, waits for
	# it, and is then refused.
	{ git clone -q "$tmp/repo" "$tmp/other" && echo b >"$tmp/other/b.txt" &&
		git -C "$tmp/other" add b.txt && git -C "$tmp/other" commit -q -m two &&
		git -C "$tmp/other" tag -f v9.9 >/dev/null; } || framework_failure_ 'cannot make a second commit'
	rm -rf "$tmp/dist"
	traced 0 big-records flock
	release "$tmp/other" "$tmp/dist" records "$tmp/second.log"
	status=$?
	wait "$traced" || logged_failure_ "$tmp/log" 'the first of two commits at once failed'
	if [ "$status" -ne 1 ] || ! says_ "$tmp/second.log" 'waiting for it' 'holds the downloads of'; then
		logged_failure_ "$tmp/second.log" 'the second of two commits at once is not refused once the first is done'
	fi
	whole "$tmp/dist" 'two commits at once'
else
	echo 'strace cannot trace here: the moves are not slowed, nor interrupted'
fi

# Two at once of one commit, the first with a large tree that takes it a while to write: both
# succeed.
rm -rf "$tmp/dist"
release "$tmp/repo" "$tmp/dist" big-records & first=$!
sleep 0.1
release "$tmp/repo" "$tmp/dist" records "$tmp/second.log" ||
	logged_failure_ "$tmp/second.log" 'the second of two at once failed'
wait "$first" || logged_failure_ "$tmp/log" 'the first of two at once failed'
cmp -s "$tmp/good/litera-9.9/litera-9.9.tar.gz" "$tmp/dist/litera-9.9/litera-9.9.tar.gz" ||
	logged_failure_ "$tmp/log" "two at once: litera-9.9.tar.gz is not whole"
finish_
