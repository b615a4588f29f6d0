# shellcheck shell=sh
# What every shell test needs, written once, after coreutils' tests/init.sh,
# whose names it keeps where they mean the same (skip_ and
# framework_failure_, with the same exit statuses).
# A test sources it first, with its arguments still in "$@":
#
#	. "$(dirname "$0")/init.sh"
#
# and then has:
#   here                the folder of the tests;
#   tmp                 a folder of its own, removed when the test exits
#                       (after cleanup_, which a test may define);
#   usage_              prints the test's usage, the lines of its head from
#                       "# usage:" on, and exits 2;
#   failure_ WHY...     says "FAIL: WHY"; the test goes on, and finish_
#                       exits 1;
#   skip_ WHY...        says "SKIP: WHY" and exits 77, which CTest counts as
#                       skipped (SKIP_RETURN_CODE);
#   framework_failure_ WHY...
#                       the test could not be set up: says so and exits
#                       99, which CTest counts as failed;
#   finish_             exits 1 if anything failed, else 0;
#   limit, limited_ COMMAND...
#                       every wait in a test has a limit of TEST_LIMIT
#                       seconds, 60 unless set (CTest sets 10 where the
#                       program runs natively, 60 under Wine or valgrind);
#                       limited_ runs COMMAND with it, and kills it two
#                       seconds after it was told to end;
#   timed_out_ STATUS   true if STATUS is limited_'s for a command that ran
#                       past the limit (124, or 137 when killed);
#   own_git_            git for a test's own checkouts: no user's or
#                       system's configuration, no checkout from outside,
#                       and a committer of its own; skips the test where
#                       there is no git, as in a tree unpacked from the
#                       source archive on a builder without it.

# shellcheck disable=SC2034 # for the test that sources this
here=$(cd "$(dirname "$0")" && pwd) || exit 2
limit=${TEST_LIMIT:-60}
failed_=0

usage_() {
	sed -n '/^# usage:/,/^[^#]/{s/^# \{0,1\}//p;}' "$0" | sed '/^$/,$d' >&2
	exit 2
}

failure_() {
	echo "FAIL: $*"
	failed_=1
}

skip_() {
	echo "SKIP: $*"
	exit 77
}

framework_failure_() {
	echo "framework failure: $*" >&2
	exit 99
}

finish_() {
	exit "$failed_"
}

limited_() {
	timeout -k 2 "$limit" "$@"
}

timed_out_() {
	[ "$1" -eq 124 ] || [ "$1" -eq 137 ]
}

own_git_() {
	command -v git >/dev/null ||
		skip_ 'no git, which this test needs for checkouts of its own'
	unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
	export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null
	export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org
	export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
}

cleanup_() {
	:
}

tmp=$(mktemp -d) || framework_failure_ 'mktemp -d failed'
trap 'cleanup_; rm -rf "$tmp"' EXIT
