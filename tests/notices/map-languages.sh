#!/bin/bash
# The link map that a static build writes, from whose English headings
# packaging/components.py reads what the program carries, is the one
# written under C in any language that the builder speaks (the test
# library's languages_), built here with CXX and the toolchain file, those
# of the build that runs the test.  Skipped (77) where Debian's locales
# package, which has localedef and the locales' sources, is not installed.
#
# usage: map-languages CMAKE SOURCE_DIR CXX [TOOLCHAIN_FILE]

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 3 ] || [ $# -eq 4 ] || usage_
cmake=$1 source=$2 cxx=$3 toolchain=${4-}
languages_

# Every language builds at once, in a folder of its own.
for language in $languages_; do
	(
		speaking_ "$language" "$cmake" -S "$source" -B "$tmp/$language" \
			-DCMAKE_CXX_COMPILER="$cxx" ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
			-DLINK_STATIC=ON -DBUILD_TESTING=OFF &&
			speaking_ "$language" "$cmake" --build "$tmp/$language" --target litera
	) >"$tmp/$language.log" 2>&1 || echo "$language" >>"$tmp/failed" &
done
wait
for language in $languages_; do
	if grep -qx "$language" "$tmp/failed" 2>/dev/null; then
		logged_failure_ "$tmp/$language.log" "under $language, the static build fails"
	elif [ "$language" != C ] && ! cmp -s "$tmp/C/litera.map" "$tmp/$language/litera.map"; then
		diff "$tmp/C/litera.map" "$tmp/$language/litera.map" | head -n 20
		failure_ "under $language, the link map is not the one written under C"
	fi
done
finish_
