#!/bin/bash
# A release is made from a commit, and named by it: in a checkout of this
# source of its own, each release preset names its downloads as a
# snapshot, litera-VERSION+gitDATE.COMMIT, and only the commit that the
# tag vVERSION names as the published version, litera-VERSION; that one
# stops at configure unless the newest entry of NEWS names the packages of
# the build record, and says which lines would, which then pass.  With
# package records in which the recorded packages are newer (all, or only
# binutils, or only zlib1g), a snapshot still configures and the published
# version stops; with a second architecture's C and C++ libraries
# installed, the record is the same.  The source archive of the tagged
# commit records the tag, and a tree unpacked from it is the published
# version again.
#
# Each release preset stops at configure, before any compiler is looked
# for, naming the files and saying why, and leaves none of the downloads
# of the names it makes, not even an earlier release's: with a tracked
# file changed, also one that git's index is told to overlook, or whose
# mode changed; in a checkout whose line ends git converted, saying so;
# in a tree unpacked from the source archive with a file that differs from
# its COMMIT; and in a tree with neither git nor COMMIT, as git archive
# exports one, also inside another checkout.  Untracked and ignored files
# do not count.  In a built release tree, the target release stops for a
# file changed after configure, and for a commit made since, and leaves
# none of its downloads.  A release stops at configure, saying why,
# without Python, without Debian's package records, with a glibc-source of
# another version than the C library's, for Linux without the source
# archives, and with a signing key that cannot sign, where gpg is
# installed.
# Skipped (77) without git or glibc-source.
#
# usage: release-tree CMAKE SOURCE_DIR VERSION PYTHON

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 4 ] || usage_
cmake=$1 source=$2 version=$3 python=$4
LC_ALL=C dpkg-query -W -f='${db:Status-Status}' glibc-source:all 2>/dev/null |
	grep -qx installed ||
	skip_ "no glibc-source, whose C library's source the Linux program's release offers"
# The releases are built as their presets say, whatever compiler and flags
# the build that runs this test was given.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

checkout_ "$tmp/litera" "$source"
cd "$tmp/litera" || framework_failure_ "cd $tmp/litera"

# snapshot: the version that names a release of the last commit, worked
# out here as HACKING states the rule.
snapshot() {
	local when id
	when=$(TZ=UTC git log -1 --date=format-local:%Y%m%d --format=%cd) &&
		id=$(git rev-parse HEAD) &&
		echo "$version+git$when.${id:0:12}"
}
name=$(snapshot)
linux=litera-$name-Linux-$(uname -m)
# stale: an earlier release's downloads, of every name a release of this
# commit makes.
stale() {
	{ mkdir -p dist && (cd dist && for f in "$linux.tar.gz" \
		"litera-$name-win32.zip" "litera-$name.tar.gz" \
		glibc-source-1.0.tar.gz; do
		echo old >"$f" && echo old >"$f.sha256"
	done); } || framework_failure_ 'cannot write stale downloads'
}
# configure PRESET [ARG...]: configures PRESET; its output in $tmp/log.
configure() {
	configure_ --preset "$@"
}
# [unnamed=1] refused PRESET WHY TEXT...: PRESET, stale downloads beside it,
# stops at configure saying each TEXT, before it looks for a compiler, and
# leaves none of the downloads of its names; with unnamed=1, in a tree
# that has no commit to name them by, it leaves the stale ones alone.
refused() {
	local preset=$1 why=$2 compilers f gone
	shift 2
	stale
	if configure "$preset"; then
		failure_ "$preset configures $why"
		return
	fi
	says_ "$tmp/log" "$@" || failure_ "$preset does not say why it stops $why"
	compilers=$(find "build/$preset/CMakeFiles" -name 'CMake*Compiler.cmake' 2>/dev/null)
	[ -z "$compilers" ] || failure_ "$preset looked for a compiler $why: $compilers"
	case ${unnamed:-0}:$preset in
	0:release-linux) gone="$linux.tar.gz litera-$name.tar.gz glibc-source-1.0.tar.gz" ;;
	0:release-windows) gone="litera-$name-win32.zip" ;;
	*)	gone= ;;
	esac
	for f in $gone; do
		if [ -e "dist/$f" ] || [ -e "dist/$f.sha256" ]; then
			failure_ "$preset left an earlier release's $f or its checksum $why"
		fi
	done
	rm -rf dist "build/$preset"
}

echo '# changed' >>README.md
for preset in release-linux release-windows; do
	refused "$preset" 'with README.md changed' \
		'these tracked files differ from the last commit: README.md' \
		'A release is made from a committed tree'
done
git checkout -q README.md || framework_failure_ 'git checkout'
for flag in assume-unchanged skip-worktree; do
	{ git update-index --"$flag" main.cpp && echo '// changed' >>main.cpp; } ||
		framework_failure_ "git update-index --$flag"
	refused release-linux "with main.cpp changed and marked $flag" \
		'differ from the last commit: main.cpp'
	{ git update-index --no-"$flag" main.cpp && git checkout -q main.cpp; } ||
		framework_failure_ "git update-index --no-$flag"
done
chmod +x README.md || framework_failure_ 'chmod'
refused release-linux 'with README.md made a program' \
	'differ from the last commit: README.md'
chmod -x README.md || framework_failure_ 'chmod'

# A checkout whose git converts line ends holds other bytes than the
# commit, and the refusal says that it is the conversion.
{ git config core.autocrlf true && rm README.md main.cpp &&
	git checkout -q README.md main.cpp; } || framework_failure_ 'core.autocrlf'
refused release-linux 'with README.md checked out with CR LF' \
	'differ from the last commit only by their line ends' 'README.md main.cpp' \
	core.autocrlf 'git clone -c core.autocrlf=false'
{ git config core.autocrlf false && rm README.md main.cpp &&
	git checkout -q README.md main.cpp; } || framework_failure_ 'core.autocrlf'

# A tree unpacked from the source archive, with a file changed; one that
# git archive exported, with neither git nor COMMIT; and such a tree
# inside another checkout.
{ mkdir -p "$tmp/unpacked" "$tmp/outer/litera" "$tmp/exported" &&
	"$python" packaging/archive.py --commit . "$tmp/litera.tar.gz" litera &&
	tar -xzf "$tmp/litera.tar.gz" -C "$tmp/unpacked" &&
	echo '// changed' >>"$tmp/unpacked/litera/main.cpp" &&
	git archive HEAD | tar -xf - -C "$tmp/exported" &&
	git init -q "$tmp/outer" && git archive HEAD | tar -xf - -C "$tmp/outer/litera" &&
	git -C "$tmp/outer" add -A && git -C "$tmp/outer" commit -q -m outer; } ||
	framework_failure_ 'cannot make the unpacked and exported trees'
cd "$tmp/unpacked/litera" || framework_failure_ 'cd'
refused release-linux 'in an unpacked source archive with main.cpp changed' \
	'differ from the commit that COMMIT records: main.cpp'
for tree in "$tmp/exported" "$tmp/outer/litera"; do
	cd "$tree" || framework_failure_ "cd $tree"
	for preset in release-linux release-windows; do
		unnamed=1 refused "$preset" "in $tree, exported by git archive" \
			'No release: ' 'is neither a git checkout nor a tree unpacked from' \
			'Make the release from a git clone of the project, or from the source archive'
	done
done
cd "$tmp/litera" || framework_failure_ "cd $tmp/litera"

# Untracked and ignored files do not count; the release is a snapshot,
# named by its commit.
{ echo new >untracked && mkdir -p build/x && echo x >build/x/ignored; } ||
	framework_failure_ 'cannot write untracked files'
if ! configure release-linux; then
	cat "$tmp/log"
	failure_ 'release-linux does not configure beside untracked and ignored files'
fi
says_ "$tmp/log" "This release is the snapshot $name" ||
	failure_ "release-linux does not say that it is the snapshot $name"
cp build/release-linux/record.json "$tmp/record.json" ||
	framework_failure_ 'no build record'

# A second architecture's C and C++ libraries, as a cross-builder has
# them, change nothing of the record.
arm64=$(grep -E '"(libc6-dev|libgcc-12-dev|libstdc\+\+-12-dev):amd64": \{' "$tmp/record.json" |
	sed 's/^ *"\([^:]*\):amd64.*/+\1:arm64=0.0-arm64/')
# shellcheck disable=SC2086 # one edit a word
records_ "$tmp/arm64" $arm64
if ! DPKG_ADMINDIR=$tmp/arm64 configure release-linux; then
	cat "$tmp/log"
	failure_ 'release-linux does not configure with a second architecture of libc6-dev'
else
	compare_ "$tmp/record.json" build/release-linux/record.json ||
		failure_ 'the build record differs with a second architecture of libc6-dev'
fi

# In the built release tree, the release, whose bills name only downloads
# that it makes; a file changed since configure, and a commit made since,
# stop it, and it leaves none of its downloads.
# shellcheck disable=SC2317 # called by returns_
make_release() {
	"$cmake" "$@" -P build/release-linux/make-release.cmake >"$tmp/release.log" 2>&1
}
if ! configure release-linux || ! "$cmake" --build build/release-linux --target litera >>"$tmp/log" 2>&1; then
	cat "$tmp/log"
	failure_ 'release-linux does not build'
elif ! make_release -D SOURCE_RELEASE=ON; then
	cat "$tmp/release.log"
	failure_ 'the release of the built tree failed'
else
	[ -f "dist/$linux.tar.gz" ] || { ls dist; failure_ "the release made no $linux.tar.gz"; }
	"$python" - dist <<-'EOF' || failure_ 'a bill names a download that the release does not make'
	import glob, json, os, sys
	made = set(os.listdir(sys.argv[1]))
	def references(node):
	    if isinstance(node, dict):
	        if "url" in node:
	            yield node["url"]
	        for value in node.values():
	            yield from references(value)
	    elif isinstance(node, list):
	        for value in node:
	            yield from references(value)
	for bill in glob.glob(os.path.join(sys.argv[1], "*.cdx.json")):
	    with open(bill) as f:
	        for url in references(json.load(f)):
	            if "://" not in url and url not in made:
	                sys.exit(f"FAIL: {bill} names {url}, which the release did not make")
	EOF
	echo '# changed' >>README.md
	returns_ 1 make_release -D SOURCE_RELEASE=OFF ||
		failure_ 'the release packs README.md, changed after configure'
	says_ "$tmp/release.log" 'differ from the last commit: README.md' ||
		failure_ 'the release does not name README.md, changed after configure'
	left=$(cd dist && ls -- "$linux".* 2>/dev/null)
	[ -z "$left" ] || failure_ "the release, refused, left $left"
	git commit -q -am 'a change after configure' || framework_failure_ 'git commit'
	returns_ 1 make_release -D SOURCE_RELEASE=OFF ||
		failure_ 'the release packs a commit made after configure'
	says_ "$tmp/release.log" "configure named this release $name" 'Configure and build again' ||
		failure_ 'the release does not say that its commit changed since configure'
	git reset -q --hard HEAD~1 || framework_failure_ 'git reset'
fi

configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON &&
	failure_ 'release-linux configures without Python'
says_ "$tmp/log" 'Install it (apt-get install python3)' ||
	failure_ 'release-linux without Python does not say that it needs it'
returns_ 2 "$cmake" --build build/release-linux --target release >"$tmp/release.log" 2>&1 ||
	failure_ 'the target release ran after a configure without Python'
configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=OFF ||
	{ cat "$tmp/log"; framework_failure_ 'release-linux does not configure again'; }

# Without Debian's package records, which NOTICES and the bill are
# written from, and with a C library's source of another version, a
# release stops at configure, saying why.
fake_records_ "$tmp/no-records"
stale
DPKG_ADMINDIR=$tmp/no-records configure release-linux &&
	failure_ 'release-linux configures without package records'
says_ "$tmp/log" 'No release: no Debian package holds what the static program links' ||
	failure_ 'release-linux without package records does not say why it stops'
[ ! -e "dist/$linux.tar.gz" ] ||
	failure_ 'a release without package records left an earlier download'
records_ "$tmp/other-source" glibc-source:all=0.0-other
DPKG_ADMINDIR=$tmp/other-source configure release-linux &&
	failure_ 'release-linux configures with glibc-source of another version'
says_ "$tmp/log" 'but glibc-source 0.0-other is installed' 'apt-get install libc6-dev glibc-source' ||
	failure_ 'release-linux does not say that glibc-source is of another version'

# A Linux release without the source archives, which would ship a program
# whose C library's source it does not offer, stops at configure.
configure release-linux -DRELEASE_SOURCE=OFF &&
	failure_ 'release-linux configures without RELEASE_SOURCE'
says_ "$tmp/log" "the Linux program's download owes the source of the C library" ||
	failure_ 'release-linux without RELEASE_SOURCE does not say why it stops'
configure release-linux -DRELEASE_SOURCE=ON ||
	{ cat "$tmp/log"; framework_failure_ 'release-linux does not configure again'; }

# A signing key that cannot sign stops a release at configure, before any
# download is written.
if command -v gpg >/dev/null; then
	stale
	mkdir -m 700 "$tmp/gnupg" || framework_failure_ "mkdir $tmp/gnupg"
	if GNUPGHOME=$tmp/gnupg configure release-linux \
		-DRELEASE_SIGNING_KEY=nobody@example.org; then
		failure_ 'release-linux configures with a signing key that gpg does not know'
	fi
	says_ "$tmp/log" 'RELEASE_SIGNING_KEY is nobody@example.org, which cannot sign' ||
		failure_ 'release-linux does not say that RELEASE_SIGNING_KEY cannot sign'
	[ ! -e "dist/$linux.tar.gz" ] ||
		failure_ 'a release with a key that cannot sign left an earlier download'
	configure release-linux -DRELEASE_SIGNING_KEY= ||
		{ cat "$tmp/log"; framework_failure_ 'release-linux does not configure again'; }
fi

# The published version: the commit that the tag names.  With NEWS naming
# another C library, its configure stops, and gives the lines of NEWS that
# the build record makes; with them in NEWS, it passes, and names the
# release by the version alone.
{ sed -i 's/^\(    Linux-[^:]*: libc6-dev\) .*/\1 0.0-published/' NEWS &&
	git commit -q -am 'NEWS: a C library of another version' &&
	git tag "v$version"; } || framework_failure_ 'git tag'
configure release-linux && failure_ 'the published version configures with NEWS naming other packages'
says_ "$tmp/log" "Cutting $version, give its entry these lines" ||
	failure_ 'the published version does not give the lines for NEWS'
sed -n 's/^\(    Linux-[^:]*: [^ ]* [^ ]*\)$/\1/p' "$tmp/log" >"$tmp/lines"
[ -s "$tmp/lines" ] || { cat "$tmp/log"; failure_ 'no lines of NEWS in the refusal'; }
{ awk -v lines="$tmp/lines" '
	/^    Linux-[^:]*: / { if (!done) while ((getline l < lines) > 0) print l; done = 1; next }
	{ print }' NEWS >NEWS.new && mv NEWS.new NEWS &&
	git commit -q -am "NEWS: the packages of $version" &&
	git tag -f "v$version" >/dev/null; } ||
	framework_failure_ 'cannot write the lines into NEWS'
if ! configure release-linux; then
	cat "$tmp/log"
	failure_ 'the published version does not configure with the lines that its refusal gave'
else
	says_ "$tmp/log" "This release is litera $version, the published version" ||
		failure_ 'the published version does not say that it is'
fi

# Newer packages, as after Debian's next update: every package of the
# record, or binutils alone, or zlib1g alone.  The published version stops;
# a snapshot does not.
newer() {
	grep -oE '"[^"]+:[a-z0-9]+": \{' "$tmp/record.json" | sed 's/^"\(.*\)": {$/\1/' |
		grep -E "$1" | sed 's/$/=99:9-newer/'
}
n=0
for what in '.' '^binutils-' '^zlib1g:'; do
	n=$((n + 1))
	# shellcheck disable=SC2046 # one edit a word
	records_ "$tmp/newer-$n" $(newer "$what")
	if DPKG_ADMINDIR=$tmp/newer-$n configure release-linux; then
		failure_ "the published version configures with newer packages ($what)"
	fi
	says_ "$tmp/log" 'the newest entry of NEWS does not name the Debian packages' ||
		failure_ "the published version does not say that NEWS names other packages ($what)"
done
git tag -d "v$version" >/dev/null || framework_failure_ 'git tag -d'
DPKG_ADMINDIR=$tmp/newer-1 configure release-linux ||
	{ cat "$tmp/log"; failure_ 'a snapshot does not configure with every package newer'; }
git tag "v$version" || framework_failure_ 'git tag'

# The source archive of the published version records its tag, and the
# tree unpacked from it is the published version too.
{ mkdir "$tmp/published" &&
	"$python" packaging/archive.py --commit . "$tmp/published.tar.gz" litera &&
	tar -xzf "$tmp/published.tar.gz" -C "$tmp/published"; } ||
	framework_failure_ 'cannot make the source archive of the published version'
grep -qx "# tag v$version" "$tmp/published/litera/COMMIT" ||
	failure_ "the source archive's COMMIT does not record the tag v$version"
if ! (cd "$tmp/published/litera" && configure release-linux); then
	cat "$tmp/log"
	failure_ 'the unpacked source archive of the published version does not configure'
else
	says_ "$tmp/log" "This release is litera $version, the published version" ||
		failure_ 'the unpacked source archive of the published version is not it'
fi
finish_
