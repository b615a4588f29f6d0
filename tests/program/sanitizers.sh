#!/bin/sh
# The program is built with the sanitizers that the sanitize preset
# promises: it needs AddressSanitizer's and UndefinedBehaviorSanitizer's
# runtimes, and AddressSanitizer runs in it, as its help shows.
#
# usage: sanitizers OBJDUMP COMMAND [ARG...]

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -ge 2 ] || usage_
objdump=$1
shift
program=$(command -v "$1") || framework_failure_ "no $1"
for runtime in libasan libubsan; do
	LC_ALL=C "$objdump" -p "$program" | grep -q "NEEDED *$runtime\\.so" ||
		failure_ "$program does not need $runtime"
done
echo a | ASAN_OPTIONS=help=1 limited_ "$@" 2>"$tmp/err" >/dev/null
grep -q 'Available flags for AddressSanitizer' "$tmp/err" ||
	{ cat "$tmp/err"; failure_ 'AddressSanitizer does not run in the program'; }
finish_
