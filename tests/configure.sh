#!/bin/bash
# Configure gives a distribution's build what it asks for, and says what it
# lacks: a plain build (no preset, no options) links the shared runtimes,
# compiles the program with no flags of its own, only those given (here
# none), and runs no memcheck, though valgrind is here; a static build whose
# compiler finds no static C library stops and names it; without Debian's
# package records a static build writes no NOTICES and no bill, its tests
# of them are skipped saying why, and cpack refuses; a cross build with no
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

if ! CXXFLAGS='' CPPFLAGS='' LDFLAGS='' configure plain -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ||
	! "$cmake" --build "$tmp/plain" --target litera >/dev/null; then
	cat "$tmp/log"
	failure_ 'a plain build does not build'
else
	"$objdump" -p "$tmp/plain/litera" | grep -q 'NEEDED.*libstdc++' ||
		failure_ 'a plain build is not linked with the shared C++ runtime'
	# The flags between the compiler and -o, but for the language standard.
	command=$(sed -n 's|^ *"command": "\(.*-o CMakeFiles/litera\.dir/main\.cpp\.o .*\)",$|\1|p' \
		"$tmp/plain/compile_commands.json")
	own=$(echo "$command" | sed 's| -o .*||; s|^[^ ]*||; s|-std=[^ ]*||; s|^ *||; s| *$||')
	if [ -z "$command" ]; then
		failure_ 'a plain build has no command that compiles main.cpp'
	elif [ -n "$own" ]; then
		failure_ "a plain build compiles main.cpp with flags of its own: $own"
	fi
	tests plain | grep -qx cases || failure_ 'a plain build has no test of the cases'
	if tests plain | grep -x cases-memcheck; then
		failure_ 'a plain build runs memcheck without MEMCHECK'
	fi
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
mkdir "$tmp/no-dpkg" && printf '#!/bin/sh\nexit 1\n' >"$tmp/no-dpkg/dpkg-query" &&
	chmod +x "$tmp/no-dpkg/dpkg-query" || exit 2
if ! PATH=$tmp/no-dpkg:$PATH configure unowned -DLINK_STATIC=ON; then
	cat "$tmp/log"
	failure_ 'a static build does not configure without package records'
else
	grep -qF 'No notices: no Debian package holds what the static program links' "$tmp/log" ||
		{ cat "$tmp/log"; failure_ 'a static build without package records does not say why it has no notices'; }
	for f in NOTICES packages.json; do
		[ ! -e "$tmp/unowned/$f" ] || failure_ "a static build without package records wrote $f"
	done
	"$ctest" --test-dir "$tmp/unowned" -V -R '^(notices|bill-schema|release)$' \
		>"$tmp/ctest.log" 2>&1
	if [ "$(grep -c 'SKIP: No notices: no Debian package holds' "$tmp/ctest.log")" -ne 3 ] ||
		[ "$(grep -c '\*\*\*Skipped' "$tmp/ctest.log")" -ne 3 ]; then
		cat "$tmp/ctest.log"
		failure_ 'the tests of the notices are not skipped, saying why'
	fi
	if "$cmake" -E chdir "$tmp/unowned" cpack >"$tmp/cpack.log" 2>&1; then
		failure_ 'cpack made a release without package records'
	fi
	grep -qF 'No release archive: no Debian package holds' "$tmp/cpack.log" ||
		{ cat "$tmp/cpack.log"; failure_ 'cpack does not say why it makes no release'; }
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
