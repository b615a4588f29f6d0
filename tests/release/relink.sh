#!/bin/bash
# The program can be linked with a changed C library, as its notices say
# and the C library's licence asks.  The test copies the system's libc.a
# and start files into a folder of their own.  It builds the program from
# this source with LIBC_DIR set to that folder, and with the linker
# tracing the files that it reads.  It checks that:
# - the link read the copies, and none of the system's;
# - the program so linked answers;
# - that build's notices and release tests pass, its NOTICES naming the C
#   library as its builder's own.
# A LIBC_DIR that lacks any of the four files stops configure, which names
# each one missing.
#
# usage: relink CMAKE SOURCE_DIR CXX STRIP PYTHON
#
# CXX, STRIP and PYTHON are the compiler, strip and Python of the build
# that runs it.

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 5 ] || usage_
cmake=$1 source=$2 cxx=$3 strip=$4 python=$5
files='libc.a rcrt1.o crti.o crtn.o'
mkdir "$tmp/libc" || framework_failure_ "mkdir $tmp/libc"
for f in $files; do
	cp "$("$cxx" -print-file-name="$f")" "$tmp/libc/" ||
		framework_failure_ "the compiler gives no $f"
done

# configure_lacks DIR FILE...: configure with LIBC_DIR=DIR stops, naming
# LIBC_DIR and each FILE, and no other of the four.
configure_lacks() {
	local dir=$1 want
	shift
	if "$cmake" -S "$source" -B "$tmp/lacking" -DCMAKE_CXX_COMPILER="$cxx" \
		-DBUILD_TESTING=OFF -DLINK_STATIC=ON -DLIBC_DIR="$dir" >"$tmp/lacking.log" 2>&1; then
		failure_ "configure took LIBC_DIR=$dir"
	fi
	want=$*
	says_ "$tmp/lacking.log" "LIBC_DIR is $dir, which lacks ${want// /, }." ||
		failure_ "configure did not say that LIBC_DIR=$dir lacks $*"
	rm -rf "$tmp/lacking"
}
{ mkdir "$tmp/only-libc" && cp "$tmp/libc/libc.a" "$tmp/only-libc/"; } ||
	framework_failure_ "cannot copy libc.a"
configure_lacks "$tmp/mistyped" libc.a rcrt1.o crti.o crtn.o
configure_lacks "$tmp/only-libc" rcrt1.o crti.o crtn.o

if ! "$cmake" -S "$source" -B "$tmp/build" -DCMAKE_CXX_COMPILER="$cxx" \
	-DCMAKE_STRIP="$strip" -DPython3_EXECUTABLE="$python" \
	-DCMAKE_BUILD_TYPE=Release -DLINK_STATIC=ON \
	-DLIBC_DIR="$tmp/libc" \
	-DCMAKE_EXE_LINKER_FLAGS=-Wl,-t >"$tmp/log" 2>&1 ||
	! "$cmake" --build "$tmp/build" >>"$tmp/log" 2>&1; then
	cat "$tmp/log"
	failure_ 'the program does not build with LIBC_DIR'
	finish_
fi

for f in $files; do
	grep -q "^$tmp/libc/$f\\((.*)\\)\\?\$" "$tmp/log" ||
		{ failure_ "$tmp/libc/$f was not linked"; }
	if grep -E "/$f(\\(.*\\))?\$" "$tmp/log" | grep -v "^$tmp/libc/"; then
		failure_ "the system's $f was linked"
	fi
done
# shellcheck source-path=SCRIPTDIR source=../lib/texts.sh
. "$suite/lib/texts.sh"
got=$(printf 'A\n' | limited_ "$tmp/build/litera")
status=$?
if [ "$got" != "${prompt}A$upper" ] || [ "$status" -ne 0 ]; then
	failure_ "the program linked with LIBC_DIR answers '$got' to A, status $status"
fi

"$(dirname "$cmake")/ctest" --test-dir "$tmp/build" -R '^(notices|release)$' \
	--output-on-failure >"$tmp/ctest.log" 2>&1 ||
	{ cat "$tmp/ctest.log"; failure_ 'the tests of the build with LIBC_DIR'; }
if "$cmake" --build "$tmp/build" --target release-source >"$tmp/source.log" 2>&1; then
	failure_ 'a source release from the build with LIBC_DIR'
fi
says_ "$tmp/source.log" 'linked with the C library in LIBC_DIR' ||
	failure_ 'the source release does not say why it refuses'
left=$(cd "$tmp/build" && ls -- dist/*/*.tar.gz* 2>/dev/null)
[ -z "$left" ] || { failure_ "the refused source release left $left"; }
finish_
