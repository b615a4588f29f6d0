#!/bin/sh
# Each manual page is clean to mandoc's lint, every level included, and
# a Romanian one (NAME.ro.1) writes ș and ț, with the comma below, as
# Debian's Romanian pages do, never ş and ţ, with the cedilla.  A page
# they refer to that this machine lacks (ascii(7), from Debian's manpages)
# is not the pages' fault, and skips the test (77) once each page is
# checked; so does a machine without mandoc.  What mandoc says of its own
# database is no finding.
#
# usage: manual PAGE...

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -ge 1 ] || usage_
command -v mandoc >/dev/null || skip_ "no mandoc (Debian's mandoc)"
lacks='' failed=no
for page in "$@"; do
	out=$(mandoc -T lint -W all "$page" 2>&1)
	status=$?
	findings=$(printf '%s\n' "$out" | grep -F "$page:")
	missing=$(printf '%s\n' "$findings" | sed -n 's/.*STYLE: referenced manual not found: Xr //p')
	if [ -n "$findings" ] && [ "$(printf '%s\n' "$findings" | grep -vc 'referenced manual not found')" -eq 0 ]; then
		echo "$findings"
		lacks=$(printf '%s\n' "$lacks" "$missing" | sed '/^$/d' | sort -u)
	elif [ -n "$findings" ] || [ "$status" -ne 0 ]; then
		echo "$out"
		failure_ "mandoc -T lint -W all $page: status $status"
		failed=yes
	fi
	case $page in
	*.ro.1)	! grep -nF -e 'ş' -e 'ţ' -e 'Ş' -e 'Ţ' "$page" ||
			{ failure_ "$page writes s or t with the cedilla, not the comma below"
			failed=yes; } ;;
	esac
done
[ "$failed" = yes ] || [ -z "$lacks" ] ||
	skip_ "this machine lacks $lacks (Debian's manpages)"
finish_
