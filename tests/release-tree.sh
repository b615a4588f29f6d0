#!/bin/bash
# A release is made from a committed tree: in a checkout of this source of
# its own, with a tracked file changed, each release preset stops at
# configure, before any compiler is looked for, names the file and says
# why, and leaves none of the downloads of the names it makes, not even an
# earlier release's.  Untracked and ignored files do not count.  Without
# Python, a release stops at configure, and cpack after it, saying that it
# needs it; so does a release without Debian's package records, and one
# with a signing key that cannot sign, where gpg is installed.
# Skipped (77) without git.
#
# usage: release-tree CMAKE CPACK SOURCE_DIR

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 3 ] || usage_
cmake=$1 cpack=$2 source=$3


# The source as it is now, committed in a checkout of its own.
mkdir "$tmp/litera" &&
	tar -C "$source" --exclude=./.git --exclude=./build --exclude=./dist -cf - . |
	tar -C "$tmp/litera" --no-same-owner -xf - &&
	git init -q "$tmp/litera" && git -C "$tmp/litera" add -A &&
	git -C "$tmp/litera" commit -q -m release || exit 2
cd "$tmp/litera" || exit 2
version=$(sed -n 's/^[[:space:]]*VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo 'no VERSION in CMakeLists.txt' >&2; exit 2; }

# stale: an earlier release's downloads, of every name a release makes.
stale() {
	mkdir -p dist && (cd dist && for f in "litera-$version-Linux.tar.gz" \
		"litera-$version-win32.zip" "litera-$version.tar.gz" \
		glibc-source-1.0.tar.gz; do
		echo old >"$f" && echo old >"$f.sha256"
	done)
}
# configure PRESET [ARG...]: configures PRESET; its output, lines joined,
# in $tmp/log.
configure() {
	"$cmake" --preset "$@" 2>&1 | tr -s ' \n' '  ' >"$tmp/log"
	return "${PIPESTATUS[0]}"
}

echo '# changed' >>README.md
for preset in release-linux release-windows release-source; do
	stale
	if configure "$preset"; then
		fail_ "$preset configures with README.md changed"
		continue
	fi
	if ! grep -qF 'these tracked files differ from the last commit: README.md' "$tmp/log" ||
		! grep -qF 'A release is made from a committed tree' "$tmp/log"; then
		cat "$tmp/log"
		fail_ "$preset does not say that README.md differs from the last commit"
	fi
	compilers=$(find "build/$preset/CMakeFiles" -name 'CMake*Compiler.cmake' 2>/dev/null)
	[ -z "$compilers" ] || fail_ "$preset looked for a compiler: $compilers"
	case $preset in
	release-linux)	gone="litera-$version-Linux.tar.gz" ;;
	release-windows) gone="litera-$version-win32.zip" ;;
	release-source)	gone="litera-$version.tar.gz glibc-source-1.0.tar.gz" ;;
	esac
	for f in $gone; do
		if [ -e "dist/$f" ] || [ -e "dist/$f.sha256" ]; then
			fail_ "$preset left an earlier release's $f or its checksum"
		fi
	done
done

git checkout -q README.md && echo new >untracked && mkdir -p build/x &&
	echo x >build/x/ignored || exit 2
if ! configure release-linux; then
	cat "$tmp/log"
	fail_ 'release-linux does not configure beside untracked and ignored files'
fi

configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON &&
	fail_ 'release-linux configures without Python'
grep -qF 'Install it (apt-get install python3)' "$tmp/log" ||
	{ cat "$tmp/log"; fail_ 'release-linux without Python does not say that it needs it'; }
"$cpack" --preset release-linux 2>&1 | tr -s ' \n' '  ' >"$tmp/log"
grep -qF 'Install it (apt-get install python3)' "$tmp/log" ||
	{ cat "$tmp/log"; fail_ 'cpack --preset release-linux without Python does not say that it needs it'; }

# Without Debian's package records, which NOTICES and the bill are
# written from, a release stops at configure, saying why.
mkdir "$tmp/no-dpkg" && printf '#!/bin/sh\nexit 1\n' >"$tmp/no-dpkg/dpkg-query" &&
	chmod +x "$tmp/no-dpkg/dpkg-query" || exit 2
stale
PATH=$tmp/no-dpkg:$PATH configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=OFF &&
	fail_ 'release-linux configures without package records'
grep -qF 'No release: no Debian package holds what the static program links' "$tmp/log" ||
	{ cat "$tmp/log"; fail_ 'release-linux without package records does not say why it stops'; }
[ ! -e "dist/litera-$version-Linux.tar.gz" ] ||
	fail_ 'a release without package records left an earlier download'

# A signing key that cannot sign stops a release at configure, before any
# download is written.
if command -v gpg >/dev/null; then
	stale
	mkdir -m 700 "$tmp/gnupg" || exit 2
	if GNUPGHOME=$tmp/gnupg configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=OFF \
		-DRELEASE_SIGNING_KEY=nobody@example.org; then
		fail_ 'release-linux configures with a signing key that gpg does not know'
	fi
	grep -qF 'RELEASE_SIGNING_KEY is nobody@example.org, which cannot sign' "$tmp/log" ||
		{ cat "$tmp/log"; fail_ 'release-linux does not say that RELEASE_SIGNING_KEY cannot sign'; }
	[ ! -e "dist/litera-$version-Linux.tar.gz" ] ||
		fail_ 'a release with a key that cannot sign left an earlier download'
fi
finish_
