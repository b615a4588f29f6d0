#!/bin/sh
# The version is said once, in project() and in NEWS: the newest entry of
# NEWS, in GNU's form, as the release reads it (packaging/news.py), is of
# VERSION, and neither the README nor either manual page, English or
# Romanian, names any other version of the program (they say VERSION), as
# the checks show they would find in a copy of each that says another.
#
# usage: version PYTHON SOURCE_DIR VERSION

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 3 ] || usage_
python=$1 source=$2 version=$3
# newest NEWS: true if the newest entry of the file NEWS is of VERSION, as
# the release reads it; else says which it is.
newest() {
	got=$("$python" -B -c 'import sys
sys.path.insert(0, sys.argv[1])
import news
entry = news.newest(sys.argv[2])
print(entry and entry.version)' "$source/packaging" "$1")
	[ "$got" = "$version" ] && return
	echo "the newest entry of $1 is of '$got', and the project is $version"
	return 1
}
newest "$source/NEWS" || failure_ 'NEWS'
# The check itself: it fails on a copy of NEWS whose newest entry is of
# another version.
{ printf '* Noteworthy changes in release 99.0.0 (????-??-??) [?]\n\n' &&
	cat "$source/NEWS"; } >"$tmp/NEWS" || framework_failure_ 'cannot copy NEWS'
newest "$tmp/NEWS" >/dev/null && failure_ 'the check passes a NEWS whose newest entry is of 99.0.0'
docs='README.md BUILDING.md litera.1 litera.ro.1'
# stray DIR: the documents in DIR name no other version of litera than
# VERSION; else says which lines do, and fails.
stray() {
	status=0
	for doc in $docs; do
		if grep -noE '(litera[- ]|release |version |versiunea )v?[0-9]+\.[0-9]+\.[0-9]+' "$1/$doc" |
			grep -vF "$version"; then
			echo "$doc names a version of litera that is not $version"
			status=1
		fi
	done
	return "$status"
}
stray "$source" || failure_ 'a document names another version'
# The check itself: it fails on a copy of the documents in which the
# README, or a page, names another version.
for planted in $docs; do
	mkdir "$tmp/$planted" || framework_failure_ "mkdir $tmp/$planted"
	for doc in $docs; do
		cp "$source/$doc" "$tmp/$planted/" || framework_failure_ "cannot copy $doc"
	done
	echo 'litera 99.0.0' >>"$tmp/$planted/$planted"
	stray "$tmp/$planted" >/dev/null &&
		failure_ "the check passes a $planted that names litera 99.0.0"
done
finish_
