#!/bin/bash
# The harness fails what it must.  tests/program/cases.sh plays a small
# table against programs of this test's own.  One answers right, and each
# other gets one thing wrong:
# - one reads the rest of its input;
# - one reads ahead only from a file, and one only from a pipe;
# - one answers wrong, and one whose answer goes on past a NUL;
# - one exits 1;
# - one writes to standard error;
# - one hangs, and one hangs and ignores TERM.
# The first passes, and each other fails, saying what it got wrong.  One
# that hangs is ended at the harness's limit, and the table with it.
# The harness runs in a UTF-8 locale, in which a shell's read of bytes
# that are no whole character can go wrong; a program that answers right
# only in it passes.  One that answers right only under LC_ALL=xx_XX.NONE,
# a locale that does not exist, passes with --env LC_ALL=xx_XX.NONE, which
# reaches it without a word of the shell's about the locale, and fails
# without.
# tests/program/table.sh, sourced with a case_ that only writes down the
# names, holds every byte from 0 to 255 alone, and then followed by Q.  A
# copy of it whose sweep stops at 127 does not.
#
# usage: harness PYTHON

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 1 ] || usage_
python=$1

# The table: a letter, the rest of its line left to the next reader; and
# one whose rest begins with the first byte of a character cut short, and
# two NULs.
cat >"$tmp/table" <<'EOF' || framework_failure_ 'cannot write the table'
# shellcheck shell=bash
# shellcheck source-path=SCRIPTDIR source=../lib/texts.sh disable=SC2154
. "$suite/lib/texts.sh"
case_	'Ab'	''	' Ab\n'	"${prompt}A$upper"	0	'b\n'
case_	'A, then a cut character'	''	'A\xe6\0\0b\n'	"${prompt}A$upper"	0	'\xe6\0\0b\n'
EOF
# A program that answers as the program does, reading its input a byte at
# a time, so that it leaves the rest; WRONG makes it get one thing wrong.
cat >"$tmp/fake.py" <<'EOF' || framework_failure_ 'cannot write a program of its own'
import os, signal, sys, time
sys.path.insert(0, sys.argv[1])
sys.dont_write_bytecode = True
import testlib
texts, wrong = testlib.texts(), sys.argv[2]
try:
    os.lseek(0, 0, os.SEEK_CUR)
    seeks = True
except OSError:
    seeks = False
c = b" "
while c and c in b" \t\n\v\f\r":
    c = os.read(0, 1)
if wrong == "stubborn":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if wrong in ("hang", "stubborn"):
    time.sleep(3600)
if wrong == "file-ahead" and seeks or wrong == "pipe-ahead" and not seeks:
    os.read(0, 4096)
answer = c + texts["upper"] if c.isupper() else c + texts["lower"]
if wrong == "answer":
    answer = c + texts["lower"]
if wrong == "nul":
    answer += b"\0x"
if wrong.startswith("locale:") and os.environ.get("LC_ALL") != wrong[7:]:
    answer = c + texts["lower"]
os.write(1, texts["prompt"] + answer)
if wrong == "rest":
    sys.stdin.buffer.read()
if wrong == "stderr":
    sys.stderr.write("a word\n")
sys.exit(1 if wrong == "status" else 0)
EOF

# plays [--env NAME=VALUE] WRONG STATUS WHY [NOT]: the harness, with
# --env NAME=VALUE if given, against the program that gets WRONG wrong,
# exits STATUS, and says WHY, and not NOT, within the limit; the
# harness's own limit on a run is run_limit seconds.
run_limit=$limit
plays() {
	local options=()
	if [ "$1" = --env ]; then
		options=("$1" "$2")
		shift 2
	fi
	returns_ "$2" limited_ env LC_ALL=C.UTF-8 TEST_LIMIT="$run_limit" \
		bash "$suite/program/cases.sh" --table "$tmp/table" "${options[@]}" \
		"$python" "$tmp/fake.py" "$here" "$1" >"$tmp/log" 2>&1 ||
		logged_failure_ "$tmp/log" "the harness, against a program that gets $1 wrong, does not exit $2"
	[ -z "$3" ] || says_ "$tmp/log" "$3" ||
		failure_ "the harness does not say what a program that gets $1 wrong got wrong"
	if [ -n "${4-}" ] && grep -qF -- "$4" "$tmp/log"; then
		logged_failure_ "$tmp/log" "the harness says '$4' of a program that gets $1 wrong"
	fi
}
plays nothing 0 ''
plays rest 1 'the next reader got the wrong rest of the input'
plays file-ahead 1 'FAIL: Ab: the next reader got the wrong rest of the input' 'from a pipe'
plays pipe-ahead 1 'FAIL: Ab, from a pipe: the next reader got the wrong rest of the input' 'FAIL: Ab: '
plays answer 1 'wrong standard output'
plays nul 1 'wrong standard output'
plays status 1 'exit status 1, expected 0'
plays stderr 1 'wrote to standard error'
plays locale:C.UTF-8 0 ''
plays --env LC_ALL=xx_XX.NONE locale:xx_XX.NONE 0 ''
plays locale:xx_XX.NONE 1 'wrong standard output'
run_limit=1
plays hang 1 'FAIL: Ab: no exit within 1 s; the remaining cases are not run' 'cut character'
plays stubborn 1 'FAIL: Ab: no exit within 1 s; the remaining cases are not run' 'cut character'

# sweeps TABLE: TABLE holds a case of every byte alone and one of every
# byte then Q; else says the first that it lacks, and is false.
sweeps() {
	(
		# shellcheck disable=SC2317 # the table calls it
		case_() { printf '%s\n' "$1"; }
		# shellcheck source=/dev/null
		. "$1"
	) >"$tmp/names" || framework_failure_ "cannot source $1"
	for b in $(seq 0 255); do
		printf 'byte %s alone\nbyte %s, then Q\n' "$b" "$b"
	done | grep -vxF -f "$tmp/names" | head -n 1 >"$tmp/lacks"
	[ ! -s "$tmp/lacks" ] || { echo "--- $1 lacks the case '$(cat "$tmp/lacks")'"; false; }
}
sweeps "$suite/program/table.sh" || failure_ 'the table does not play every byte'
{ sed 's/seq 0 255/seq 0 127/' "$suite/program/table.sh" >"$tmp/cut.sh" &&
	grep -q 'seq 0 127' "$tmp/cut.sh"; } ||
	framework_failure_ "cannot cut the sweep of a copy of the table"
if sweeps "$tmp/cut.sh" >"$tmp/log"; then
	failure_ 'the check passes a table whose sweep stops at byte 127'
fi
finish_
