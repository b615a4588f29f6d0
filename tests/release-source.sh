#!/bin/bash
# The source release, release.py source, on a small checkout of its own, a small tree in place
# of Debian's /usr/src/glibc, and a build of its own whose link map names a C library that
# package records of the test's own hold: it writes both archives and their checksums, with
# the last commit's time and no time in the gzip header, holding the commit's files and COMMIT,
# which sha256sum -c checks, and the C library's tree; from the tree unpacked from its own
# archive it writes the same bytes again, and the builder's git settings (core.autocrlf,
# export-ignore) change no byte of it.  Interrupted at any time, it leaves the earlier release
# whole, or its own, and never a file half made, nor a checksum or a signature without its
# file; two at once both succeed and leave both whole.  What it refuses is the table of
# tests/refusals.sh.
# Skipped (77) without git or dpkg-query.
#
# usage: release-source PYTHON RELEASE_PY FACTS
#
# FACTS is this build's, of which the checkout, the build and the records are the test's own.

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
command -v dpkg-query >/dev/null ||
	skip_ 'no dpkg-query, which asks the package records of the source release'
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
unset SOURCE_DATE_EPOCH

{ mkdir -p "$tmp/repo/bin" "$tmp/glibc/debian" "$tmp/big" "$tmp/build" "$tmp/lib" &&
	printf 'a\n' >"$tmp/repo/a.txt" && printf '#!/bin/sh\n' >"$tmp/repo/bin/x" &&
	chmod 755 "$tmp/repo/bin/x" && printf 'build/\n' >"$tmp/repo/.gitignore" &&
	printf '* Noteworthy changes in release 9.9 (2099-01-01) [stable]\n' >"$tmp/repo/NEWS" &&
	git init -q "$tmp/repo" && git -C "$tmp/repo" add -A &&
	GIT_COMMITTER_DATE='@1600000001 +0000' GIT_AUTHOR_DATE='@1600000001 +0000' \
		git -C "$tmp/repo" commit -q -m one && git -C "$tmp/repo" tag v9.9 &&
	printf 'libc\n' >"$tmp/glibc/glibc-1.0.tar.xz" && printf 'rules\n' >"$tmp/glibc/debian/rules" &&
	head -c 64M /dev/urandom >"$tmp/big/random" && : >"$tmp/lib/libc.a" &&
	printf '%s\n' 'Memory map' '' 'Linker script and memory map' '' \
		" .text          0x0000000000001010       0x20 $tmp/lib/libc.a(printf.o)" \
		>"$tmp/build/litera.map"; } || framework_failure_ 'cannot make the checkout and the trees'
# The C library and its source, installed at one version, as the package records say.
fake_records_ "$tmp/records" "libc6-dev:amd64=1.0-1=$tmp/lib/libc.a" glibc-source:all=1.0-1
export DPKG_ADMINDIR=$tmp/records

# release SOURCE DIST [GLIBC_DIR] [LOG]: the source release of SOURCE, the published version
# 9.9, into DIST/litera-9.9; its output in LOG, $tmp/log unless given.
release() {
	"$python" "$release_py" source "$facts" system=Linux version=9.9 source_dir="$1" \
		build_dir="$tmp/build" release_build=false signing_key= libc_dir= dist="$2" \
		glibc_source="${3:-$tmp/glibc}" >"${4:-$tmp/log}" 2>&1
}
downloads='glibc-source-1.0-1.tar.gz glibc-source-1.0-1.tar.gz.sha256 litera-9.9.tar.gz litera-9.9.tar.gz.sha256'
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
1600000000 755 glibc-source-1.0-1 b''
1600000000 755 glibc-source-1.0-1/debian b''
1600000000 644 glibc-source-1.0-1/debian/rules b'rules'
1600000000 644 glibc-source-1.0-1/glibc-1.0.tar.xz b'libc'"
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

# Ctrl-C, to the release and everything it runs, before it writes and while it writes a large
# tree, over an earlier release that was signed.  The release has ended only once all of them
# have; it leaves the earlier release whole, or its own downloads whole, and no signature of
# the earlier beside them.
set -m
for after in 0.05 0.1 0.2 0.3 0.8; do
	{ rm -rf "$tmp/dist" && seed; } || framework_failure_ 'cannot seed a release'
	for f in litera-9.9.tar.gz glibc-source-1.0-1.tar.gz; do
		echo signature >"$tmp/dist/litera-9.9/$f.asc" || framework_failure_ 'cannot write a signature'
	done
	earlier=$(left "$tmp/dist")
	release "$tmp/repo" "$tmp/dist" "$tmp/big" &
	pid=$!
	sleep "$after"
	kill -INT -- "-$pid" 2>/dev/null
	wait "$pid"
	while kill -0 -- "-$pid" 2>/dev/null; do sleep 0.05; done
	got=$(left "$tmp/dist")
	case $got in
	"$earlier") ;;
	"$downloads")
		(cd "$tmp/dist/litera-9.9" && sha256sum --quiet -c ./*.sha256) ||
			logged_failure_ "$tmp/log" "interrupted after $after s: the checksums do not check" ;;
	*)	logged_failure_ "$tmp/log" "interrupted after $after s: left $got" ;;
	esac
done
set +m

# Two at once into one folder.
rm -rf "$tmp/dist"
release "$tmp/repo" "$tmp/dist" & first=$!
sleep 0.1
release "$tmp/repo" "$tmp/dist" "$tmp/glibc" "$tmp/second.log" ||
	logged_failure_ "$tmp/second.log" 'the second of two at once failed'
wait "$first" || logged_failure_ "$tmp/log" 'the first of two at once failed'
for f in litera-9.9.tar.gz glibc-source-1.0-1.tar.gz; do
	cmp -s "$tmp/good/litera-9.9/$f" "$tmp/dist/litera-9.9/$f" ||
		logged_failure_ "$tmp/log" "two at once: $f is not whole"
done
finish_
