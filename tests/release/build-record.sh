#!/bin/bash
# The build record that the release writes (record.json, in the build
# tree) names each file's package by NAME:ARCH, as dpkg-query is asked.
# The test's own package records have a second architecture's C and C++
# libraries installed too, as a cross-builder has them.  With them, the
# record of this build is the same, byte for byte.  This is checked where
# what was linked is of packages of which several architectures can be
# installed at once.
# The record also names:
# - the linker that ran, as binutils'.  It wrote the link map, GNU ld's,
#   whatever linker CMake found;
# - the shared libraries that the linker loads, binutils' BFD, which
#   writes the program, among them;
# - GCC's collect2, which runs the linker, where the compiler's driver
#   runs it.
#
# usage: build-record PYTHON RELEASE_PY FACTS

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
build=$(fact_ build_dir)

# recorded DIST: the record of this build's release into DIST, kept as DIST.json.
recorded() {
	{ release_py_ make dist="$1" >"$1.log" 2>&1 &&
		cp "$build/record.json" "$1.json"; } || logged_failure_ "$1.log" "no release into $1"
}
# role RECORD ROLE: the packages of the files of ROLE in RECORD, one a line.
role() {
	"$python" -c 'import json, sys
record = json.load(open(sys.argv[1]))
print("\n".join(record["files"][p] or "none" for p in record["roles"][sys.argv[2]]))' "$@"
}
# paths RECORD ROLE: the files of ROLE in RECORD, one a line.
paths() {
	"$python" -c 'import json, sys
print("\n".join(json.load(open(sys.argv[1]))["roles"].get(sys.argv[2], [])))' "$@"
}
recorded "$tmp/one"
role "$tmp/one.json" ld | grep -q '^binutils' ||
	failure_ "the record names the linker $(role "$tmp/one.json" ld), and GNU ld wrote the link map"
for library in $(LC_ALL=C ldd "$(paths "$tmp/one.json" ld)" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p'); do
	paths "$tmp/one.json" loaded | grep -qxF "$(realpath "$library")" ||
		failure_ "the linker loads $library, which the record does not name"
done
collect2=$("$(fact_ cxx)" -print-prog-name=collect2)
if [ -f "$collect2" ]; then
	paths "$tmp/one.json" collect2 | grep -qxF "$(realpath "$collect2")" ||
		failure_ "the compiler runs $collect2, which the record does not name"
fi

# Each package of what was linked that can be installed for several architectures at once,
# as the C and C++ libraries of the machine's own can, installed for a second one too.
edits=
for package in $(role "$tmp/one.json" linked | sort -u); do
	[ "$(LC_ALL=C dpkg-query -W -f='${Multi-Arch}' "$package")" = same ] || continue
	other=arm64
	[ "${package#*:}" != arm64 ] || other=amd64
	edits="$edits +${package%%:*}:$other=0.0-$other"
done
if [ -z "$edits" ]; then
	echo "no package of what was linked is installed for several architectures at once"
	finish_
fi
# shellcheck disable=SC2086 # one edit a word
records_ "$tmp/second" $edits
DPKG_ADMINDIR=$tmp/second recorded "$tmp/two"
compare_ "$tmp/one.json" "$tmp/two.json" ||
	failure_ 'the build record differs with a second architecture of the libraries'
finish_
