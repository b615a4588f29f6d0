#!/bin/sh
# The manual page is clean to mandoc's lint, every level included.  A page
# it refers to that this machine lacks (ascii(7), from Debian's manpages)
# is not the page's fault, and skips the test (77); so does a machine
# without mandoc.  What mandoc says of its own database is no finding.
#
# usage: manual PAGE

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 1 ] || usage_
command -v mandoc >/dev/null || skip_ "no mandoc (Debian's mandoc)"
out=$(mandoc -T lint -W all "$1" 2>&1)
status=$?
findings=$(printf '%s\n' "$out" | grep -F "$1:")
missing=$(printf '%s\n' "$findings" | sed -n 's/.*STYLE: referenced manual not found: Xr //p')
if [ -n "$findings" ] && [ "$(printf '%s\n' "$findings" | grep -vc 'referenced manual not found')" -eq 0 ]; then
	echo "$findings"
	skip_ "this machine lacks $missing (Debian's manpages)"
fi
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
	echo "$out"
	failure_ "mandoc -T lint -W all $1: status $status"
fi
finish_
