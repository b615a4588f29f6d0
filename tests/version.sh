#!/bin/sh
# The version is said once, in project() and in NEWS: the newest entry of
# NEWS, in GNU's form, is of VERSION, and neither the README nor the manual
# page names any other version of the program (they say VERSION).
#
# usage: version SOURCE_DIR VERSION

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 2 ] || usage_
source=$1 version=$2
newest=$(sed -n 's/^\* Noteworthy changes in release \([^ ]*\) (.*$/\1/p' "$source/NEWS" | head -n 1)
if [ "$newest" != "$version" ]; then
	failure_ "the newest entry of NEWS is of '$newest', and the project is $version"
fi
for doc in README.md litera.1; do
	others=$(grep -noE '(litera[- ]|release |version )v?[0-9]+\.[0-9]+\.[0-9]+' "$source/$doc" |
		grep -vF "$version")
	if [ -n "$others" ]; then
		echo "$others"
		failure_ "$doc names a version of litera that is not $version"
	fi
done
finish_
