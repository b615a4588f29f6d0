#!/bin/bash
# The program's exit status is 1 when its standard output cannot be
# written:
# - a full device;
# - no standard output at all;
# - a reader that takes the prompt and goes away before the answer, while
#   SIGPIPE is ignored.
# With SIGPIPE at its default, the signal ends the program, as it does any
# Unix tool: the status is 141.  Wine ignores SIGPIPE itself, so with
# --windows the status is 1 either way.  The program writes nothing to
# standard error about any of it.  The checks themselves fail a program
# that exits with another status than 1 when it cannot write.  The prompt
# is that of tests/lib/texts.sh.
# Every wait has the limit that tests/lib/init.sh gives.  The first one
# that does not end in time ends the test, since it would hang in every
# check.  The check of standard output closed is skipped, saying why,
# where a command that limited_ starts with it closed has it open all the
# same.
#
# usage: write-error [--windows] COMMAND [ARG...]

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
# shellcheck source-path=SCRIPTDIR source=../lib/texts.sh
. "$suite/lib/texts.sh"
sigpipe_status=141
if [ "${1-}" = --windows ]; then
	sigpipe_status=1
	shift
fi
[ $# -gt 0 ] || usage_
if held=$(open_in_child_ 1); then
	echo "SKIP: standard output closed: $held"
fi

# check HOW STATUS [WANT]: the exit status is WANT (1 unless given) and
# standard error empty; else says why, and wrong is set.
check() {
	if timed_out_ "$2"; then
		failure_ "standard output $1: no exit within $limit s; the remaining checks are not run"
		finish_
	fi
	if [ "$2" -ne "${3:-1}" ]; then
		echo "standard output $1: exit status $2, expected ${3:-1}"
		wrong=1
	fi
	if [ -s "$tmp/err" ]; then
		echo "standard output $1: wrote to standard error:"
		od -An -c "$tmp/err"
		wrong=1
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
	local sigpipe=$1 want=$2 got
	shift 2
	rm -f "$tmp/in" "$tmp/out"
	mkfifo "$tmp/in" "$tmp/out" || framework_failure_ 'mkfifo'
	limited_ env --"$sigpipe"-signal=PIPE "$@" <"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
	exec 3<>"$tmp/in" 4<"$tmp/out"
	if ! read -r -N "${#prompt}" -t "$limit" -u 4 got || [ "$got" != "$prompt" ]; then
		echo "standard output read until the prompt: got '${got-}' within $limit s, expected '$prompt'"
		wrong=1
	fi
	exec 4<&-
	printf 'a\n' >&3
	exec 3>&-
	wait $!
	check "gone after the prompt, SIGPIPE $sigpipe" $? "$want"
}

# judge COMMAND...: every check of COMMAND; true if it passes them all.
judge() {
	wrong=0
	expect_1 full "$@"
	[ -n "$held" ] || expect_1 closed "$@"
	after_prompt ignore 1 "$@"
	after_prompt default "$sigpipe_status" "$@"
	[ "$wrong" -eq 0 ]
}

judge "$@" || failure_ 'the exit status when standard output cannot be written'
# A program that writes the prompt, silently, and then exits 2, whatever
# happened.
{ printf '#!/bin/sh\nprintf %%s "%s" 2>/dev/null\nexit 2\n' "$prompt" >"$tmp/exits-2" &&
	chmod +x "$tmp/exits-2"; } || framework_failure_ 'cannot write a program of its own'
if judge "$tmp/exits-2" >"$tmp/judged"; then
	failure_ 'the checks pass a program that exits 2 when it cannot write'
fi
finish_
