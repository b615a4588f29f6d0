#!/bin/bash
# Configure gives a distribution's build what it asks for, and says what it
# lacks: a plain build (no preset, no options) links the shared runtimes,
# runs no memcheck, though valgrind is here, and no release test, saying
# why, and its target release refuses; a static build whose compiler finds
# no static C library stops and names it; without Debian's package records
# a static build writes no NOTICES and no bill, leaves out the release
# tests saying why, and its target release refuses; a cross build with no
# emulator configures, leaves out the tests that run the program, keeps
# the others, and names the emulator that fits its target.
#
# usage: configure CMAKE CTEST SOURCE_DIR CXX OBJDUMP

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 5 ] || usage_
cmake=$1 ctest=$2 source=$3 cxx=$4 objdump=$5

# configure DIR [ARG...]: configures the source in DIR, its output, lines
# joined, in $tmp/log.
configure() {
	local dir=$1
	shift
	"$cmake" -S "$source" -B "$tmp/$dir" -DCMAKE_CXX_COMPILER="$cxx" "$@" 2>&1 |
		tr -s ' \n' '  ' >"$tmp/log"
	return "${PIPESTATUS[0]}"
}
# tests DIR: the names of the tests of the build in DIR, one a line.
tests() {
	"$ctest" --test-dir "$tmp/$1" --show-only=json-v1 |
		sed -n 's/^ *"name" : "\(.*\)",$/\1/p'
}

if ! configure plain || ! "$cmake" --build "$tmp/plain" --target litera >/dev/null; then
	cat "$tmp/log"
	failure_ 'a plain build does not build'
else
	"$objdump" -p "$tmp/plain/litera" | grep -q 'NEEDED.*libstdc++' ||
		failure_ 'a plain build is not linked with the shared C++ runtime'
	tests plain | grep -qx cases || failure_ 'a plain build has no test of the cases'
	if tests plain | grep -x cases-memcheck; then
		failure_ 'a plain build runs memcheck without MEMCHECK'
	fi
	says_ "$tmp/log" 'The release tests are left out: this build links the runtimes dynamically' ||
		failure_ 'a plain build does not say why it has no release tests'
	if tests plain | grep -xE 'release|notices|release-tree'; then
		failure_ 'a plain build has release tests'
	fi
	returns_ 2 "$cmake" --build "$tmp/plain" --target release >"$tmp/release.log" 2>&1 ||
		failure_ 'a plain build made a release'
	says_ "$tmp/release.log" 'LINK_STATIC is off' ||
		failure_ 'the release of a plain build does not say that LINK_STATIC is off'
fi

# A compiler that finds no static C library, as on a Fedora without
# glibc-static.
cat >"$tmp/cxx-no-libc-a" <<EOF || exit 2
#!/bin/sh
case "\$*" in *-print-file-name=libc.a*) echo libc.a; exit 0 ;; esac
exec "$cxx" "\$@"
EOF
chmod +x "$tmp/cxx-no-libc-a" || exit 2
configure no-libc-a -DLINK_STATIC=ON -DCMAKE_CXX_COMPILER="$tmp/cxx-no-libc-a" &&
	failure_ 'a static build configures where the compiler finds no libc.a'
grep -qF 'finds no libc.a, which a static program is linked with' "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'a static build without libc.a does not say that it lacks it'; }

# A system without Debian's package records: dpkg-query knows no file.
fake_records_ "$tmp/no-records"
if ! DPKG_ADMINDIR=$tmp/no-records configure unowned -DLINK_STATIC=ON; then
	cat "$tmp/log"
	failure_ 'a static build does not configure without package records'
else
	grep -qF 'No notices: no Debian package holds what the static program links' "$tmp/log" ||
		{ cat "$tmp/log"; failure_ 'a static build without package records does not say why it has no notices'; }
	grep -qF 'The release tests are left out: no Debian package holds' "$tmp/log" ||
		{ cat "$tmp/log"; failure_ 'a static build without package records does not say why it has no release tests'; }
	[ ! -e "$tmp/unowned/NOTICES" ] || failure_ 'a static build without package records wrote NOTICES'
	if tests unowned | grep -xE 'release|notices|bill-schema'; then
		failure_ 'a static build without package records has release tests'
	fi
	returns_ 2 "$cmake" --build "$tmp/unowned" --target release >"$tmp/release.log" 2>&1 ||
		failure_ 'a static build without package records made a release'
	says_ "$tmp/release.log" 'No release archive: no Debian package holds' ||
		failure_ 'the release without package records does not say why it makes none'
fi

# A cross build for another machine, with no emulator.
if ! configure cross -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64; then
	cat "$tmp/log"
	failure_ 'a cross build with no emulator does not configure'
else
	if ! grep -qF 'The tests that run litera are left out' "$tmp/log" ||
		! grep -qF 'Set it to qemu-aarch64' "$tmp/log"; then
		cat "$tmp/log"
		failure_ 'a cross build does not say which tests it leaves out, and why'
	fi
	tests cross >"$tmp/cross-tests"
	grep -qx version "$tmp/cross-tests" ||
		failure_ 'a cross build has no test of the version'
	if grep -xE 'cases|prompt|write-error|terminal' "$tmp/cross-tests"; then
		failure_ 'a cross build with no emulator runs the program'
	fi
fi
finish_
