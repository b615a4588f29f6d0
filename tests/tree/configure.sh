#!/bin/bash
# Configure gives a distribution's build what it asks for, and says what
# it lacks:
# - a plain build (no preset, no options) needs no C compiler and links
#   the shared runtimes, the C++ one libstdc++ or libc++.  It compiles the
#   program with the flags given alone (here none), and runs no memcheck,
#   though valgrind is here.  It skips the release tests, saying why, and
#   makes no release.  Its tests build what changed first.  It installs the
#   README, NEWS, the licence, which INSTALL_LICENSE off leaves out, and
#   both manual pages;
# - without Python, a static build stops, saying that Python writes its
#   notices; a plain one still builds the program, its tests skip, saying
#   why, and its release targets say why they make nothing;
# - a preset that names its compiler stops with another;
# - a static build whose compiler finds no static C library, or neither
#   static library, stops and names what it lacks; a release build says
#   that it makes no release, and what to install;
# - a static build with libc++ asks for libc++.a, and not for the
#   libstdc++.a that it does not link;
# - a static build whose compiler links with lld stops, and says that the
#   notices read GNU ld's link map;
# - a LINK_STATIC that CMake takes as false (N) makes no static build and
#   no release, whatever the word;
# - without Debian's package records, where the compiler finds both static
#   libraries, a static build still installs NOTICES, which name the C
#   library's version as its headers give it; it skips the release tests,
#   saying why, and its target release refuses;
# - a cross build with no emulator configures, and skips the tests that
#   run the program, naming each and why, and keeps the others; it names
#   the emulator that fits its target, also for the Windows build, whose
#   toolchain would take Wine;
# - a cross build with an emulator runs every test that runs the program,
#   under it, but reads, whose strace follows the program only where it
#   runs natively or under Wine.
#
# usage: configure CMAKE CTEST SOURCE_DIR CXX OBJDUMP

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 5 ] || usage_
cmake=$1 ctest=$2 source=$3 cxx=$4 objdump=$5

# configure DIR [ARG...]: configures the source in DIR, its output in
# $tmp/log and $tmp/DIR.log; its status.
configure() {
	local dir=$1 status
	shift
	configure_ -S "$source" -B "$tmp/$dir" -DCMAKE_CXX_COMPILER="$cxx" "$@"
	status=$?
	cp "$tmp/log" "$tmp/$dir.log"
	return "$status"
}
# left_out DIR NAME WHY: the build in DIR leaves out the test NAME, which
# its configure names, saying WHY, and which ctest lists and skips, saying
# it again.
left_out() {
	"$ctest" --test-dir "$tmp/$1" -V -R "^$2\$" >"$tmp/left-out.log" 2>&1
	says_ "$tmp/$1.log" "Left out here, $2: " "$3" &&
		says_ "$tmp/left-out.log" "SKIP: " "$3" "$2 (Skipped)"
}
# no_release DIR WHAT WHY: the build in DIR, WHAT, skips its release
# tests, and its target release refuses, each saying WHY.
no_release() {
	left_out "$1" release "$3" || failure_ "$2 does not skip the release tests, saying why"
	returns_ 2 "$cmake" --build "$tmp/$1" --target release >"$tmp/release.log" 2>&1 ||
		failure_ "$2 made a release"
	says_ "$tmp/release.log" "$3" ||
		failure_ "the release of $2 does not say why it makes none"
}
# tests DIR: the names of the tests of the build in DIR, one a line.
tests() {
	"$ctest" --test-dir "$tmp/$1" --show-only=json-v1 |
		sed -n 's/^ *"name" : "\(.*\)",$/\1/p'
}
# runners DIR COMMAND: the names of the tests of the build in DIR whose
# command holds COMMAND, and runs it, sorted, one a line: a test left out
# names the command that it would run, and runs none.
runners() {
	"$ctest" --test-dir "$tmp/$1" -N -V | want=$2 awk '
		/^[0-9]+: Test command: / { n = $1 + 0
			runs[n] = index($0, ENVIRON["want"]) > 0 && !index($0, "\"echo \"SKIP: $1\"; exit 77\"") }
		/^ *Test +#[0-9]+: / { n = substr($2, 2) + 0; if (runs[n]) print $3 }' | sort
}

# No C compiler is there: a plain build builds no benchmark, which needs one.
if ! CC=$tmp/no-cc CXXFLAGS='' CPPFLAGS='' LDFLAGS='' configure plain -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ||
	! "$cmake" --build "$tmp/plain" --target litera >/dev/null; then
	cat "$tmp/log"
	failure_ 'a plain build does not build'
else
	LC_ALL=C "$objdump" -p "$tmp/plain/litera" | grep -qE 'NEEDED +lib(std)?c\+\+\.so' ||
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
	if tests plain | grep -E '^cases-memcheck'; then
		failure_ 'a plain build runs memcheck without MEMCHECK'
	fi
	says_ "$tmp/log" 'The release tests are left out: LINK_STATIC is off' ||
		failure_ 'a plain build does not say why it has no release tests'
	! grep -q 'No release' "$tmp/log" || failure_ 'a plain build, which asks for no release, is told "No release"'
	no_release plain 'a plain build' 'LINK_STATIC is off'
	# What a distribution stages: the program, its page in English and in
	# Romanian, the README and NEWS, and the licence, unless
	# INSTALL_LICENSE is off.
	docs=usr/share/doc/litera
	for licence in ON OFF; do
		want="usr/bin/litera $docs/LICENSE $docs/NEWS $docs/README.md usr/share/man/man1/litera.1 usr/share/man/ro/man1/litera.1 "
		if [ "$licence" = OFF ]; then
			configure plain -DINSTALL_LICENSE=OFF || cat "$tmp/log"
			want=${want/ $docs\/LICENSE/}
		fi
		DESTDIR=$tmp/stage-$licence "$cmake" --install "$tmp/plain" --prefix /usr >/dev/null
		got=$(cd "$tmp/stage-$licence" && find . -type f -printf '%P\n' | sort | tr '\n' ' ')
		[ "$got" = "$want" ] ||
			failure_ "a plain build with INSTALL_LICENSE $licence installs $got, not $want"
	done
	for f in LICENSE NEWS README.md; do
		cmp -s "$source/$f" "$tmp/stage-ON/$docs/$f" || failure_ "$docs/$f is not $f"
	done
	for page in man1/litera.1:litera.1 ro/man1/litera.1:litera.ro.1; do
		cmp -s "$source/${page#*:}" "$tmp/stage-ON/usr/share/man/${page%:*}" ||
			failure_ "usr/share/man/${page%:*} is not ${page#*:}"
	done
fi

# A build's tests build it first: after a change to main.cpp, with no
# build of its own, ctest tests the program as changed.
source_copy_ "$tmp/copy" "$source"
if ! configure_ -S "$tmp/copy" -B "$tmp/first" -DCMAKE_CXX_COMPILER="$cxx" ||
	! "$ctest" --test-dir "$tmp/first" -R '^prompt$' >"$tmp/first.log" 2>&1; then
	logged_failure_ "$tmp/first.log" 'the prompt test of a build that ctest builds first fails'
else
	sed -i 's/"c="/"C="/' "$tmp/copy/main.cpp" || framework_failure_ 'cannot change main.cpp'
	returns_ 8 "$ctest" --test-dir "$tmp/first" -R '^prompt$' >"$tmp/first.log" 2>&1 ||
		logged_failure_ "$tmp/first.log" 'ctest tests the program as it was before a change to main.cpp'
fi

# Without Python: a static build stops for want of it, where the compiler
# finds the static libraries, which it would stop for first.
if ! "$cxx" -print-file-name=libc.a | grep -q '^/' ||
	! "$cxx" -print-file-name=libstdc++.a | grep -q '^/'; then
	echo "$cxx finds no libc.a or libstdc++.a: no static build without Python"
else
	configure no-python-static -DLINK_STATIC=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON &&
		failure_ 'a static build configured without Python'
	says_ "$tmp/log" 'LINK_STATIC is on, and this build found no Python 3, which writes a release' ||
		failure_ 'a static build without Python does not say why it stops'
fi
if ! configure no-python -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON ||
	! "$cmake" --build "$tmp/no-python" --target litera >"$tmp/build.log" 2>&1; then
	logged_failure_ "$tmp/build.log" 'without Python, a plain build does not build the program'
else
	left_out no-python cases 'configure found no Python 3, which the tests need' ||
		failure_ 'without Python, the tests do not skip, saying why'
	for target in release release-source; do
		returns_ 2 "$cmake" --build "$tmp/no-python" --target "$target" >"$tmp/release.log" 2>&1 ||
			failure_ "without Python, the target $target did not fail"
		says_ "$tmp/release.log" 'found no Python 3, which writes a release' ||
			failure_ "without Python, the target $target does not say that it needs Python"
	done
fi

# A preset that names its compiler stops with another.
if "$cxx" -dM -E -x c++ /dev/null | grep -q __clang__; then
	echo "$cxx is clang: the clang preset's check of its compiler is not played"
elif (cd "$source" && "$cmake" --preset clang -B "$tmp/clang-with-another" \
	-DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER="$cxx") >"$tmp/log" 2>&1; then
	failure_ "the clang preset configured with $cxx"
else
	says_ "$tmp/log" 'meant to be made with Clang' ||
		failure_ "the clang preset given $cxx does not say why it stops"
fi

# A compiler that finds no static C library, as on a Fedora without
# glibc-static, and one that finds neither static library, Fedora's
# default: the message names what is missing, whichever the compiler
# that runs this test lacks itself.
for lacks in libc.a 'libstdc++.a libc.a' 'libc++.a libstdc++.a libc.a'; do
	name=no-$(echo "$lacks" | tr -c 'a-z\n' -)
	cxx_without_ "$tmp/cxx-$name" "$lacks" "$cxx"
	configure "$name" -DLINK_STATIC=ON -DCMAKE_CXX_COMPILER="$tmp/cxx-$name" &&
		failure_ "a static build configures where the compiler finds no $lacks"
	tr -s ' \n' '  ' <"$tmp/log" |
		grep -qE 'finds no ((libstdc|libc)\+\+\.a and )?libc\.a, which a static program is linked with' ||
		logged_failure_ "$tmp/log" "a static build without $lacks does not say that it lacks it"
done
# A compiler that links with lld, whose link map is of another form.
{ printf '#!/bin/sh\ncase "$*" in *-Wl,--version*) echo "Debian LLD 14.0.6 (compatible with GNU linkers)"; exit 0 ;; esac\nexec "%s" "$@"\n' \
	"$cxx" >"$tmp/cxx-lld" && chmod +x "$tmp/cxx-lld"; } || framework_failure_ 'cannot write a compiler of its own'
configure lld -DLINK_STATIC=ON -DCMAKE_CXX_COMPILER="$tmp/cxx-lld" &&
	failure_ 'a static build configures with a compiler that links with lld'
says_ "$tmp/log" 'links with Debian LLD 14.0.6 (compatible with GNU linkers), whose link map the notices cannot read' \
	'link with GNU ld' || failure_ 'a static build linked with lld does not say why it stops'
configure false-static -DLINK_STATIC=N -DBUILD_TESTING=OFF ||
	logged_failure_ "$tmp/log" 'a build with LINK_STATIC=N does not configure'
says_ "$tmp/log" 'The release tests are left out: LINK_STATIC is off' ||
	failure_ 'a build with LINK_STATIC=N does not say that LINK_STATIC is off'
configure no-static-release -DLINK_STATIC=ON -DCMAKE_CXX_COMPILER="$tmp/cxx-no-libc---a-libstdc---a-libc-a" \
	-DRELEASE_DIR="$tmp/dist" && failure_ 'a release build configures without the static libraries'
says_ "$tmp/log" 'No release:' 'and no libc.a, which a static program is linked with' \
	'libc6-dev (Fedora: glibc-static)' ||
	failure_ 'a release build without the static libraries does not say what to install'
# With libc++, as clang++ -stdlib=libc++ links it, libstdc++.a plays no part; the builder's
# flags (-m32, say) play none either.
if command -v clang++ >/dev/null && clang++ -stdlib=libc++ -print-file-name=libc++.a | grep -q /; then
	cxx_without_ "$tmp/clang-libc++" libstdc++.a clang++ -stdlib=libc++
	CXXFLAGS='' CPPFLAGS='' LDFLAGS='' configure libc++ -DLINK_STATIC=ON -DBUILD_TESTING=OFF \
		-DCMAKE_CXX_COMPILER="$tmp/clang-libc++" ||
		logged_failure_ "$tmp/log" 'a static build with libc++ does not configure without libstdc++.a'
	cxx_without_ "$tmp/clang-no-libc++" libc++.a clang++ -stdlib=libc++
	CXXFLAGS='' CPPFLAGS='' LDFLAGS='' configure no-libc++ -DLINK_STATIC=ON -DBUILD_TESTING=OFF \
		-DCMAKE_CXX_COMPILER="$tmp/clang-no-libc++" &&
		failure_ 'a static build with libc++ configures without libc++.a'
	says_ "$tmp/log" 'finds no libc++.a' || failure_ 'a static build with libc++ does not say that it lacks libc++.a'
fi

# A system without Debian's package records: dpkg-query knows no file.  A
# static build is made only where the compiler finds the static C library.
# Off Debian, where there is no dpkg-query, there are none anyway.
if command -v dpkg-query >/dev/null; then
	fake_records_ "$tmp/no-records"
	export DPKG_ADMINDIR=$tmp/no-records
fi
if ! "$cxx" -print-file-name=libc.a | grep -q '^/' ||
	! "$cxx" -print-file-name=libstdc++.a | grep -q '^/'; then
	echo "$cxx finds no libc.a or libstdc++.a: no static build without package records"
elif ! configure unowned -DLINK_STATIC=ON -DBUILD_TESTING=OFF ||
	! "$cmake" --build "$tmp/unowned" >>"$tmp/log" 2>&1; then
	cat "$tmp/log"
	failure_ 'a static build does not build without package records'
else
	# Why is refusals' to show: the tree, as it is, may be refused first.
	says_ "$tmp/log" 'The release tests are left out:' ||
		failure_ 'a static build without package records does not say that it makes no release'
	DESTDIR=$tmp/stage-unowned "$cmake" --install "$tmp/unowned" --prefix /usr >/dev/null
	notices=$tmp/stage-unowned/usr/share/doc/litera/NOTICES
	if [ ! -s "$notices" ]; then
		failure_ 'a static build without package records installs no NOTICES'
	else
		says_ "$notices" 'Version: glibc 2.' 'Package: none that package records name' ||
			failure_ "the NOTICES of a static build without package records do not say whose the C library is"
	fi
	returns_ 2 "$cmake" --build "$tmp/unowned" --target release >"$tmp/release.log" 2>&1 ||
		failure_ 'a static build without package records made a release'
	says_ "$tmp/release.log" 'No release:' ||
		failure_ 'the release of a static build without package records does not say why it makes none'
fi

# A cross build for another machine, with no emulator, runs none of the
# tests that run the program in the plain build; with one, it runs every
# one of them under it.
runners plain "$tmp/plain/litera" >"$tmp/runners"
[ -s "$tmp/runners" ] || failure_ 'no test of the plain build runs the program'
if ! configure cross -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64; then
	cat "$tmp/log"
	failure_ 'a cross build with no emulator does not configure'
else
	why='this is a cross build for Linux aarch64 with no CMAKE_CROSSCOMPILING_EMULATOR: set it to qemu-aarch64'
	says_ "$tmp/log" "The tests that run litera are left out: $why" ||
		failure_ 'a cross build does not say which tests it leaves out, and why'
	tests cross | grep -qx version || failure_ 'a cross build has no test of the version'
	if [ -n "$(runners cross "$tmp/cross/litera")" ]; then
		failure_ 'a cross build with no emulator runs the program'
	fi
	left_out cross cases "$why" ||
		failure_ 'a cross build with no emulator does not skip the cases, saying why'
	while read -r test; do
		grep -qF "Left out here, $test: " "$tmp/cross.log" ||
			failure_ "a cross build with no emulator does not name $test as left out"
	done <"$tmp/runners"
fi
# The Windows build with its emulator turned off, Wine installed or not,
# without the flags that the builder gave the native compiler.
if command -v i686-w64-mingw32-g++-win32 >/dev/null; then
	if ! env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
		"$cmake" -S "$source" -B "$tmp/windows" -DCMAKE_CROSSCOMPILING_EMULATOR= \
		-DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-i686-w64-mingw32.cmake" \
		>"$tmp/log" 2>&1; then
		cat "$tmp/log"
		failure_ 'the Windows build with no emulator does not configure'
	else
		says_ "$tmp/log" 'The tests that run litera are left out' 'set it to Wine' ||
			failure_ 'the Windows build with no emulator does not say which tests it leaves out'
		if command -v wine >/dev/null &&
			"$ctest" --test-dir "$tmp/windows" -N -V | grep -F "\"$(command -v wine)\""; then
			failure_ 'the Windows build with no emulator runs litera.exe under Wine'
		fi
	fi
fi
{ printf '#!/bin/sh\nexec "$@"\n' >"$tmp/emulator" && chmod +x "$tmp/emulator"; } ||
	framework_failure_ 'cannot write an emulator of its own'
if ! configure emulated -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
	-DCMAKE_CROSSCOMPILING_EMULATOR="$tmp/emulator"; then
	cat "$tmp/log"
	failure_ 'a cross build with an emulator does not configure'
elif ! runners emulated "$tmp/emulator" | cmp -s <(grep -vx reads "$tmp/runners") -; then
	runners emulated "$tmp/emulator" | diff <(grep -vx reads "$tmp/runners") -
	failure_ 'a cross build with an emulator does not run every test that runs the program under it'
fi
finish_
