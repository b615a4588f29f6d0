#!/bin/bash
# What the build and the tests read of the tools they run is the same in
# any language the builder speaks: under ro_RO.UTF-8, fr_FR.UTF-8 and
# tr_TR.UTF-8, built here with localedef, in which binutils answer in
# Romanian, French and Turkish, and under et_EE.UTF-8, which is not
# installed, as reproducibility builders set it, the link map that a build
# writes (with --map; packaging/components.py reads its headings) is the
# one written under C, imports.sh finds the same DLLs in litera.exe (with
# --imports), and init-check passes.  LANG and LC_ALL are both set, and
# LANGUAGE unset, as a builder in that language has them.  Skipped (77)
# where Debian's locales package, which has localedef and the locales'
# sources, is not installed.
#
# usage: languages PYTHON [--map CMAKE SOURCE_DIR CXX [--toolchain FILE]]
#                  [--imports OBJDUMP litera.exe [DLL...]]
#
# PYTHON runs the Python tests, init-check's among them.
#
# The link map is that of a static build of SOURCE_DIR with CXX and the
# toolchain file, those of the build that runs the test.  --imports, last,
# hands the rest to imports.sh.

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -ge 1 ] || usage_
python=$1
shift
map=0 imports=() toolchain=
while [ $# -gt 0 ]; do
	case $1 in
	--map) [ $# -ge 4 ] || usage_
		map=1 cmake=$2 source=$3 cxx=$4
		shift 4 ;;
	--toolchain) [ $# -ge 2 ] || usage_
		toolchain=$2
		shift 2 ;;
	--imports) [ $# -ge 3 ] || usage_
		shift
		imports=("$@")
		break ;;
	*) usage_ ;;
	esac
done
built='ro_RO fr_FR tr_TR'
for l in $built; do
	[ -e "/usr/share/i18n/locales/$l" ] ||
		skip_ "no $l locale source (Debian's locales)"
done
command -v localedef >/dev/null || skip_ "no localedef (Debian's locales)"
mkdir "$tmp/locales" || framework_failure_ "mkdir $tmp/locales"
for l in $built; do
	localedef -i "$l" -f UTF-8 "$tmp/locales/$l.UTF-8" >"$tmp/localedef.log" 2>&1 ||
		{ cat "$tmp/localedef.log"; framework_failure_ "localedef cannot build $l.UTF-8"; }
done
languages='C ro_RO.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8 et_EE.UTF-8'

# speaking LANGUAGE COMMAND...: runs COMMAND as a builder who speaks LANGUAGE.
speaking() {
	local language=$1
	shift
	env -u LANGUAGE LANG="$language" LC_ALL="$language" LOCPATH="$tmp/locales" "$@"
}

# The locales are in force, each with its own word for yes, and et_EE is
# not there.
c_yes=$(speaking C locale yesexpr)
for l in $built; do
	[ "$(speaking "$l.UTF-8" locale yesexpr)" != "$c_yes" ] ||
		framework_failure_ "$l.UTF-8, built here, is not in force"
done
[ "$(speaking et_EE.UTF-8 locale charmap 2>/dev/null)" = ANSI_X3.4-1968 ] ||
	framework_failure_ 'et_EE.UTF-8 is installed where the test looks for locales'

# Everything runs at once, each language in a folder of its own; the
# output of each is in $tmp/LANGUAGE/.
for language in $languages; do
	mkdir "$tmp/$language" || framework_failure_ "mkdir $tmp/$language"
	(
		out=$tmp/$language
		speaking "$language" bash "$suite/lib/init-check.sh" "$python" >"$out/init-check" 2>&1 ||
			echo "init-check fails" >>"$out/failures"
		if [ ${#imports[@]} -gt 0 ]; then
			speaking "$language" sh "$suite/windows/imports.sh" "${imports[@]}" >"$out/imports" 2>&1 ||
				echo "imports fails" >>"$out/failures"
		fi
		if [ "$map" = 1 ]; then
			{
				speaking "$language" "$cmake" -S "$source" -B "$out/build" \
					-DCMAKE_CXX_COMPILER="$cxx" ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} \
					-DLINK_STATIC=ON -DBUILD_TESTING=OFF &&
					speaking "$language" "$cmake" --build "$out/build" --target litera
			} >"$out/build.log" 2>&1 || echo "the static build fails" >>"$out/failures"
		fi
	) &
done
wait

for language in $languages; do
	out=$tmp/$language
	if [ -e "$out/failures" ]; then
		for f in "$out"/init-check "$out"/imports "$out"/build.log; do
			[ ! -e "$f" ] || cat "$f"
		done
		while read -r why; do
			failure_ "under $language, $why"
		done <"$out/failures"
	fi
	[ "$language" != C ] || continue
	if [ ${#imports[@]} -gt 0 ] && ! cmp -s "$tmp/C/imports" "$out/imports"; then
		diff "$tmp/C/imports" "$out/imports"
		failure_ "under $language, imports.sh finds other DLLs"
	fi
	if [ "$map" = 1 ] && ! cmp -s "$tmp/C/build/litera.map" "$out/build/litera.map"; then
		diff "$tmp/C/build/litera.map" "$out/build/litera.map" | head -n 20
		failure_ "under $language, the link map is not the one written under C"
	fi
done
finish_
