#!/bin/bash
# The build record names each package by NAME:ARCH, as dpkg-query is asked:
# with package records of the test's own in which a second architecture's
# C and C++ libraries are installed too, as a cross-builder has them, the
# record that configure's plan writes for this build is the same, byte for
# byte; and with every package of it at another version, it names the
# other versions.
#
# usage: record PYTHON RELEASE_PY FACTS

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
edits=

# plan RECORD: the plan of this build, as no release build, writing RECORD.
plan() {
	"$python" "$release_py" plan "$facts" --set release_dir= \
		--set record="$1" >"$tmp/log" 2>&1
	[ -s "$1" ] || logged_failure_ "$tmp/log" "the plan wrote no $1"
}
plan "$tmp/record.json"
# packages RECORD: the NAME:ARCH of each package of RECORD, one a line.
packages() {
	"$python" -c 'import json, sys; print("\n".join(sorted(json.load(open(sys.argv[1]))["packages"])))' "$1"
}
for name in libc6-dev libgcc-12-dev libstdc++-12-dev; do
	packages "$tmp/record.json" | grep -q "^$name:" || continue
	arch=$(packages "$tmp/record.json" | sed -n "s/^$name:\\(.*\\)/\\1/p")
	other=arm64
	[ "$arch" != arm64 ] || other=amd64
	edits="$edits +$name:$other=0.0-$other"
done
[ -n "${edits-}" ] || framework_failure_ 'the record holds no C or C++ library'
# shellcheck disable=SC2086 # one edit a word
records_ "$tmp/second" $edits
DPKG_ADMINDIR=$tmp/second plan "$tmp/second.json"
compare_ "$tmp/record.json" "$tmp/second.json" ||
	failure_ 'the build record differs with a second architecture of the libraries'

# shellcheck disable=SC2046 # one edit a word
records_ "$tmp/newer" $(packages "$tmp/record.json" | sed 's/$/=99:9-newer/')
DPKG_ADMINDIR=$tmp/newer plan "$tmp/newer.json"
[ "$(grep -c '"version": "99:9-newer"' "$tmp/newer.json")" -eq "$(packages "$tmp/record.json" | wc -l)" ] ||
	failure_ 'the build record does not name the versions that the package records give'
finish_
