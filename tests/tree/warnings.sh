#!/bin/bash
# The presets make each warning that they ask for an error: a copy of the
# source tree whose main.cpp has an unused variable, which -Wall warns of,
# an unused parameter, which -Wextra warns of, and a zero-size array, which
# only -Wpedantic warns of, fails to build with the default preset, and
# says that each of the three is an error.
#
# usage: warnings CMAKE SOURCE_DIR

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 2 ] || usage_
cmake=$1 source=$2
# The preset's flags, whatever the build that runs this test was given.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

source_copy_ "$tmp/copy" "$source"
printf '\nint planted_array[0];\n\nint\nplanted(int parameter)\n{\n\tint unused;\n\treturn 0;\n}\n' \
	>>"$tmp/copy/main.cpp" || framework_failure_ 'cannot plant the warnings in a copy of the source'
cd "$tmp/copy" || framework_failure_ "cd $tmp/copy"
configure_ --preset default -DBUILD_TESTING=OFF -DBENCHMARK=OFF ||
	{ cat "$tmp/log"; framework_failure_ 'the copy does not configure'; }
if LC_ALL=C "$cmake" --build --preset default --target litera >"$tmp/build.log" 2>&1; then
	logged_failure_ "$tmp/build.log" 'the default preset builds main.cpp with warnings'
else
	says_ "$tmp/build.log" \
		"unused variable 'unused' [-Werror=unused-variable]" \
		"unused parameter 'parameter' [-Werror=unused-parameter]" \
		"zero-size array 'planted_array' [-Werror=pedantic]" ||
		failure_ 'the default preset does not say that each warning is an error'
fi
finish_
