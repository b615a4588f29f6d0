#!/bin/bash
# The presets make every warning an error: a copy of the source tree whose
# main.cpp has a function with an unused variable, which -Wall warns of,
# fails to build with the default preset, and says that the warning is an
# error.
#
# usage: warnings CMAKE SOURCE_DIR

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 2 ] || usage_
cmake=$1 source=$2
# The preset's flags, whatever the build that runs this test was given.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

{ mkdir "$tmp/copy" &&
	tar -C "$source" --exclude=./.git --exclude=./build --exclude=./dist -cf - . |
	tar -C "$tmp/copy" -xf - &&
	printf '\nint\nplanted()\n{\n\tint unused;\n\treturn 0;\n}\n' >>"$tmp/copy/main.cpp"; } ||
	framework_failure_ 'cannot plant a warning in a copy of the source'
cd "$tmp/copy" || framework_failure_ "cd $tmp/copy"
configure_ --preset default -DBUILD_TESTING=OFF -DBENCHMARK=OFF ||
	{ cat "$tmp/log"; framework_failure_ 'the copy does not configure'; }
if LC_ALL=C "$cmake" --build --preset default --target litera >"$tmp/build.log" 2>&1; then
	logged_failure_ "$tmp/build.log" 'the default preset builds main.cpp with a warning'
else
	says_ "$tmp/build.log" "unused variable 'unused'" '[-Werror=unused-variable]' ||
		failure_ 'the default preset does not say that the warning is an error'
fi
finish_
