#!/bin/bash
# A release signed with RELEASE_SIGNING_KEY signs every download: with a
# throwaway key in a GnuPG home of its own, the program's release (by cpack
# in BUILD_DIR) writes an ASCII-armoured detached signature beside the
# archive and beside the bill of materials, and the source release (on a
# small checkout of its own) beside both source archives.  Each verifies
# against its download, and none against a download changed by one byte.
# A key that gpg does not know, or one that needs a passphrase, stops the
# release, which names RELEASE_SIGNING_KEY and leaves no download.
# Skipped (77) without gpg or git.
#
# usage: signatures CPACK BUILD_DIR CMAKE RELEASE_SOURCE_CMAKE PYTHON

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 5 ] || usage_
cpack=$1 build=$2 cmake=$3 script=$4 python=$5
command -v gpg >/dev/null || skip_ 'no gpg'
export SOURCE_DATE_EPOCH=1700000000
export GNUPGHOME=$tmp/gnupg
# shellcheck disable=SC2317 # run by the trap of init.sh
cleanup_() {
	gpgconf --kill all >/dev/null 2>&1
}

if ! mkdir -m 700 "$GNUPGHOME" ||
	! gpg --batch --passphrase '' --quick-gen-key 'litera test <signer@example.org>' \
		ed25519 sign 1d >"$tmp/gpg.log" 2>&1 ||
	! gpg --batch --passphrase secret --pinentry-mode loopback \
		--quick-gen-key 'litera test <passphrase@example.org>' ed25519 sign 1d \
		>>"$tmp/gpg.log" 2>&1; then
	cat "$tmp/gpg.log"
	exit 2
fi
key=$(gpg --batch --with-colons --fingerprint signer@example.org | awk -F: '/^fpr:/ { print $10; exit }')

# A small checkout, and what the source release needs beside it.
mkdir -p "$tmp/repo" "$tmp/glibc" "$tmp/linux" "$tmp/path" &&
	echo a >"$tmp/repo/a" && git init -q "$tmp/repo" &&
	git -C "$tmp/repo" add -A && git -C "$tmp/repo" commit -q -m one &&
	echo libc >"$tmp/glibc/libc" &&
	echo '{"glibc": {"file": "/usr/lib/libc.a", "name": "libc6-dev", "version": "1.0-1"}}' \
		>"$tmp/linux/packages.json" || exit 2
# The dpkg-query that the source release asks which glibc-source and
# libc6-dev are installed.
cat >"$tmp/path/dpkg-query" <<'EOF' || exit 2
#!/bin/sh
for package; do :; done
[ "$package" != glibc-source ] || printf 'installed '
echo 1.0-1
EOF
chmod 755 "$tmp/path/dpkg-query" || exit 2

# program_release KEY DIR: the program's release, signed by KEY, into DIR.
program_release() {
	"$cpack" --config "$build/CPackConfig.cmake" -B "$2" \
		-D CPACK_LITERA_SIGNING_KEY="$1" >"$tmp/log" 2>&1
}
# source_release KEY DIR: the source release, signed by KEY, into DIR.
source_release() {
	PATH="$tmp/path:$PATH" "$cmake" -D PYTHON="$python" -D SOURCE_DIR="$tmp/repo" \
		-D DIST="$2" -D NAME=litera-9.9 -D LINUX_BUILD="$tmp/linux" \
		-D GLIBC_DIR="$tmp/glibc" -D SIGNING_KEY="$1" -P "$script" >"$tmp/log" 2>&1
}
# downloads DIR: the downloads in DIR that a signature goes with.
downloads() {
	(cd "$1" && ls -- *.tar.gz *.zip *.cdx.json 2>/dev/null)
}

program_release "$key" "$tmp/program" || { cat "$tmp/log"; fail_ 'the signed program release failed'; }
source_release "$key" "$tmp/source" || { cat "$tmp/log"; fail_ 'the signed source release failed'; }
for dir in "$tmp/program" "$tmp/source"; do
	n=0
	for f in $(downloads "$dir"); do
		n=$((n + 1))
		if ! gpg --batch --verify "$dir/$f.asc" "$dir/$f" 2>"$tmp/verify"; then
			cat "$tmp/verify"
			fail_ "$f.asc does not verify"
		fi
		cp "$dir/$f" "$tmp/changed" && printf 'x' >>"$tmp/changed" || exit 2
		gpg --batch --verify "$dir/$f.asc" "$tmp/changed" 2>/dev/null &&
			fail_ "$f.asc verifies a changed $f"
	done
	[ "$n" -eq 2 ] || fail_ "${dir##*/} release: $n downloads, expected 2: $(downloads "$dir")"
done

# Keys that cannot sign.
for bad in nobody@example.org passphrase@example.org; do
	for release in program source; do
		mkdir -p "$tmp/$bad-$release"
		if "${release}_release" "$bad" "$tmp/$bad-$release"; then
			fail_ "the $release release signed with $bad"
		fi
		grep -q RELEASE_SIGNING_KEY "$tmp/log" ||
			{ cat "$tmp/log"; fail_ "the $release release with $bad does not name RELEASE_SIGNING_KEY"; }
		left=$(downloads "$tmp/$bad-$release")
		[ -z "$left" ] || fail_ "the $release release with $bad left $left"
	done
done
finish_
