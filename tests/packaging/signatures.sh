#!/bin/bash
# A release signed with RELEASE_SIGNING_KEY signs every download.  The
# test has throwaway keys in a GnuPG home of its own, and a small checkout
# of its own, built without a compiler.  Its releases write an
# ASCII-armoured detached signature:
# - the program's (release.py make, with the source archives), beside each
#   archive, beside the bill and beside the record of what built them
#   (.buildinfo);
# - the source's (release.py source), beside both source archives.
# Each signature verifies against its file, and none against the file
# changed by one byte.  Where RELEASE_SIGNING_KEY names a subkey as gpg's
# SUBKEY!, that subkey makes them, and no other.  A signed release says
# the fingerprint of the key that signed it.
# An unsigned release over a signed one of the same commit:
# - keeps each signature whose file it makes again the same bytes;
# - removes each whose file it makes other bytes, saying so.
# So every signature in the folder verifies its file.
# The release stops where RELEASE_SIGNING_KEY names:
# - a key that gpg does not know;
# - a key that needs a passphrase;
# - a revoked key;
# - an address that two keys share.
# It then names RELEASE_SIGNING_KEY, says why, and writes no download.
# The checkout is the published version, as only it is signed, whatever
# the tree that the test runs in is: tagged or not, signed or not.  So the
# test is the same in every build.
# Skipped (77) without gpg, git, Debian's package records, Debian's Python, whose files a
# release names, or Debian's static C library and its glibc-source.
#
# usage: signatures PYTHON RELEASE_PY FACTS
#
# FACTS is a native build's facts, whose compiler and strip the checkout's build takes.

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
own_git_
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
command -v gpg >/dev/null || skip_ 'no gpg'
debian_python_
cxx=$(fact_ cxx)
debian_libc_ "$cxx" >/dev/null

gpg_home_
fixture_ "$tmp"
export SOURCE_DATE_EPOCH=1700000000
key=$(gpg_key_ signer@example.org)
# A key with two signing subkeys, of which gpg takes the newer unless SUBKEY! names one: the
# later made a second after the first, as gpg takes the first of two of one second.
multi=$(gpg_key_ subkeys@example.org)
older=$(gpg_subkey_ "$multi")
sleep 1.1
newer=$(gpg_subkey_ "$multi")
{ echo signed >"$tmp/signed" &&
	gpg --batch --local-user "$multi" --detach-sign --output "$tmp/signed.sig" "$tmp/signed" &&
	gpg --batch --status-fd 1 --verify "$tmp/signed.sig" "$tmp/signed" 2>/dev/null |
	grep -q "^\[GNUPG:\] VALIDSIG $newer "; } ||
	framework_failure_ "gpg does not sign with the newer of two subkeys, $newer"
gpg_key_ passphrase@example.org secret >/dev/null
# Two keys of one address, and a revoked one.
twins="$(gpg_key_ twin@example.org), $(gpg_key_ twin@example.org)"
revoked=$(gpg_key_ revoked@example.org)
sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" |
	gpg --batch --import >>"$tmp/gpg.log" 2>&1 ||
	framework_failure_ "cannot revoke the test's key: $(cat "$tmp/gpg.log")"

# A small checkout of the published version 9.9, which alone is signed, not released yet, its
# build, and a small tree in place of Debian's glibc-source, at the version that is installed.
{ mkdir -p "$tmp/repo" "$tmp/glibc" && echo a >"$tmp/repo/a" &&
	printf '* Noteworthy changes in release 9.9 (????-??-??) [?]\n' >"$tmp/repo/NEWS" &&
	git init -q "$tmp/repo" && git -C "$tmp/repo" add -A && git -C "$tmp/repo" commit -q -m one &&
	git -C "$tmp/repo" tag v9.9 && echo libc >"$tmp/glibc/libc"; } ||
	framework_failure_ 'cannot make the checkout'
fake_build_ "$tmp/build" elf64-x86-64 "$(debian_libc_ "$cxx")(printf.o)"
records_ "$tmp/records" \
	"glibc-source:all=$(dpkg-query -W -f='${Version}' glibc-source:all)=$tmp/glibc/libc"
export DPKG_ADMINDIR=$tmp/records

# release COMMAND KEY DIR: release.py COMMAND of the checkout, signed by KEY, into DIR.
release() {
	release_py_ "$1" signing_key="$2" dist="$3" >"$tmp/log" 2>&1
}
release notices '' "$tmp/none" || logged_failure_ "$tmp/log" 'no NOTICES for the checkout'
# downloads DIR: the files of DIR's release that a signature goes with: the downloads, and
# the record of what built them.
downloads() {
	(cd "$1"/litera-* 2>/dev/null && ls -- *.tar.gz *.zip *.cdx.json *.buildinfo 2>/dev/null)
}
# verified DIR WHAT [SUBKEY]: each signature in DIR's release is ASCII-armoured and verifies
# its download, made by SUBKEY where it is given, and none verifies the download changed by one
# byte; there are N of them.
verified() {
	local f n=0
	for f in "$1"/litera-*/*.asc; do
		[ -e "$f" ] || continue
		n=$((n + 1))
		f=${f%.asc}
		[ "$(head -n 1 "$f.asc")" = '-----BEGIN PGP SIGNATURE-----' ] ||
			failure_ "$2: ${f##*/}.asc is not ASCII-armoured"
		if ! gpg --batch --status-fd 3 --verify "$f.asc" "$f" 2>"$tmp/verify" 3>"$tmp/status"; then
			cat "$tmp/verify"
			failure_ "$2: ${f##*/}.asc does not verify"
		elif [ -n "${3-}" ] && ! grep -q "^\[GNUPG:\] VALIDSIG $3 " "$tmp/status"; then
			cat "$tmp/status"
			failure_ "$2: ${f##*/}.asc is not made by the subkey $3"
		fi
		{ cp "$f" "$tmp/changed" && printf 'x' >>"$tmp/changed"; } ||
			framework_failure_ "cannot change a copy of ${f##*/}"
		gpg --batch --verify "$f.asc" "$tmp/changed" 2>/dev/null &&
			failure_ "$2: ${f##*/}.asc verifies a changed ${f##*/}"
	done
	N=$n
}

release make "$key" "$tmp/program" || logged_failure_ "$tmp/log" 'the signed program release failed'
grep -q "signed litera-.*\.cdx\.json with the key $key" "$tmp/log" ||
	logged_failure_ "$tmp/log" 'the program release does not say which key signed it'
verified "$tmp/program" 'the program release'
[ "$N" -eq 5 ] || failure_ "the program release signed $N files, not its 4 downloads and the .buildinfo"
release source "$key" "$tmp/source" || logged_failure_ "$tmp/log" 'the signed source release failed'
grep -q "signed litera-9.9\.tar\.gz with the key $key" "$tmp/log" ||
	logged_failure_ "$tmp/log" 'the source release does not say which key signed it'
verified "$tmp/source" 'the source release'
[ "$N" -eq 2 ] || failure_ "the source release signed $N downloads, not its 2"

# Unsigned, over the signed release: the same bytes keep their signatures, and the .buildinfo,
# which no longer names gpg, loses its own; then, at another time, the archives and the bill
# are other bytes, and lose theirs, but for the C library's source, which its package dates.
release make '' "$tmp/program" || logged_failure_ "$tmp/log" 'the unsigned release failed'
verified "$tmp/program" 'unsigned, the same bytes'
[ "$N" -eq 4 ] || logged_failure_ "$tmp/log" "unsigned, the same bytes: $N signatures left, not 4"
says_ "$tmp/log" "removed litera-9.9-Linux-x86_64.buildinfo.asc" ||
	failure_ 'unsigned, the same bytes: the .buildinfo, which no longer names gpg, keeps its signature'
SOURCE_DATE_EPOCH=1700000100 release make '' "$tmp/program" ||
	logged_failure_ "$tmp/log" 'the unsigned release at another time failed'
verified "$tmp/program" 'unsigned, at another time'
left=$(cd "$tmp/program"/litera-* && ls -- *.asc)
[ "$left" = "$(cd "$tmp/program"/litera-* && ls -- glibc-source-*.tar.gz.asc)" ] ||
	logged_failure_ "$tmp/log" "unsigned, at another time: the signatures left are $left"
for f in $(downloads "$tmp/program"); do
	case $f in
	glibc-source-* | *.buildinfo) ;;
	*) says_ "$tmp/log" "removed $f.asc" ||
		failure_ "unsigned, at another time: the release does not say that it removed $f.asc" ;;
	esac
done

# A subkey that SUBKEY! names signs, though gpg would take the newer one.
release make "$older!" "$tmp/subkey" || logged_failure_ "$tmp/log" "the release signed by $older! failed"
verified "$tmp/subkey" "signed by $older!" "$older"

# A gpg that signs something else: the signature does not verify, and is
# not kept, nor anything it was to go with.
{ mkdir "$tmp/bad-gpg" && echo other >"$tmp/other"; } || framework_failure_ "mkdir $tmp/bad-gpg"
cat >"$tmp/bad-gpg/gpg" <<EOF2 || framework_failure_ 'cannot write a gpg of its own'
#!/bin/bash
if [[ " \$* " == *" --detach-sign "* ]]; then
	set -- "\${@:1:\$#-1}" "$tmp/other"
fi
exec "$(command -v gpg)" "\$@"
EOF2
chmod +x "$tmp/bad-gpg/gpg" || framework_failure_ 'chmod'
PATH=$tmp/bad-gpg:$PATH release make "$key" "$tmp/bad-signature" &&
	failure_ 'the program release kept a signature that does not verify'
says_ "$tmp/log" 'does not verify' ||
	failure_ 'the program release does not say that its signature does not verify'
left=$(downloads "$tmp/bad-signature")
[ -z "$left" ] || failure_ "the release with a signature that does not verify left $left"

# Keys that cannot sign, and one address of two keys: each says why.
for bad in nobody@example.org passphrase@example.org twin@example.org revoked@example.org; do
	case $bad in
	nobody@*) why='gpg knows no such secret key' ;;
	passphrase@*) why='which cannot sign here' ;;
	twin@*)	why="names 2 secret keys, $twins" ;;
	revoked@*) why="is $revoked, which is revoked" ;;
	esac
	for command in make source; do
		if release "$command" "$bad" "$tmp/$bad-$command"; then
			failure_ "release.py $command signed with $bad"
		fi
		says_ "$tmp/log" RELEASE_SIGNING_KEY "$why" ||
			failure_ "release.py $command with $bad does not name RELEASE_SIGNING_KEY, or say that it $why"
		left=$(downloads "$tmp/$bad-$command")
		[ -z "$left" ] || failure_ "release.py $command with $bad left $left"
	done
done
finish_
