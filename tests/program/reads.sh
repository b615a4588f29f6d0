#!/bin/bash
# What the program reads of standard input, as strace sees its reads of
# descriptor 0:
# - from a file, a block at a time.  None of the reads asks for fewer than
#   512 bytes.  There are no more of them than the file has blocks of 512
#   bytes, and a few besides.  So it is also when the file was already
#   read up to some offset before the program started;
# - from a pipe, a byte at a time, so that nothing past the character is
#   taken.
# The answers and the exit status are the cases' to hold.  Every run has
# the limit that tests/lib/init.sh gives.
#
# With --windows, the program runs under Wine, which reads standard input
# on a descriptor of its own, in a process that strace -f follows.  The
# reads counted are those of the file or pipe behind it, which strace -y
# names.  The file is 3 KiB, as a byte at a time under strace is slow
# there.  The runtime reads on to the end of the file, asking for the rest
# of its buffer, which can be fewer than 512 bytes: the count alone holds.
#
# usage: reads [--windows] COMMAND [ARG...]

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
windows='' follow=() doublings=19
if [ "${1-}" = --windows ]; then
	windows=1 follow=(-f -y) doublings=9
	shift
fi
[ $# -gt 0 ] || usage_
command -v strace >/dev/null ||
	skip_ "no strace (Debian's strace), which this test sees the reads through"
strace -qq -o /dev/null true 2>"$tmp/err" ||
	skip_ "strace cannot trace here: $(head -n 1 "$tmp/err")"

# traced_ COMMAND...: runs COMMAND under strace, its reads in $tmp/log and
# what it says in $tmp/err; says if it does not exit in time.  Its status
# is not looked at: LeakSanitizer, in a build with the sanitizers, fails
# under strace.  at is how a read of its standard input begins in the log.
traced_() {
	at='read(0, '
	[ -z "$windows" ] || at="read(<$(readlink /proc/self/fd/0)>, "
	limited_ strace "${follow[@]}" -qq -s 0 -e trace=read -o "$tmp/log" "$@" >/dev/null 2>"$tmp/err"
	! timed_out_ $? || failure_ "$how: no exit within $limit s"
}

# reads_: n, how many reads of standard input $tmp/log holds, and min and
# max, the fewest bytes and the most that one of them asks for; false,
# after saying so, if there is none.  strace -f puts the process first,
# and -y the file after the descriptor.
reads_() {
	read -r n min max < <(at=$at awk '
		{ sub(/^[0-9]+ +/, ""); sub(/^read\([0-9]+</, "read(<") }
		index($0, ENVIRON["at"]) == 1 {
			k = substr($0, length(ENVIRON["at"]) + 1)
			if (!sub(/^""(\.\.\.)?, /, "", k))
				next
			k += 0
			if (n++ == 0 || k < min)
				min = k
			if (k > max)
				max = k
		}
		END { print n + 0, min + 0, max + 0 }' "$tmp/log")
	[ "$n" -gt 0 ] ||
		{ logged_failure_ "$tmp/err" "$how: strace shows no read of standard input"; false; }
}

# blocks_ SIZE: the reads were those of a file of SIZE bytes.
blocks_() {
	reads_ || return 0
	if [ -z "$windows" ] && [ "$min" -lt 512 ]; then
		failure_ "$how: a read asks for fewer than 512 bytes: $min ($n reads)"
	elif [ "$n" -gt $(($1 / 512 + 4)) ]; then
		failure_ "$how: $n reads of $1 bytes, more than one a block of 512"
	fi
}

# 3 MiB of white space, or 3 KiB under Wine, then the character.
ws=' \t\n\v\f\r'
for _ in $(seq "$doublings"); do ws=$ws$ws; done
printf '%b' "${ws}k\n tail\n" >"$tmp/in" || framework_failure_ "cannot write $tmp/in"
size=$(stat -c %s "$tmp/in")

how='from a file'
traced_ "$@" <"$tmp/in"
blocks_ "$size"

how='from a file already read up to byte 3'
{
	dd bs=1 skip=3 count=0 status=none
	traced_ "$@"
} <"$tmp/in"
blocks_ $((size - 3))

how='from a pipe'
traced_ "$@" < <(printf ' \t\nk\ntail\n')
if reads_ && [ "$max" -ne 1 ]; then
	failure_ "$how: a read asks for more than one byte: $max"
fi
finish_
