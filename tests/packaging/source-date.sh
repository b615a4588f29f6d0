#!/bin/bash
# The release archives' time follows the rule at the head of
# packaging/downloads.py, case by case.  The tar.gz and the zip of one
# release carry the same time, and the gzip header holds none.  Each
# archive is written by downloads.py's functions, as release.py writes
# them.  Its time is that of the release of the tree that the case names
# (tree.py).  The times that the rule refuses are rows of
# tests/packaging/refusals.sh.  Everything runs in a time zone far from
# UTC.
# Skipped (77) without git.
#
# usage: source-date PYTHON PACKAGING_DIR

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
own_git_
[ $# -eq 2 ] || usage_
python=$1 packaging=$2
unset SOURCE_DATE_EPOCH
export TZ=XYZ-13:45

# commit REPO TIME: commits everything in REPO at TIME.
commit() {
	git -C "$1" add -A &&
		GIT_COMMITTER_DATE="@$2 +0000" GIT_AUTHOR_DATE="@$2 +0000" \
			git -C "$1" commit -q -m "at $2"
}

{ mkdir -p "$tmp/tree/bin" "$tmp/plain" "$tmp/outer/exported" &&
	echo x >"$tmp/tree/bin/file" &&
	git init -q "$tmp/outer" && echo o >"$tmp/outer/o" && commit "$tmp/outer" 1700000000 &&
	echo e >"$tmp/outer/exported/e" &&
	git init -q "$tmp/repo" && echo r >"$tmp/repo/r" && commit "$tmp/repo" 1600000001 &&
	git -C "$tmp/repo" worktree add -q -b other "$tmp/worktree" &&
	echo w >"$tmp/worktree/w" && commit "$tmp/worktree" 1500000003; } ||
	framework_failure_ 'cannot make the checkouts'

# times SOURCE: the times of the entries of the tar.gz and of the zip made from SOURCE, in
# seconds since 1970 UTC, or what stops downloads.py; and a word if the gzip header holds a
# name or a time.
times() {
	"$python" - "$packaging" "$1" "$tmp/tree" "$tmp/a" <<-'EOF' 2>&1
	import calendar, os, sys, tarfile, zipfile
	sys.dont_write_bytecode = True
	sys.path.insert(0, sys.argv[1])
	import downloads, tree
	source = sys.argv[2]
	commit = tree.commit_of(source, "0") if tree.in_checkout(source) else None
	when = downloads.release_time(commit and commit.time, os.environ.get("SOURCE_DATE_EPOCH"))
	for suffix in downloads.WRITERS:
	    with open(sys.argv[4] + suffix, "wb") as out:
	        downloads.writer(suffix, "top", downloads.tree_items(sys.argv[3]), when)(out)
	with open(sys.argv[4] + ".tar.gz", "rb") as f:
	    header = f.read(10)
	if header[3] & 0x08 or header[4:8] != bytes(4):
	    print("gzip header with a name or a time:", header.hex())
	tar = {i.mtime for i in tarfile.open(sys.argv[4] + ".tar.gz")}
	zip = {calendar.timegm(i.date_time + (0, 0, 0))
	       for i in zipfile.ZipFile(sys.argv[4] + ".zip").infolist()}
	print(*sorted(tar), "zip", *sorted(zip))
	EOF
}

# expect WANT HOW SOURCE: both archives from SOURCE carry the time WANT.
expect() {
	local got
	got=$(times "$3")
	[ "$got" = "$1 zip $1" ] || failure_ "$2: times '$got', expected '$1 zip $1'"
}

expect 315532800 'outside a git checkout' "$tmp/plain"
expect 315532800 'an exported tree inside another checkout' "$tmp/outer/exported"
expect 1600000000 'a checkout, at an odd second' "$tmp/repo"
expect 1500000002 'a worktree, whose .git is a file' "$tmp/worktree"
SOURCE_DATE_EPOCH=1700000000 expect 1700000000 'SOURCE_DATE_EPOCH=1700000000' "$tmp/repo"
SOURCE_DATE_EPOCH=1700000001 expect 1700000000 'SOURCE_DATE_EPOCH at an odd second' "$tmp/repo"
SOURCE_DATE_EPOCH=0 expect 315532800 'SOURCE_DATE_EPOCH=0, before 1980' "$tmp/repo"
SOURCE_DATE_EPOCH=315532799 expect 315532800 'SOURCE_DATE_EPOCH just before 1980' "$tmp/repo"
SOURCE_DATE_EPOCH=4354819199 expect 4354819198 'SOURCE_DATE_EPOCH at the last time a zip holds' "$tmp/repo"
finish_
