#!/bin/bash
# The test libraries do what they say in any language that a builder
# speaks (the test library's languages_), Turkish among them, whose i and
# I are not each other's case: libraries.sh passes under each.  Skipped
# (77) where Debian's locales package, which has localedef and the
# locales' sources, is not installed.
#
# usage: libraries-languages PYTHON
#
# PYTHON runs the Python tests.

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 1 ] || usage_
languages_
for language in $languages_; do
	speaking_ "$language" bash "$here/libraries.sh" "$1" >"$tmp/$language" 2>&1 ||
		echo "$language" >>"$tmp/failed" &
done
wait
for language in $languages_; do
	! grep -qx "$language" "$tmp/failed" 2>/dev/null ||
		logged_failure_ "$tmp/$language" "under $language, libraries.sh fails"
done
finish_
