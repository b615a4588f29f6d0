#!/bin/bash
# The release archives' time follows the rule at the head of
# packaging/archive.py, case by case, and the tar.gz and the zip of one
# release carry the same one, with no time in the gzip header.  A time that
# the rule refuses stops archive.py with a message that names
# SOURCE_DATE_EPOCH, and no archive is written; a checkout that git cannot
# read is here a .git that is no repository, as git sees one that another
# user owns.  Everything runs in a time zone far from UTC.
# Skipped (77) without git.
#
# usage: source-date PYTHON ARCHIVE_PY

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 2 ] || usage_
python=$1 archive_py=$2
unset SOURCE_DATE_EPOCH
export TZ=XYZ-13:45

# commit REPO TIME: commits everything in REPO at TIME.
commit() {
	git -C "$1" add -A &&
		GIT_COMMITTER_DATE="@$2 +0000" GIT_AUTHOR_DATE="@$2 +0000" \
			git -C "$1" commit -q -m "at $2"
}

{ mkdir -p "$tmp/tree/bin" "$tmp/plain" "$tmp/outer/exported" "$tmp/outer/unreadable/.git" &&
	echo x >"$tmp/tree/bin/file" &&
	git init -q "$tmp/outer" && echo o >"$tmp/outer/o" && commit "$tmp/outer" 1700000000 &&
	echo e >"$tmp/outer/exported/e" &&
	git init -q "$tmp/repo" && echo r >"$tmp/repo/r" && commit "$tmp/repo" 1600000001 &&
	git -C "$tmp/repo" worktree add -q -b other "$tmp/worktree" &&
	echo w >"$tmp/worktree/w" && commit "$tmp/worktree" 1500000003; } ||
	framework_failure_ 'cannot make the checkouts'

# times SOURCE: the times of the entries of the tar.gz and of the zip made
# from SOURCE, in seconds since 1970 UTC, or nothing if archive.py fails
# for either; and a word if the gzip header holds a name or a time.
times() {
	rm -f "$tmp/a.tar.gz" "$tmp/a.zip"
	"$python" "$archive_py" "$1" "$tmp/a.tar.gz" top "$tmp/tree" 2>"$tmp/err" &&
		"$python" "$archive_py" "$1" "$tmp/a.zip" top "$tmp/tree" 2>>"$tmp/err" &&
		"$python" - "$tmp/a.tar.gz" "$tmp/a.zip" <<-'EOF'
	import calendar, sys, tarfile, zipfile
	with open(sys.argv[1], "rb") as f:
	    header = f.read(10)
	if header[3] & 0x08 or header[4:8] != bytes(4):
	    print("gzip header with a name or a time:", header.hex())
	tar = {i.mtime for i in tarfile.open(sys.argv[1])}
	zip = {calendar.timegm(i.date_time + (0, 0, 0))
	       for i in zipfile.ZipFile(sys.argv[2]).infolist()}
	print(*sorted(tar), "zip", *sorted(zip))
	EOF
}

# expect WANT HOW SOURCE: both archives from SOURCE carry the time WANT.
expect() {
	local got
	got=$(times "$3")
	[ "$got" = "$1 zip $1" ] || logged_failure_ "$tmp/err" "$2: times '$got', expected '$1 zip $1'"
}

# refused HOW SOURCE: archive.py stops, says why, names SOURCE_DATE_EPOCH,
# and leaves no archive.
refused() {
	local got
	got=$(times "$2")
	if [ -n "$got" ] || [ -e "$tmp/a.tar.gz" ] || [ -e "$tmp/a.zip" ]; then
		logged_failure_ "$tmp/err" "$1: an archive with times $got"
	elif ! grep -q SOURCE_DATE_EPOCH "$tmp/err"; then
		logged_failure_ "$tmp/err" "$1: the message does not name SOURCE_DATE_EPOCH"
	elif grep -q Traceback "$tmp/err"; then
		logged_failure_ "$tmp/err" "$1: a traceback, not a message"
	fi
}

expect 315532800 'outside a git checkout' "$tmp/plain"
expect 315532800 'an exported tree inside another checkout' "$tmp/outer/exported"
expect 1600000000 'a checkout, at an odd second' "$tmp/repo"
expect 1500000002 'a worktree, whose .git is a file' "$tmp/worktree"

# A source archive made from the checkout records the commit, and the tree
# unpacked from it, even inside another checkout, has the commit's time.
if "$python" "$archive_py" --sha256 --commit "$tmp/repo" "$tmp/outer/src.tar.gz" src 2>"$tmp/err" &&
	(cd "$tmp/outer" && sha256sum -c --quiet src.tar.gz.sha256 && tar -xzf src.tar.gz); then
	id=$(git -C "$tmp/repo" rev-parse HEAD)
	printf '# commit %s\n# time 1600000001\n%s  r\n' "$id" \
		"$(printf 'r\n' | sha256sum | cut -d' ' -f1)" | cmp -s - "$tmp/outer/src/COMMIT" ||
		logged_failure_ "$tmp/err" "the source archive's COMMIT is not the commit's id and time and its file"
	expect 1600000000 'an unpacked source archive' "$tmp/outer/src"
else
	logged_failure_ "$tmp/err" 'no source archive from a checkout'
fi
"$python" "$archive_py" --commit "$tmp/plain" "$tmp/src.tar.gz" src 2>"$tmp/err" &&
	logged_failure_ "$tmp/err" 'a source archive from a tree that is no checkout'

refused 'in a git checkout that git cannot read' "$tmp/outer/unreadable"
SOURCE_DATE_EPOCH=1700000000 expect 1700000000 'SOURCE_DATE_EPOCH=1700000000' "$tmp/outer/unreadable"
SOURCE_DATE_EPOCH=1700000001 expect 1700000000 'SOURCE_DATE_EPOCH at an odd second' "$tmp/repo"
SOURCE_DATE_EPOCH=0 expect 315532800 'SOURCE_DATE_EPOCH=0, before 1980' "$tmp/repo"
SOURCE_DATE_EPOCH=315532799 expect 315532800 'SOURCE_DATE_EPOCH just before 1980' "$tmp/repo"
SOURCE_DATE_EPOCH=4354819199 expect 4354819198 'SOURCE_DATE_EPOCH at the last time a zip holds' "$tmp/repo"
SOURCE_DATE_EPOCH=4354819200 refused 'SOURCE_DATE_EPOCH past 2107' "$tmp/repo"
SOURCE_DATE_EPOCH=8589934592 refused 'SOURCE_DATE_EPOCH past what a tar holds' "$tmp/repo"
SOURCE_DATE_EPOCH=-1 refused 'SOURCE_DATE_EPOCH=-1' "$tmp/repo"
grep -q 'is before 1970-01-01' "$tmp/err" ||
	logged_failure_ "$tmp/err" 'SOURCE_DATE_EPOCH=-1: the message does not say that it is before 1970'
SOURCE_DATE_EPOCH=abc refused 'SOURCE_DATE_EPOCH=abc' "$tmp/repo"
finish_
