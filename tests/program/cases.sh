#!/bin/bash
# Plays every case in the table beside this script, or in the table that
# --table names, against the program that the arguments start.  A case's
# input is from a file, and then from a pipe.  The test fails if any
# case's standard output, exit status or rest of the input differs from
# the table's, or if anything at all is written to standard error.
# With --pass-stderr, standard error belongs to the command that runs the
# program (valgrind's report), and is passed through unchecked.  With
# --part K/N, it plays the K-th of every N runs alone, so that N runs of the
# script, 1/N to N/N, play the table between them, side by side.  With
# --env NAME=VALUE, the program runs with NAME set to VALUE, as env would
# run it, but with no process more a run.
#
# A run has the limit that tests/lib/init.sh gives every wait.  The first
# case that runs past it ends the whole table: a program that hangs once
# would hang in every case.  A case of standard input closed is skipped,
# saying why, where a command started with it closed has it open all the
# same.
#
# usage: cases [--pass-stderr] [--table FILE] [--part K/N] [--env NAME=VALUE]...
#              COMMAND [ARG...]

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
check_stderr=1
table=$here/table.sh
part=1 parts=1 env=()
while [ $# -gt 0 ]; do
	case $1 in
	--pass-stderr)	check_stderr=0; shift ;;
	--table)	[ $# -gt 1 ] || usage_
			table=$2; shift 2 ;;
	--part)		case ${2-} in
			[1-9]*/[1-9]*) part=${2%/*} parts=${2#*/} ;;
			*) usage_ ;;
			esac
			[ "$part" -le "$parts" ] || usage_
			shift 2 ;;
	--env)		case ${2-} in
			[A-Za-z_]*=*) env+=("$2") ;;
			*) usage_ ;;
			esac
			shift 2 ;;
	*)		break ;;
	esac
done
[ $# -gt 0 ] || usage_
prog=("$@")
# The harness reads bytes in the C locale, where a byte is a character: in
# another, a read takes the bytes after the first of a character cut short
# as the rest of it, a NUL among them.  The program runs in the builder's:
# an LC_ALL of the builder's is handed to it, as --env's variables are.
[ -z "${LC_ALL+set}" ] || env=("LC_ALL=$LC_ALL" "${env[@]}")
LC_ALL=C
total=0 failures=0 runs=0

# The limit on each run: a watchdog, a shell of its own for the whole
# table, where timeout would be one more process a run.  Told the process
# of a run, it waits the limit for word that the run is over, and else
# ends the process as limited_ would, TERM and two seconds later KILL;
# once the run is over, it answers whether it ended it.  It is no child of
# this shell, but of a subshell that leaves it, and talks through FIFOs:
# while a child of its own lives on, bash 5.2 at times takes a new child
# for one that has ended, or the other way round, and says that a run is
# over that has not begun, or waits for ever for one that is.  It ends
# when the harness does, which holds its input open.
mkfifo "$tmp/to-watchdog" "$tmp/from-watchdog" ||
	framework_failure_ "cannot make the watchdog's FIFOs in $tmp"
(
	while read -r pid; do
		if read -r -t "$limit" _; then
			echo in-time
		else
			kill -TERM "$pid" 2>/dev/null
			read -r -t 2 _ || { kill -KILL "$pid" 2>/dev/null; read -r _; }
			echo late
		fi
	done <"$tmp/to-watchdog" >"$tmp/from-watchdog" &
)
exec {to_watchdog}>"$tmp/to-watchdog" {from_watchdog}<"$tmp/from-watchdog"

# run_ ARGUMENTS: runs the program, standard error to $tmp/err unless it
# is passed through, under the watchdog; its status, or 124 where the
# watchdog ended it, as limited_'s.
run_() {
	local status answer
	if [ "$check_stderr" -eq 1 ]; then
		start_ "$1" 2>"$tmp/err"
	else
		start_ "$1"
	fi
	status=$?
	echo over >&"$to_watchdog"
	read -r answer <&"$from_watchdog" || framework_failure_ 'the watchdog is gone'
	[ "$answer" = in-time ] || status=124
	return "$status"
}

# start_ ARGUMENTS: the program, in a subshell that tells the watchdog its
# process and then becomes the program, with the variables of --env and
# without the watchdog's FIFOs.  The shell takes a locale's variables for
# itself as well, and warns where it has no such locale, as the program
# would not.  ARGUMENTS is split into words, as a shell would.
# shellcheck disable=SC2086
start_() {
	(
		echo "$BASHPID" >&"$to_watchdog"
		[ ${#env[@]} -eq 0 ] || export "${env[@]}" 2>/dev/null
		exec "${prog[@]}" $1 {to_watchdog}>&- {from_watchdog}<&-
	)
}

# piece_ FD NAME: the bytes on descriptor FD up to its next NUL, which a
# shell's string cannot hold, or to its end, in the variable NAME; false
# at the end.  The shell's own read, which no process is started for.
piece_() {
	IFS= read -r -d '' -u "$1" "$2"
}

# copy_: standard input, to its end, on standard output, byte for byte.
copy_() {
	local piece
	while piece_ 0 piece; do
		printf '%s\0' "$piece"
	done
	printf '%s' "$piece"
}

# same_ WANT GOT: true if the files WANT and GOT hold the same bytes, as
# cmp -s would say.
same_() {
	local want got end_want end_got
	while :; do
		piece_ 3 want
		end_want=$?
		piece_ 4 got
		end_got=$?
		{ [ "$end_want" -eq "$end_got" ] && [ "$want" = "$got" ]; } || return 1
		[ "$end_want" -eq 0 ] || return 0
	done 3<"$1" 4<"$2"
}

# input_ STDIN: the bytes that printf %b makes of STDIN, in a write or a
# few, where printf %b writes a line at a time, as the shell's standard
# output is line-buffered: 3 MiB of white space are half a million
# writes.  Where STDIN may make a NUL, which a shell's string cannot hold,
# or ends the output (\c), it is printf %b's own.
input_() {
	local bytes
	case $1 in
	*\\[0-7xuUc]*)
		printf '%b' "$1" ;;
	*)	printf -v bytes '%b' "$1"
		printf '%s' "$bytes" ;;
	esac
}

# [at=OFFSET] [from=file|pipe] case_ NAME ARGUMENTS STDIN STDOUT STATUS REST
#
# STDIN, STDOUT and REST are bytes written as printf %b strings.  A STDIN
# of <&- starts the program with standard input closed; one of </ gives it
# a directory, which cannot be read.  Otherwise the case is played twice,
# with standard input a file and then a pipe, and REST is what the next
# reader gets from either after the program; with from=, from the one it
# names alone.
# With at=OFFSET, STDIN begins at OFFSET in the file, after a hole, and
# the program is started with the file already read up to there; there is
# no pipe.
case_() {
	local name=$1 args=$2 in=$3 out=$4 want=$5 rest=$6 offset=${at:-0}
	case $in in
	'<&-' | '</')
		play_ "$name" "$args" "$in" "$out" "$want" "$rest" ;;
	*)	[ "${from-}" = pipe ] ||
			play_ "$name" "$args" "$in" "$out" "$want" "$rest" file "$offset"
		[ "$offset" -ne 0 ] || [ "${from-}" = file ] ||
			play_ "$name, from a pipe" "$args" "$in" "$out" "$want" "$rest" pipe ;;
	esac
}

# play_ NAME ARGUMENTS STDIN STDOUT STATUS REST [file OFFSET | pipe]: one
# run of a case, with its input as case_ says.
play_() {
	local name=$1 args=$2 in=$3 out=$4 want=$5 rest=$6 kind=${7-} offset=${8:-0} got
	local f out_ok rest_ok=0 pos=
	local held
	runs=$((runs + 1))
	[ $(((runs - 1) % parts + 1)) -eq "$part" ] || return 0
	if [ "$in" = '<&-' ] && held=$(open_in_child_ 0); then
		echo "SKIP: $name: $held"
		return 0
	fi
	total=$((total + 1))
	# Each run has files of its own: one written over costs more than a
	# new one, where the file system writes it out as it is truncated, as
	# ext4 does.
	f=$tmp/$runs
	printf '%b' "$out" >"$f.want"
	printf '%b' "$rest" >"$f.want-rest"
	: >"$tmp/err"
	case $kind in
	'')	if [ "$in" = '<&-' ]; then
			run_ "$args" <&- >"$f.got"
		else
			run_ "$args" </ >"$f.got"
		fi
		got=$?
		[ -z "$rest" ] || rest_ok=1 ;;
	file)	if [ "$offset" -eq 0 ]; then
			input_ "$in" >"$f.in"
		else
			truncate -s "$offset" "$f.in"
			input_ "$in" >>"$f.in"
		fi
		# The next reader is the shell, which copies the rest; where
		# it starts is kept, to show a wrong rest.
		{
			[ "$offset" -eq 0 ] || dd bs=1 skip="$offset" count=0 status=none
			run_ "$args" >"$f.got"
			got=$?
			read -r -u 4 _ pos 4</proc/self/fdinfo/0
			copy_ >"$f.got-rest"
		} <"$f.in" ;;
	pipe)	{
			run_ "$args" >"$f.got"
			got=$?
			copy_ >"$f.got-rest"
		} < <(input_ "$in") ;;
	esac
	[ -z "$kind" ] || { same_ "$f.want-rest" "$f.got-rest"; rest_ok=$?; }
	if timed_out_ "$got"; then
		failure_ "$name: no exit within $limit s; the remaining cases are not run"
		echo "$((total - failures - 1)) of $total cases passed"
		finish_
	fi
	local why=
	[ "$got" -eq "$want" ] || why="exit status $got, expected $want"
	same_ "$f.want" "$f.got"
	out_ok=$?
	[ "$out_ok" -eq 0 ] || why="${why:+$why; }wrong standard output"
	[ "$rest_ok" -eq 0 ] ||
		why="${why:+$why; }the next reader got the wrong rest of the input"
	[ ! -s "$tmp/err" ] || why="${why:+$why; }wrote to standard error"
	[ -n "$why" ] || return 0
	failures=$((failures + 1))
	failure_ "$name: $why"
	if [ "$out_ok" -ne 0 ]; then
		printf 'standard output expected:\n'; od -An -c "$f.want"
		printf 'got:\n'; od -An -c "$f.got"
	fi
	if [ "$rest_ok" -ne 0 ]; then
		printf 'rest of the input expected:\n'; od -An -c "$f.want-rest" | head -n 20
		if [ "$kind" = pipe ]; then
			printf 'got:\n'; od -An -c "$f.got-rest" | head -n 20
		elif [ -n "$pos" ]; then
			printf 'got, from byte %s on:\n' "$pos"
			od -An -c "$f.got-rest" | head -n 20
		fi
	fi
	if [ -s "$tmp/err" ]; then
		printf 'standard error:\n'; od -An -c "$tmp/err"
	fi
}

# The program's texts, which every table takes, also a line of one on its
# own.
# shellcheck source-path=SCRIPTDIR source=../lib/texts.sh
. "$suite/lib/texts.sh"
# shellcheck source-path=SCRIPTDIR source=table.sh
. "$table"

echo "$((total - failures)) of $total cases passed"
finish_
