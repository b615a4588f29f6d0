#!/bin/bash
# The verdict of libraries.sh, from outside.  libraries.sh passes a copy
# of the test libraries and of itself.  It fails each copy in which one
# word of a library is planted wrong:
# - failure_ that does not fail;
# - finish_ that always exits 0;
# - compare_ that compares a file with itself;
# - says_ that finds what is not there;
# - open_in_child_ that always finds the descriptor closed;
# - own_git_ that lets the builder's git configuration in, where there is
#   git, which libraries.sh needs to see it;
# - testlib's fail that does not fail.
#
# usage: libraries-planted PYTHON

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 1 ] || usage_
python=$1
# Its verdict is its own, not that of the init.sh whose faults it plants: a fault in this tree's
# failure_ or finish_ would else pass it.
failed_=0
failure_() { echo "FAIL: $*"; failed_=1; }
logged_failure_() { [ ! -s "$1" ] || cat "$1"; shift; failure_ "$@"; }
finish_() { exit "$failed_"; }

# planted NAME FILE FROM TO: libraries.sh on a copy of the libraries in
# which FILE has the line FROM, which must be there, made TO; NAME names
# the copy, and an empty FILE plants nothing.  Its status.
planted() {
	local copy=$tmp/$1
	{ mkdir "$copy" && cp "$here/init.sh" "$here/testlib.py" "$here/libraries.sh" \
		"$here/texts.sh" "$copy/"; } || framework_failure_ "cannot copy the libraries"
	if [ -n "$2" ]; then
		FROM=$3 TO=$4 "$python" -c 'import os, sys
path = sys.argv[1]
lines = open(path).read().split("\n")
if os.environ["FROM"] not in lines:
    sys.exit(path + " has no line " + repr(os.environ["FROM"]))
lines[lines.index(os.environ["FROM"])] = os.environ["TO"]
open(path, "w").write("\n".join(lines))' "$copy/$2" || framework_failure_ "cannot plant into $2"
	fi
	bash "$copy/libraries.sh" "$python" >"$tmp/$1.log" 2>&1
}

planted none '' '' '' || logged_failure_ "$tmp/none.log" 'libraries.sh fails the libraries as they are'
# NAME|FILE|FROM|TO, one fault a line, each line of a library whole.
# shellcheck disable=SC2016 # the libraries' own words
while IFS='|' read -r name file from to; do
	[ "$name" != git-config ] || command -v git >/dev/null || continue
	if planted "$name" "$file" "$from" "$to"; then
		logged_failure_ "$tmp/$name.log" "libraries.sh passes the libraries with $file's '$from' made '$to'"
	fi
done <<'FAULTS'
failure|init.sh|	failed_=1|	failed_=0
finish|init.sh|	exit "$failed_"|	exit 0
compare|init.sh|	cmp -s "$1" "$2" && return 0|	cmp -s "$1" "$1" && return 0
says|init.sh|			return 1|			return 0
open-in-child|init.sh|	[ -n "$on_" ] &&|	false &&
git-config|init.sh|	export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null|	:
fail|testlib.py|    _failed = True|    _failed = False
FAULTS
finish_
