#!/bin/bash
# imports.sh finds the same DLLs in litera.exe in any language that the
# builder speaks (the test library's languages_), in which objdump may
# answer in words of its own.  Skipped (77) where Debian's locales package,
# which has localedef and the locales' sources, is not installed.
#
# usage: imports-languages OBJDUMP litera.exe [DLL...]
#
# DLL... are those that imports.sh is given: the runtime DLLs of a shared
# build.

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -ge 2 ] || usage_
languages_
for language in $languages_; do
	speaking_ "$language" sh "$here/imports.sh" "$@" >"$tmp/$language" 2>&1 ||
		logged_failure_ "$tmp/$language" "under $language, imports.sh fails"
	[ "$language" = C ] || cmp -s "$tmp/C" "$tmp/$language" ||
		{ diff "$tmp/C" "$tmp/$language"; failure_ "under $language, imports.sh finds other DLLs"; }
done
finish_
