#!/bin/bash
# The program's exit status is 1 when its standard output cannot be
# written: a full device, no standard output at all, or a reader that
# takes the prompt and goes away before the answer while SIGPIPE is
# ignored.  With SIGPIPE at its default, the signal ends the program, as it
# does any Unix tool: the status is 141.  Wine ignores SIGPIPE itself, so
# with --windows the status is 1 either way.  The program writes nothing to
# standard error about any of it.  Every wait has the limit that
# tests/init.sh gives; the first one that does not end in time ends the
# test, since it would hang in every check.
#
# usage: write-error [--windows] COMMAND [ARG...]

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
sigpipe_status=141
if [ "${1-}" = --windows ]; then
	sigpipe_status=1
	shift
fi
[ $# -gt 0 ] || usage_

fail() {
	failure_ "standard output $1"
}

# check HOW STATUS [WANT]: the exit status is WANT (1 unless given) and
# standard error empty.
check() {
	if timed_out_ "$2"; then
		fail "$1: no exit within $limit s; the remaining checks are not run"
		exit 1
	fi
	[ "$2" -eq "${3:-1}" ] || fail "$1: exit status $2, expected ${3:-1}"
	if [ -s "$tmp/err" ]; then
		fail "$1: wrote to standard error:"
		od -An -c "$tmp/err"
	fi
}

expect_1() {
	local how=$1
	shift
	case $how in
	full)	printf 'a\n' | limited_ "$@" >/dev/full 2>"$tmp/err" ;;
	closed)	printf 'a\n' | limited_ "$@" >&- 2>"$tmp/err" ;;
	esac
	check "$how" $?
}

# after_prompt default|ignore STATUS COMMAND...: the reader of the output
# takes the prompt and goes away, with SIGPIPE at its default or ignored,
# as a caller may leave it; env sets it even where this shell inherited it
# ignored, which a shell cannot undo.
after_prompt() {
	local sigpipe=$1 want=$2 prompt
	shift 2
	rm -f "$tmp/in" "$tmp/out"
	mkfifo "$tmp/in" "$tmp/out"
	env --"$sigpipe"-signal=PIPE timeout -k 2 "$limit" "$@" \
		<"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
	exec 3<>"$tmp/in" 4<"$tmp/out"
	if ! read -r -N 2 -t "$limit" -u 4 prompt || [ "$prompt" != 'c=' ]; then
		fail "read until the prompt: got '${prompt-}' within $limit s, expected 'c='"
	fi
	exec 4<&-
	printf 'a\n' >&3
	exec 3>&-
	wait $!
	check "gone after the prompt, SIGPIPE $sigpipe" $? "$want"
}

expect_1 full "$@"
expect_1 closed "$@"
after_prompt ignore 1 "$@"
after_prompt default "$sigpipe_status" "$@"
finish_
