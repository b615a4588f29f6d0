#!/bin/bash
# A release signed with RELEASE_SIGNING_KEY signs every download: with a
# throwaway key in a GnuPG home of its own, the program's release (by cpack
# in BUILD_DIR) writes an ASCII-armoured detached signature beside the
# archive and beside the bill of materials, and the source release (on a
# small checkout of its own) beside both source archives.  Each verifies
# against its download, and none against a download changed by one byte.
# A key that gpg does not know, one that needs a passphrase, a revoked one,
# or an address that two keys share, stops the release, which names
# RELEASE_SIGNING_KEY, says why, and leaves no download; a signed release
# says the fingerprint of the key that signed it.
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
# Two keys of one address, and a revoked one.
for who in 'one <twin' 'two <twin' 'three <revoked'; do
	gpg --batch --passphrase '' --quick-gen-key "litera $who@example.org>" \
		ed25519 sign 1d >>"$tmp/gpg.log" 2>&1 || { cat "$tmp/gpg.log"; exit 2; }
done
fingerprint() {
	gpg --batch --with-colons --fingerprint "$1" | awk -F: '/^fpr:/ { print $10 }'
}
twins=$(fingerprint twin@example.org | tr '\n' ' ')
revoked=$(fingerprint revoked@example.org)
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" |
	gpg --batch --import >>"$tmp/gpg.log" 2>&1 || { cat "$tmp/gpg.log"; exit 2; }
key=$(fingerprint signer@example.org | head -n 1)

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
	"$cpack" -D CPACK_LITERA_SOURCE_RELEASE= --config "$build/CPackConfig.cmake" -B "$2" \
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

program_release "$key" "$tmp/program" || { cat "$tmp/log"; failure_ 'the signed program release failed'; }
grep -q "signed litera-.*\.cdx\.json with the key $key" "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'the program release does not say which key signed it'; }
source_release "$key" "$tmp/source" || { cat "$tmp/log"; failure_ 'the signed source release failed'; }
grep -q "signed litera-9.9.tar.gz with the key $key" "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'the source release does not say which key signed it'; }
for dir in "$tmp/program" "$tmp/source"; do
	n=0
	for f in $(downloads "$dir"); do
		n=$((n + 1))
		if ! gpg --batch --verify "$dir/$f.asc" "$dir/$f" 2>"$tmp/verify"; then
			cat "$tmp/verify"
			failure_ "$f.asc does not verify"
		fi
		cp "$dir/$f" "$tmp/changed" && printf 'x' >>"$tmp/changed" || exit 2
		gpg --batch --verify "$dir/$f.asc" "$tmp/changed" 2>/dev/null &&
			failure_ "$f.asc verifies a changed $f"
	done
	[ "$n" -eq 2 ] || failure_ "${dir##*/} release: $n downloads, expected 2: $(downloads "$dir")"
done

# A gpg that signs something else: the signature does not verify, and is
# not kept, nor anything it was to go with.
mkdir "$tmp/bad-gpg" && echo other >"$tmp/other" || exit 2
cat >"$tmp/bad-gpg/gpg" <<EOF || exit 2
#!/bin/bash
if [[ " \$* " == *" --detach-sign "* ]]; then
	set -- "\${@:1:\$#-1}" "$tmp/other"
fi
exec "$(command -v gpg)" "\$@"
EOF
chmod +x "$tmp/bad-gpg/gpg" || exit 2
mkdir "$tmp/bad-signature"
PATH=$tmp/bad-gpg:$PATH program_release "$key" "$tmp/bad-signature" &&
	failure_ 'the program release kept a signature that does not verify'
grep -q 'does not verify' "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'the program release does not say that its signature does not verify'; }
left=$(downloads "$tmp/bad-signature")
[ -z "$left" ] || failure_ "the release with a signature that does not verify left $left"

# Keys that cannot sign, and one address of two keys: each says why.
for bad in nobody@example.org passphrase@example.org twin@example.org revoked@example.org; do
	case $bad in
	twin@*)	why="names 2 secret keys: $twins" ;;
	revoked@*) why="is $revoked, which is revoked" ;;
	*)	why= ;;
	esac
	for release in program source; do
		mkdir -p "$tmp/$bad-$release"
		if "${release}_release" "$bad" "$tmp/$bad-$release"; then
			failure_ "the $release release signed with $bad"
		fi
		grep -q RELEASE_SIGNING_KEY "$tmp/log" ||
			{ cat "$tmp/log"; failure_ "the $release release with $bad does not name RELEASE_SIGNING_KEY"; }
		tr -s ' \n' '  ' <"$tmp/log" | grep -qF -- "$why" ||
			{ cat "$tmp/log"; failure_ "the $release release with $bad does not say that it $why"; }
		left=$(downloads "$tmp/$bad-$release")
		[ -z "$left" ] || failure_ "the $release release with $bad left $left"
	done
done
finish_
