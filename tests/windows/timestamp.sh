#!/bin/sh
# litera.exe's PE header holds no time stamp, so that two builds of the same
# source give the same bytes.
#
# usage: timestamp litera.exe

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 1 ] || usage_
word() { od -An -tu4 --endian=little -j "$1" -N 4 "$2" | tr -d ' '; }
pe=$(word 60 "$1")	# e_lfanew: where the PE header starts
if [ "$(od -An -c -j "$pe" -N 4 "$1" | tr -d ' ')" != 'PE\0\0' ]; then
	failure_ "$1 has no PE header"
	finish_
fi
stamp=$(word $((pe + 8)) "$1")	# TimeDateStamp, after Machine and NumberOfSections
echo "TimeDateStamp: $stamp"
[ "$stamp" -eq 0 ] || failure_ 'the PE header holds a time stamp'
finish_
