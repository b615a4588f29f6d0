#!/bin/bash
# A release is made from a committed tree: in a checkout of this source of
# its own, with a tracked file changed, each release preset stops at
# configure, before any compiler is looked for, names the file and says
# why, and leaves none of the downloads of the names it makes, not even an
# earlier release's.  So does release-linux with a change that git's index
# is told to overlook, in a checkout whose line ends git converted, and in
# a tree unpacked from the source archive with a file that differs from
# its COMMIT.  Untracked and ignored files do not count.  In a built
# release tree, cpack runs configure again without waiting for its own
# lock; a file changed after configure stops cpack, and so do source
# archives that cannot be made, and cpack then leaves none of its
# downloads.  A release stops at configure, saying why, with
# other Debian packages than the newest entry of NEWS names (the copy's
# NEWS names this machine's), without Python (and cpack after it), without
# Debian's package records, and with a signing key that cannot sign, where
# gpg is installed.
# Skipped (77) without git.
#
# usage: release-tree CMAKE CPACK SOURCE_DIR PYTHON VERSION

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 5 ] || usage_
cmake=$1 cpack=$2 source=$3 python=$4 version=$5
linux=litera-$version-Linux-$(uname -m)


# built_with: NEWS's lines of the packages that the downloads are built
# with, each at the version that this machine has: a contributor whose
# Debian has been upgraded still tests the release here.
built_with() {
	local line name
	while IFS= read -r line; do
		case $line in
		'    Linux-'*': '* | '    win32: '*)
			name=${line#*: }
			name=${name%% *}
			echo "${line%%: *}: $name $(dpkg-query -W -f='${Version}' "$name" 2>/dev/null)" ;;
		*)	echo "$line" ;;
		esac
	done <NEWS >NEWS.new && mv NEWS.new NEWS
}

# The source as it is now, committed in a checkout of its own (without the
# COMMIT of a tree unpacked from the source archive, which a commit cannot
# hold).
mkdir "$tmp/litera" &&
	tar -C "$source" --exclude=./.git --exclude=./build --exclude=./dist \
		--exclude=./COMMIT -cf - . |
	tar -C "$tmp/litera" --no-same-owner -xf - || exit 2
cd "$tmp/litera" && built_with &&
	git init -q && git add -A && git commit -q -m release || exit 2

# stale: an earlier release's downloads, of every name a release makes.
stale() {
	mkdir -p dist && (cd dist && for f in "$linux.tar.gz" \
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
for preset in release-linux release-windows; do
	stale
	if configure "$preset"; then
		failure_ "$preset configures with README.md changed"
		continue
	fi
	if ! grep -qF 'these tracked files differ from the last commit: README.md' "$tmp/log" ||
		! grep -qF 'A release is made from a committed tree' "$tmp/log"; then
		cat "$tmp/log"
		failure_ "$preset does not say that README.md differs from the last commit"
	fi
	compilers=$(find "build/$preset/CMakeFiles" -name 'CMake*Compiler.cmake' 2>/dev/null)
	[ -z "$compilers" ] || failure_ "$preset looked for a compiler: $compilers"
	case $preset in
	release-linux)	gone="$linux.tar.gz litera-$version.tar.gz glibc-source-1.0.tar.gz" ;;
	release-windows) gone="litera-$version-win32.zip" ;;
	esac
	for f in $gone; do
		if [ -e "dist/$f" ] || [ -e "dist/$f.sha256" ]; then
			failure_ "$preset left an earlier release's $f or its checksum"
		fi
	done
done

git checkout -q README.md && echo new >untracked && mkdir -p build/x &&
	echo x >build/x/ignored || exit 2
if ! configure release-linux; then
	cat "$tmp/log"
	failure_ 'release-linux does not configure beside untracked and ignored files'
fi

for flag in assume-unchanged skip-worktree; do
	git update-index --"$flag" main.cpp && echo '// changed' >>main.cpp || exit 2
	if configure release-linux; then
		failure_ "release-linux configures with main.cpp changed and marked $flag"
	elif ! grep -qF 'differ from the last commit: main.cpp' "$tmp/log"; then
		cat "$tmp/log"
		failure_ "release-linux does not name main.cpp, changed and marked $flag"
	fi
	git update-index --no-"$flag" main.cpp && git checkout -q main.cpp || exit 2
done
# A checkout whose git converts line ends (core.autocrlf) holds other bytes
# than the commit.
git config core.autocrlf true && rm README.md && git checkout -q README.md || exit 2
if configure release-linux; then
	failure_ 'release-linux configures with README.md checked out with CR LF'
elif ! grep -qF 'differ from the last commit: README.md' "$tmp/log"; then
	cat "$tmp/log"
	failure_ 'release-linux does not name README.md, checked out with CR LF'
fi
git config core.autocrlf false && rm README.md && git checkout -q README.md || exit 2
mkdir "$tmp/unpacked" &&
	"$python" packaging/archive.py --commit . "$tmp/litera.tar.gz" litera &&
	tar -xzf "$tmp/litera.tar.gz" -C "$tmp/unpacked" &&
	echo '// changed' >>"$tmp/unpacked/litera/main.cpp" || exit 2
if (cd "$tmp/unpacked/litera" && configure release-linux); then
	failure_ 'release-linux configures in an unpacked source archive with main.cpp changed'
elif ! grep -qF 'differ from the commit that COMMIT records: main.cpp' "$tmp/log"; then
	cat "$tmp/log"
	failure_ 'release-linux in an unpacked source archive does not name main.cpp, changed'
fi

# cpack in a built release tree, after a change to CMakeLists.txt that has
# its preinstall step run configure again.
# The build preset would install the tests' npm dependency too, which
# needs the network: a test builds the program alone.
if ! configure release-linux || ! "$cmake" --build build/release-linux >>"$tmp/log" 2>&1; then
	cat "$tmp/log"
	failure_ 'release-linux does not build'
else
	touch CMakeLists.txt
	limit=60 limited_ "$cpack" --preset release-linux -D CPACK_LITERA_SOURCE_RELEASE= >"$tmp/cpack.log" 2>&1
	status=$?
	if timed_out_ "$status"; then
		failure_ 'cpack, configuring again, waited for its own lock'
	elif [ "$status" -ne 0 ]; then
		cat "$tmp/cpack.log"
		failure_ 'cpack failed after CMakeLists.txt was touched'
	fi
	# The source archives that the Linux download owes cannot be made (a
	# glibc-source of another version is installed): the download is
	# not left without them.
	mkdir "$tmp/other-glibc" && cat >"$tmp/other-glibc/dpkg-query" <<-EOF || exit 2
	#!/bin/sh
	for package; do :; done
	[ "\$package" != glibc-source ] || { echo 'installed 0.0-other'; exit 0; }
	exec $(command -v dpkg-query) "\$@"
	EOF
	chmod +x "$tmp/other-glibc/dpkg-query" || exit 2
	PATH=$tmp/other-glibc:$PATH "$cpack" --preset release-linux >"$tmp/cpack.log" 2>&1 &&
		failure_ 'cpack packed the Linux download without its source archives'
	tr -s ' \n' '  ' <"$tmp/cpack.log" | grep -qF 'glibc-source 0.0-other is installed' ||
		{ cat "$tmp/cpack.log"; failure_ 'cpack does not say why it made no source archives'; }
	left=$(cd dist && ls -- "$linux".* "litera-$version.tar.gz"* 2>/dev/null)
	[ -z "$left" ] || failure_ "cpack without the source archives left $left"

	echo '# changed' >>README.md
	"$cpack" --preset release-linux -D CPACK_LITERA_SOURCE_RELEASE= >"$tmp/cpack.log" 2>&1 &&
		failure_ 'cpack packs README.md, changed after configure'
	tr -s ' \n' '  ' <"$tmp/cpack.log" | grep -qF 'differ from the last commit: README.md' ||
		{ cat "$tmp/cpack.log"; failure_ 'cpack does not name README.md, changed after configure'; }
	left=$(cd dist && ls -- "$linux".* 2>/dev/null)
	[ -z "$left" ] || failure_ "cpack, refused, left $left"
	git checkout -q README.md || exit 2
fi

configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON &&
	failure_ 'release-linux configures without Python'
grep -qF 'Install it (apt-get install python3)' "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'release-linux without Python does not say that it needs it'; }
"$cpack" --preset release-linux -D CPACK_LITERA_SOURCE_RELEASE= 2>&1 | tr -s ' \n' '  ' >"$tmp/log"
grep -qF 'Install it (apt-get install python3)' "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'cpack --preset release-linux without Python does not say that it needs it'; }

# A release built with other packages than NEWS's newest entry names, as
# after a Debian upgrade, stops at configure, and says to write a new
# release's entry.
sed -i 's/^\(    Linux-[^:]*: libc6-dev\) .*/\1 0.0-published/' NEWS &&
	git commit -q -am 'a C library of another version' || exit 2
configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=OFF &&
	failure_ 'release-linux configures with NEWS naming another libc6-dev'
if ! grep -qF 'is built with g++-12' "$tmp/log" ||
	! grep -qF 'libc6-dev 0.0-published libgcc' "$tmp/log" ||
	! grep -qF 'write a new release'"'"'s entry in NEWS' "$tmp/log"; then
	cat "$tmp/log"
	failure_ 'release-linux does not say that NEWS names another libc6-dev'
fi
git reset -q --hard HEAD~1 || exit 2

# Without Debian's package records, which NOTICES and the bill are
# written from, a release stops at configure, saying why.
mkdir "$tmp/no-dpkg" && printf '#!/bin/sh\nexit 1\n' >"$tmp/no-dpkg/dpkg-query" &&
	chmod +x "$tmp/no-dpkg/dpkg-query" || exit 2
stale
PATH=$tmp/no-dpkg:$PATH configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=OFF &&
	failure_ 'release-linux configures without package records'
grep -qF 'No release: no Debian package holds what the static program links' "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'release-linux without package records does not say why it stops'; }
[ ! -e "dist/$linux.tar.gz" ] ||
	failure_ 'a release without package records left an earlier download'

# A signing key that cannot sign stops a release at configure, before any
# download is written.
if command -v gpg >/dev/null; then
	stale
	mkdir -m 700 "$tmp/gnupg" || exit 2
	if GNUPGHOME=$tmp/gnupg configure release-linux -DCMAKE_DISABLE_FIND_PACKAGE_Python3=OFF \
		-DRELEASE_SIGNING_KEY=nobody@example.org; then
		failure_ 'release-linux configures with a signing key that gpg does not know'
	fi
	grep -qF 'RELEASE_SIGNING_KEY is nobody@example.org, which cannot sign' "$tmp/log" ||
		{ cat "$tmp/log"; failure_ 'release-linux does not say that RELEASE_SIGNING_KEY cannot sign'; }
	[ ! -e "dist/$linux.tar.gz" ] ||
		failure_ 'a release with a key that cannot sign left an earlier download'
fi
finish_
