#!/bin/bash
# A release signed with RELEASE_SIGNING_KEY signs every download: with a
# throwaway key in a GnuPG home of its own, the program's release
# (release.py make, on this build) writes an ASCII-armoured detached
# signature beside the archive and beside the bill of materials, and the
# source release (release.py source, on a small checkout of its own)
# beside both source archives.  Each verifies
# against its download, and none against a download changed by one byte.
# A key that gpg does not know, one that needs a passphrase, a revoked one,
# or an address that two keys share, stops the release, which names
# RELEASE_SIGNING_KEY, says why, and writes no download; a signed release
# says the fingerprint of the key that signed it.
# Skipped (77) without gpg or git.
#
# usage: signatures PYTHON RELEASE_PY FACTS

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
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
	framework_failure_ "cannot make the test's keys: $(cat "$tmp/gpg.log")"
fi
# Two keys of one address, and a revoked one.
for who in 'one <twin' 'two <twin' 'three <revoked'; do
	gpg --batch --passphrase '' --quick-gen-key "litera $who@example.org>" \
		ed25519 sign 1d >>"$tmp/gpg.log" 2>&1 ||
		framework_failure_ "cannot make the test's keys: $(cat "$tmp/gpg.log")"
done
fingerprint() {
	gpg --batch --with-colons --fingerprint "$1" | awk -F: '/^fpr:/ { print $10 }'
}
twins=$(fingerprint twin@example.org | paste -sd, - | sed 's/,/, /g')
revoked=$(fingerprint revoked@example.org)
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" |
	gpg --batch --import >>"$tmp/gpg.log" 2>&1 ||
	framework_failure_ "cannot revoke the test's key: $(cat "$tmp/gpg.log")"
key=$(fingerprint signer@example.org | head -n 1)

# A small checkout of a snapshot of 9.9, and what the source release needs beside it: a
# build whose link map names a C library, and the package records that hold it.
{ mkdir -p "$tmp/repo" "$tmp/glibc" "$tmp/build" && echo a >"$tmp/repo/a" &&
	printf '* Noteworthy changes in release 9.9 (2099-01-01) [stable]\n' >"$tmp/repo/NEWS" &&
	git init -q "$tmp/repo" && git -C "$tmp/repo" add -A && git -C "$tmp/repo" commit -q -m one &&
	echo libc >"$tmp/glibc/libc" && : >"$tmp/libc.a" &&
	printf '%s\n' 'Memory map' '' 'Linker script and memory map' '' \
		" .text          0x0000000000001010       0x20 $tmp/libc.a(printf.o)" \
		>"$tmp/build/litera.map"; } || framework_failure_ 'cannot make the checkout'
fake_records_ "$tmp/records" "libc6-dev:amd64=1.0-1=$tmp/libc.a" glibc-source:all=1.0-1

# program_release KEY DIR: the program's release, signed by KEY, into DIR.
program_release() {
	"$python" "$release_py" make "$facts" dist="$2" release_build=false signing_key="$1" \
		>"$tmp/log" 2>&1
}
# source_release KEY DIR: the source release, signed by KEY, into DIR.
source_release() {
	DPKG_ADMINDIR=$tmp/records "$python" "$release_py" source "$facts" system=Linux \
		version=9.9 source_dir="$tmp/repo" build_dir="$tmp/build" release_build=false \
		dist="$2" glibc_source="$tmp/glibc" signing_key="$1" >"$tmp/log" 2>&1
}
# downloads DIR: the downloads of DIR's release that a signature goes with.
downloads() {
	(cd "$1"/litera-* 2>/dev/null && ls -- *.tar.gz *.zip *.cdx.json 2>/dev/null)
}

program_release "$key" "$tmp/program" || { cat "$tmp/log"; failure_ 'the signed program release failed'; }
grep -q "signed litera-.*\.cdx\.json with the key $key" "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'the program release does not say which key signed it'; }
source_release "$key" "$tmp/source" || { cat "$tmp/log"; failure_ 'the signed source release failed'; }
grep -q "signed litera-9.9~git.*\.tar\.gz with the key $key" "$tmp/log" ||
	{ cat "$tmp/log"; failure_ 'the source release does not say which key signed it'; }
for dir in "$tmp/program" "$tmp/source"; do
	n=0
	for f in $(downloads "$dir"); do
		n=$((n + 1))
		f=$(echo "$dir"/litera-*/"$f")
		if ! gpg --batch --verify "$f.asc" "$f" 2>"$tmp/verify"; then
			cat "$tmp/verify"
			failure_ "${f##*/}.asc does not verify"
		fi
		{ cp "$f" "$tmp/changed" && printf 'x' >>"$tmp/changed"; } ||
			framework_failure_ "cannot change a copy of ${f##*/}"
		gpg --batch --verify "$f.asc" "$tmp/changed" 2>/dev/null &&
			failure_ "${f##*/}.asc verifies a changed ${f##*/}"
	done
	[ "$n" -ge 2 ] || failure_ "${dir##*/} release: $n downloads, expected 2 or more"
done

# A gpg that signs something else: the signature does not verify, and is
# not kept, nor anything it was to go with.
{ mkdir "$tmp/bad-gpg" && echo other >"$tmp/other"; } || framework_failure_ "mkdir $tmp/bad-gpg"
cat >"$tmp/bad-gpg/gpg" <<EOF || framework_failure_ 'cannot write a gpg of its own'
#!/bin/bash
if [[ " \$* " == *" --detach-sign "* ]]; then
	set -- "\${@:1:\$#-1}" "$tmp/other"
fi
exec "$(command -v gpg)" "\$@"
EOF
chmod +x "$tmp/bad-gpg/gpg" || framework_failure_ 'chmod'
mkdir "$tmp/bad-signature"
PATH=$tmp/bad-gpg:$PATH program_release "$key" "$tmp/bad-signature" &&
	failure_ 'the program release kept a signature that does not verify'
says_ "$tmp/log" 'does not verify' ||
	failure_ 'the program release does not say that its signature does not verify'
left=$(downloads "$tmp/bad-signature")
[ -z "$left" ] || failure_ "the release with a signature that does not verify left $left"

# Keys that cannot sign, and one address of two keys: each says why.
for bad in nobody@example.org passphrase@example.org twin@example.org revoked@example.org; do
	case $bad in
	twin@*)	why="names 2 secret keys, $twins" ;;
	revoked@*) why="is $revoked, which is revoked" ;;
	*)	why= ;;
	esac
	for release in program source; do
		mkdir -p "$tmp/$bad-$release"
		if "${release}_release" "$bad" "$tmp/$bad-$release"; then
			failure_ "the $release release signed with $bad"
		fi
		says_ "$tmp/log" RELEASE_SIGNING_KEY "$why" ||
			failure_ "the $release release with $bad does not name RELEASE_SIGNING_KEY, or say that it $why"
		left=$(downloads "$tmp/$bad-$release")
		[ -z "$left" ] || failure_ "the $release release with $bad left $left"
	done
done
finish_
