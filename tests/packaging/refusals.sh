#!/bin/bash
# Each rule of the release (the table RULES in packaging/rules.py), and
# what the release makes where they hold, one case a line.  Each row of
# the table at the end names:
# - a fixture, a small tree in a checkout of its own built without a
#   compiler;
# - the command of release.py that it runs:
#   - plan, as configure does;
#   - make, as the target release does, after a plan and a build;
#   - source, as the target release-source does;
#   - built-with, as its target does;
# - the status;
# - the words that its output must hold ('!WORDS': must not hold).
# A refusal is one message, with no traceback.  A plan says one line.
# Neither a plan, nor built-with, nor a refusal changes a byte of the
# folder of the releases, where an earlier release of the same commit left
# its downloads.  A snapshot's date is UTC, and every run is in a time
# zone far from UTC to show that it is.
# Skipped (77) without git, dpkg-query or Debian's Python, whose files a release names, or
# where the compiler finds no static C library of a Debian package, at the version of the
# installed glibc-source.
#
# With --part K/N, it plays the K-th of every N rows alone, so that N runs of the script, 1/N to
# N/N, play the table between them, side by side.
#
# usage: refusals [--part K/N] PYTHON RELEASE_PY FACTS
#
# FACTS is this build's facts, whose compiler and strip the fixtures take, without its flags.

# The fixtures and checks are called by their names, which the table gives.
# shellcheck disable=SC2317
set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
own_git_
part=1 parts=1
if [ "${1-}" = --part ]; then
	case ${2-} in
	[1-9]*/[1-9]*) part=${2%/*} parts=${2#*/} ;;
	*) usage_ ;;
	esac
	[ "$part" -le "$parts" ] || usage_
	shift 2
fi
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
debian_python_
export TZ=XYZ-13:45
cxx=$(fact_ cxx)
debian_libc_ "$cxx" >/dev/null
libc_version=$(dpkg-query -W -f='${Version}' glibc-source:all)
# Package records in which glibc-source, at the installed version, is a small tree of the
# test's own, which the source archives of the rows hold in place of Debian's 20 MB.
{ mkdir "$tmp/glibc" && echo libc >"$tmp/glibc/glibc.tar.xz"; } || framework_failure_ 'mkdir'
records_ "$tmp/records" "glibc-source:all=$libc_version=$tmp/glibc/glibc.tar.xz"
export DPKG_ADMINDIR=$tmp/records

# The commit that every fixture starts from: NEWS's newest entry is of 9.9 and names no
# packages yet; the entry before it names its own, and a key, which play no part.
{ mkdir -p "$tmp/origin" && cp "$tree/main.cpp" "$tmp/origin/" &&
	printf 'a\n' >"$tmp/origin/a.txt" && printf 'build/\ndist/\n' >"$tmp/origin/.gitignore" &&
	printf '%s\n' '* Noteworthy changes in release 9.9 (2099-01-01) [stable]' '' \
		'** Built with' '' '* Noteworthy changes in release 9.8 (2098-01-01) [stable]' '' \
		'  Signed by the key 0123456789ABCDEF0123456789ABCDEF01234567.' '' '** Built with' '' \
		'    Linux-x86_64: zlib1g 0.0-older' >"$tmp/origin/NEWS" &&
	git init -q "$tmp/origin" && git -C "$tmp/origin" add -A &&
	GIT_COMMITTER_DATE='@1700000000 +0000' GIT_AUTHOR_DATE='@1700000000 +0000' \
		git -C "$tmp/origin" commit -q -m origin; } || framework_failure_ 'cannot make the checkout'
id=$(git -C "$tmp/origin" rev-parse HEAD)
snapshot=9.9~git20231114.221320.${id:0:12}
key=
if command -v gpg >/dev/null; then
	gpg_home_
	key=$(gpg_key_ signer@example.org)
fi

# In each row's fixture (fixture_): $case/repo the tree, $case/build the build tree,
# $case/dist the folder of the releases; release_ runs release.py with them as a release build,
# with the facts that the row sets (set_).
case=
sets=()
set_() {
	sets+=("$@")
}
release_() {
	local command=$1
	shift
	release_py_ "$command" release_build=true "${sets[@]}" "$@"
}
# stale NAME [SYSTEM]: an earlier release's downloads of NAME, made from the fixture's commit:
# the program's, for Linux or for Windows, and the source archives.
stale() {
	local d=$case/dist/litera-$1 f
	mkdir -p "$d" || framework_failure_ "mkdir $d"
	git -C "$case/repo" rev-parse HEAD >"$case/dist/.litera-$1.commit" 2>/dev/null ||
		sed -n 's/^# commit //p' "$case/repo/COMMIT" >"$case/dist/.litera-$1.commit"
	case ${2:-Linux} in
	Linux) set -- "litera-$1-Linux-x86_64.tar.gz" "litera-$1-Linux-x86_64.cdx.json" \
		"litera-$1.tar.gz" "glibc-source-$libc_version.tar.gz" ;;
	Windows) set -- "litera-$1-win32.zip" "litera-$1-win32.cdx.json" ;;
	esac
	for f; do
		{ echo old >"$d/$f" && echo old >"$d/$f.sha256"; } || framework_failure_ "cannot write $d/$f"
	done
}
# built: the fixture built, without a compiler (fake_build_): a program whose header is for
# x86-64 (KIND names another), a link map of main.cpp.o and a piece of the C library (LINKED
# says which file; PIECE adds one), and its NOTICES as the build writes them.
built() {
	local libc
	libc=${LINKED:-$("$cxx" ${M32:+-m32} -print-file-name=libc.a)}
	fake_build_ "$case/build" "${KIND:-elf64-x86-64}" "$libc(printf.o)" ${PIECE:+"$PIECE"}
	release_ notices >"$case/notices.log" 2>&1 || [ -n "${PIECE-}" ] ||
		logged_failure_ "$case/notices.log" "row $row: no NOTICES for the fixture"
}
# planned: the plan of the fixture, as configure makes it, which must pass.
planned() {
	release_ plan >"$case/plan.log" 2>&1 ||
		logged_failure_ "$case/plan.log" "row $row: the fixture's plan refuses"
}
# newer PACKAGE VERSION: package records in which PACKAGE (NAME, of this machine's
# architecture) is at VERSION, as after Debian's next update of it.
newer() {
	records_ "$case/records" "$(dpkg-query -W -f='${Package}:${Architecture}\n' "$1:*" | head -n 1)=$2"
	export DPKG_ADMINDIR=$case/records
}

# The fixtures, each made in $case, in a subshell of the row's own.
f_snapshot() { :; }
f_untracked() { echo new >"$case/repo/new.txt" && mkdir -p "$case/repo/build" && echo x >"$case/repo/build/x"; }
f_after_tag() {
	{ git -C "$case/repo" tag v9.9 && echo b >"$case/repo/b.txt" && git -C "$case/repo" add b.txt &&
		GIT_COMMITTER_DATE='@1700100000 +0000' git -C "$case/repo" commit -q -m 'after the tag'; } ||
		framework_failure_ 'cannot commit after the tag'
	after=9.9+git20231116.020000.$(git -C "$case/repo" rev-parse HEAD | cut -c1-12)
}
after_after_tag() {
	says_ "$case/log" "This release is litera $after, a snapshot" || failure_ "row $row: the snapshot after the tag is not $after"
	{ dpkg --compare-versions "$snapshot" lt 9.9 && dpkg --compare-versions 9.9 lt "$after"; } ||
		failure_ "row $row: $snapshot, 9.9 and $after do not sort as their commits"
}
f_windows() { set_ system=Windows release_source=false; }
f_tagged() { git -C "$case/repo" tag v9.9; }
f_tagged_made() { f_tagged && planned && built; }
f_plain_build() { set_ link_static=false release_build=false; }
f_dynamic() { set_ link_static=false; }
f_dynamic_unwritable() { f_dynamic && f_unwritable; }
f_no_static() { set_ static_missing='libc.a;libstdc++.a'; }
f_no_libc_a() { set_ static_missing='libc.a'; }
f_exported() { rm -rf "$case/repo/.git" && noseed=1; }
f_inside() {
	f_exported
	{ git init -q "$case" && git -C "$case" add repo && git -C "$case" commit -q -m outer; } ||
		framework_failure_ 'cannot make the outer checkout'
}
f_unreadable() { rm -rf "$case/repo/.git" && mkdir "$case/repo/.git" && noseed=1; }
f_news_other() {
	sed -i 's/release 9\.9 /release 1.0.0 /' "$case/repo/NEWS" && git -C "$case/repo" commit -q -am 'NEWS of 1.0.0'
	noseed=1
}
f_undated() {
	{ sed -i 's/release 9\.9 (2099-01-01) \[stable\]/release 9.9 (????-??-??) [?]/' "$case/repo/NEWS" &&
		git -C "$case/repo" commit -q -am 'NEWS: 9.9 not released yet' && f_tagged; } ||
		framework_failure_ 'cannot leave the entry undated'
}
f_unstable() {
	{ sed -i 's/release 9\.9 (2099-01-01) \[stable\]/release 9.9 (2099-01-01) [?]/' "$case/repo/NEWS" &&
		git -C "$case/repo" commit -q -am 'NEWS: 9.9 dated, not stable' && f_tagged; } ||
		framework_failure_ 'cannot leave the entry unmarked'
}
f_no_entry() {
	{ echo 'litera NEWS' >"$case/repo/NEWS" && git -C "$case/repo" commit -q -am 'NEWS: none'; } ||
		framework_failure_ 'cannot empty NEWS'
	noseed=1
}
f_epoch_abc() { export SOURCE_DATE_EPOCH=abc; }
f_epoch_negative() { export SOURCE_DATE_EPOCH=-1; }
f_epoch_late() { export SOURCE_DATE_EPOCH=4354819200; }
# The published version's time is its commit's, 1700000000: an odd second later is the same.
f_epoch_published() { f_tagged && export SOURCE_DATE_EPOCH=1700000002; }
f_epoch_own() { f_tagged && export SOURCE_DATE_EPOCH=1700000001; }
f_epoch_earlier() { f_tagged && export SOURCE_DATE_EPOCH=1699999998; }
f_unwritable() { touch "$case/a-file" && set_ dist="$case/a-file/dist" && noseed=1; }
f_other_commit() { stale "$snapshot" && echo 0123456789abcdef >"$case/dist/.litera-$snapshot.commit" && noseed=1; }
f_unmarked() { stale "$snapshot" && rm "$case/dist/.litera-$snapshot.commit" && noseed=1; }
f_changed() { echo changed >>"$case/repo/a.txt"; }
f_packaging_stray() {
	{ mkdir -p "$case/repo/packaging/notices" &&
		echo 'a licence' >"$case/repo/packaging/notices/licence.GPL-3.0-or-later"; } ||
		framework_failure_ 'cannot write into packaging/'
}
f_assume_unchanged() { git -C "$case/repo" update-index --assume-unchanged a.txt && f_changed; }
f_skip_worktree() { git -C "$case/repo" update-index --skip-worktree a.txt && f_changed; }
f_mode() { chmod +x "$case/repo/a.txt"; }
# Every file of the commit converted: more than a message names one by one.
f_crlf() {
	{ printf 'b\n' >"$case/repo/b.txt" && printf 'c\n' >"$case/repo/c.txt" &&
		git -C "$case/repo" add b.txt c.txt && git -C "$case/repo" commit -q -m 'more files' &&
		git -C "$case/repo" config core.autocrlf true &&
		git -C "$case/repo" ls-files -z | (cd "$case/repo" && xargs -0 rm) &&
		git -C "$case/repo" checkout -q .; } || framework_failure_ 'core.autocrlf'
}
# A clone of one commit, after the tag, which its history holds no more.
f_shallow() {
	{ f_after_tag && git clone -q --depth 1 "file://$case/repo" "$case/shallow" &&
		rm -rf "$case/repo" && mv "$case/shallow" "$case/repo"; } ||
		framework_failure_ 'cannot make a shallow clone'
}
# named: the name of the fixture's release: 9.9 where the tag names its commit, or COMMIT does.
named() {
	if [ -e "$case/repo/COMMIT" ]; then
		sed -n 's/^# release //p' "$case/repo/COMMIT"
	elif git -C "$case/repo" tag --points-at HEAD 2>/dev/null | grep -qx v9.9; then
		echo 9.9
	else
		echo "$snapshot"
	fi
}
# The tree unpacked from the fixture's own source archive, in place of its checkout.
f_unpacked() {
	local name
	name=$(named)
	{ planned && built && release_ source dist="$case/src" >"$case/source.log" 2>&1 &&
		rm -rf "$case/repo" && mkdir "$case/unpacked" &&
		tar -xzf "$case/src/litera-$name/litera-$name.tar.gz" -C "$case/unpacked" &&
		mv "$case/unpacked/litera-$name" "$case/repo"; } ||
		logged_failure_ "$case/source.log" "row $row: cannot unpack the fixture's source archive"
}
f_unpacked_changed() { f_unpacked && f_changed; }
f_unpacked_stray() { f_unpacked && f_packaging_stray; }
f_unpacked_changed_trial() { f_unpacked_changed && set_ release_build=false; }
f_owes_source() { set_ release_source=false; }
f_libc_dir() { mkdir "$case/libc" && set_ libc_dir="$case/libc"; }
f_no_dpkg() { no_dpkg_path_ "$case/bin" && export PATH=$case/bin; }
f_no_records() { fake_records_ "$case/records" && export DPKG_ADMINDIR=$case/records; }
f_not_debian_python() { cp "$python" "$case/python3" && python=$case/python3; }
f_key() { f_tagged && set_ signing_key=nobody@example.org; }
f_signed_snapshot() { set_ signing_key=nobody@example.org; }
f_fingerprint_unsigned() {
	{ sed -i '2a\  Signed by the key 89ABCDEF0123456789ABCDEF0123456789ABCDEF.' "$case/repo/NEWS" &&
		git -C "$case/repo" commit -q -am 'NEWS names a key' && f_tagged; } ||
		framework_failure_ 'cannot name a key in NEWS'
}
f_fingerprint_none() { f_tagged && set_ signing_key="$key"; }
# A rebuild from the source archive, and a build that is no release build: neither signs.
f_fingerprint_unpacked() {
	f_fingerprint_unsigned && set_ release_build=false && f_unpacked && set_ release_build=true
}
f_fingerprint_trial() { f_fingerprint_unsigned && set_ release_build=false; }
f_bad_boolean() { set_ link_static=N; }
f_no_machine() { planned && KIND=elf64-unknown built; }
f_uncovered() { planned && PIECE=/usr/lib/x86_64-linux-gnu/libfoo.a\(foo.o\) built; }
# A C library that no package holds, as a compiler of one's own links.
f_stray() { planned && mkdir "$case/lib" && touch "$case/lib/libc.a" && LINKED=$case/lib/libc.a built; }
# The program linked just before the C library was installed, or last changed: as dpkg gives
# a file the time that its package holds, only the time of that change shows it.
f_toolchain_changed() {
	planned && built &&
		touch -d "@$(($(stat -c %Z "$("$cxx" -print-file-name=libc.a)") - 1))" "$case/build/litera"
}
f_after_change() { planned && built && f_changed; }
# A header that the compiler read, which a package of the test's own holds, changed after the
# link; the compiler lists it in make's form, a space in its name escaped, or, under Ninja,
# Ninja keeps the list, which its -t deps prints.
f_header_changed() {
	local h=$case/include/litera-test.h
	{ mkdir "$case/include" && echo '/* a header */' >"$h" &&
		printf 'main.o: main.cpp %s\n' "${h// /\\ }" >"$case/build/main.o.d"; } ||
		framework_failure_ 'cannot write a header'
	records_ "$case/records" "litera-test-headers:all=1.0=$h"
	export DPKG_ADMINDIR=$case/records
	set_ objects="$case/build/main.o"
	planned && built && touch "$h"
}
f_header_changed_ninja() {
	f_header_changed
	{ rm "$case/build/main.o.d" && cat >"$case/ninja" <<-EOF && chmod +x "$case/ninja"; } ||
	#!/bin/sh
	[ "\$3 \$4 \$5" = '-t deps main.o' ] || exit 1
	printf '%s\n' 'main.o: #deps 2, deps mtime 1 (VALID)' '    main.cpp' '    $case/include/litera-test.h'
	EOF
		framework_failure_ 'cannot write a ninja of its own'
	set_ generator=Ninja make_program="$case/ninja"
}
# An object of which no list of the headers is there.
f_unlisted() { set_ objects="$case/build/main.o" && planned && built; }
f_after_commit() { planned && built && f_changed && git -C "$case/repo" commit -q -am 'after the build'; }
f_after_upgrade() { planned && built && newer libc6-dev 99.0-upgraded; }
f_other_source() { newer glibc-source 0.0-other && planned && built; }
# The published version, whose NEWS has the lines that built-with gave, then committed and
# tagged again.
f_published() {
	f_tagged && planned && built
	release_ built-with >"$case/lines" 2>"$case/first.log"
	[ -s "$case/lines" ] || logged_failure_ "$case/first.log" "row $row: built-with gives no lines for NEWS"
	{ sed -i "/^\*\* Built with\$/{n; r $case/lines
	;:a;n;ba}" "$case/repo/NEWS" && git -C "$case/repo" commit -q -am 'NEWS: the packages of 9.9' &&
		git -C "$case/repo" tag -f v9.9 >/dev/null; } || framework_failure_ 'cannot write NEWS'
}
# What made the program's bytes at another version, and what only ran.
f_published_newer() { f_published && newer binutils-x86-64-linux-gnu 99:9-newer; }
f_published_ran_newer() { f_published && newer zlib1g 99:9-newer; }
f_published_unpacked() { f_tagged && f_unpacked; }
f_published_unpacked_newer() { f_published && f_unpacked && newer binutils-x86-64-linux-gnu 99:9-newer; }
f_published_unpacked_ran_newer() { f_published && f_unpacked && newer zlib1g 99:9-newer; }
f_snapshot_newer() { newer zlib1g 99:9-newer && planned && built; }
f_made() { planned && built; }
f_built_with() { planned && built; }
# The C library's source package, of the linked version, one of whose files is not there.
f_glibc_missing() {
	{ mkdir "$case/glibc" && echo libc >"$case/glibc/libc"; } || framework_failure_ 'mkdir'
	records_ "$case/records" "glibc-source:all=$libc_version=$case/glibc/libc=$case/glibc/gone"
	export DPKG_ADMINDIR=$case/records
	planned && built
}
f_made_plain() { set_ release_build=false release_source=false && planned && built && noseed=1; }
f_i386() {
	# A 32-bit program, linked from its own C library, where g++-multilib gives one.
	if "$cxx" -m32 -print-file-name=libc.a | grep -q /; then
		M32=1 && set_ cxx_flags=-m32
	fi
	planned && KIND=elf32-i386 built && noseed=1
}
f_windows_beside() { f_windows && stale "$snapshot" && noseed=1 && planned && KIND=pe-i386 built; }
f_linux_beside() { stale "$snapshot" Windows && noseed=1 && planned && built; }
f_source() { planned && built && noseed=1; }
f_published_after_snapshot() {
	planned && built
	release_ make >"$case/snapshot.log" 2>&1 ||
		logged_failure_ "$case/snapshot.log" "row $row: the snapshot's release failed"
	f_published
}

# made NAME MACHINE [FILE...]: $case/dist/litera-NAME holds the downloads that a release of
# NAME makes for MACHINE, or FILE..., each with a checksum that checks, and, where MACHINE is
# not -, the .buildinfo of the program's download, for anyone to read, and nothing else.
made() {
	local d=$case/dist/litera-$1 n=litera-$1 m=$2 want got
	shift 2
	if [ $# -gt 0 ]; then
		want=$(printf '%s\n' "$@")
	else
		want=$(printf '%s\n' "glibc-source-$libc_version.tar.gz" "$n-Linux-$m.cdx.json" \
			"$n-Linux-$m.tar.gz" "$n.tar.gz")
	fi
	want=$(echo "$want" | sed 'p; s/$/.sha256/'; [ "$m" = - ] || echo "$n-Linux-$m.buildinfo")
	want=$(echo "$want" | sort)
	got=$(find "$d" -mindepth 1 -printf '%f\n' | sort)
	[ "$got" = "$want" ] || failure_ "row $row: $d holds $got, not $want"
	(cd "$d" && sha256sum --quiet -c ./*.sha256) || failure_ "row $row: the checksums do not check"
	[ -z "$(find "$d" -type f ! -perm 0644)" ] || failure_ "row $row: downloads that are not 0644"
	[ -z "$(find "$case/dist" "$d" -maxdepth 0 ! -perm 0755)" ] ||
		failure_ "row $row: the folders of the downloads are not 0755"
}
after_made() { made "$snapshot" x86_64; }
after_snapshot_newer() { after_made; }
after_published() { made 9.9 x86_64; }
after_published_after_snapshot() { made 9.9 x86_64 && made "$snapshot" x86_64; }
# A build without the source archives: its NOTICES offers none beside the program.
after_made_plain() {
	made "$snapshot" x86_64 "litera-$snapshot-Linux-x86_64.cdx.json" "litera-$snapshot-Linux-x86_64.tar.gz"
	says_ "$case/build/NOTICES" 'RELEASE_SOURCE was off' "Source: litera $snapshot, commit $id" ||
		failure_ "row $row: NOTICES does not say where the sources are"
	! grep -q '^Source: .*\.tar\.gz$' "$case/build/NOTICES" ||
		failure_ "row $row: NOTICES offers source archives that are not beside the program"
	! grep -q '"url": "[^/"]*\.tar\.gz"' "$case/dist/litera-$snapshot/litera-$snapshot-Linux-x86_64.cdx.json" ||
		failure_ "row $row: the bill names source archives that are not beside the program"
}
# Named for i686, and its NOTICES name the package of the C library that the link map names.
after_i386() {
	local owner
	made "$snapshot" i686
	owner=$(LC_ALL=C dpkg-query -S "$(realpath "$("$cxx" ${M32:+-m32} -print-file-name=libc.a)")" | sed -n '1s/:.*//p')
	grep -q "^Package: $owner " "$case/build/NOTICES" || failure_ "row $row: NOTICES does not name $owner"
}
# A release of one system leaves the other's downloads of the same commit as they were.
after_windows_beside() {
	local d=$case/dist/litera-$snapshot
	(cd "$d" && sha256sum --quiet -c "litera-$snapshot-win32.zip.sha256" "litera-$snapshot-win32.cdx.json.sha256") ||
		failure_ "row $row: no Windows downloads whose checksums check"
	[ "$(cat "$d/litera-$snapshot-Linux-x86_64.cdx.json")" = old ] ||
		failure_ "row $row: the Windows release changed the Linux downloads"
}
after_linux_beside() {
	(cd "$case/dist/litera-$snapshot" && sha256sum --quiet -c ./*Linux*.sha256 "litera-$snapshot.tar.gz.sha256") ||
		failure_ "row $row: no Linux downloads whose checksums check"
	[ "$(cat "$case/dist/litera-$snapshot/litera-$snapshot-win32.cdx.json")" = old ] ||
		failure_ "row $row: the Linux release changed the Windows downloads"
}
after_source() {
	made "$snapshot" - "litera-$snapshot.tar.gz" "glibc-source-$libc_version.tar.gz"
}
after_published_ran_newer() { made 9.9 x86_64; }
after_published_unpacked_ran_newer() { made 9.9 x86_64; }

# What the folder of the releases holds, file by file.
held() {
	[ ! -d "$case/dist" ] || (cd "$case/dist" && find . -type f ! -name .lock -exec sha256sum {} + | sort)
}
# row FIXTURE COMMAND STATUS WORDS...: a row of the table, played in a fixture of its own;
# after_FIXTURE, where there is one, checks more of a release that is made.
row=0
row() {
	local fixture=$1 command=$2 want=$3 got words=() absent=() w name
	row=$((row + 1))
	[ $(((row - 1) % parts + 1)) -eq "$part" ] || return 0
	shift 3
	for w; do
		case $w in
		'!'*) absent+=("${w#!}") ;;
		*) words+=("$w") ;;
		esac
	done
	case=$tmp/case-$row
	sets=()
	{ mkdir -p "$case/build" && git clone -q "$tmp/origin" "$case/repo"; } ||
		framework_failure_ "cannot make $case"
	(
		noseed=''
		fixture_ "$case"
		"f_$fixture"
		[ -n "$noseed" ] || stale "$(named)"
		held >"$case/before"
		# The downloads and their folders are for anyone to read, whatever the umask.
		(umask 077 && release_ "$command") >"$case/log" 2>&1
		got=$?
		[ "$got" -eq "$want" ] || logged_failure_ "$case/log" "row $row, $fixture: $command exits $got, not $want"
		[ ${#words[@]} -eq 0 ] || says_ "$case/log" "${words[@]}" ||
			failure_ "row $row, $fixture: $command does not say what it must"
		for w in "${absent[@]}"; do
			! grep -qiF -- "$w" "$case/log" || logged_failure_ "$case/log" "row $row, $fixture: $command says '$w'"
		done
		# A usage error (2) says what is wrong, and then the usage.
		[ "$want" -eq 2 ] || ! grep -qE '^Traceback|^release\.py:' "$case/log" ||
			logged_failure_ "$case/log" "row $row, $fixture: not one message"
		[ "$command" != plan ] || [ "$want" -eq 2 ] || [ "$(wc -l <"$case/log")" -eq 1 ] ||
			logged_failure_ "$case/log" "row $row, $fixture: the plan is not one line"
		if [ "$want" -ne 0 ] || [ "$command" = plan ] || [ "$command" = built-with ]; then
			held | cmp -s "$case/before" - ||
				failure_ "row $row, $fixture: $command changed the folder of the releases: $(held | diff "$case/before" -)"
		fi
		if [ "$want" -eq 0 ] && declare -F "after_$fixture" >/dev/null; then
			"after_$fixture"
		fi
		finish_
	) || failed_=1
}

#   fixture               command status words
row snapshot              plan 0 "This release is litera $snapshot, a snapshot, of a commit before the tag v9.9"
row after_tag             plan 0 'after the tag v9.9'
row untracked             plan 0 "This release is litera $snapshot, a snapshot"
row windows               plan 0 "the Windows program's download"
row tagged                plan 0 'This release is litera 9.9, the published version'
row plain_build           plan 1 'The release tests are left out: LINK_STATIC is off' '!No release'
row dynamic               plan 1 'No release: LINK_STATIC is off' 'configure with -DLINK_STATIC=ON'
row dynamic_unwritable    plan 1 'No release: LINK_STATIC is off' '!cannot be written'
row no_static             plan 1 'finds no libc.a and no libstdc++.a' 'libc6-dev (Fedora: glibc-static), and libstdc++-12-dev'
row no_libc_a             plan 1 'finds no libc.a, which a static program is linked with' 'install libc6-dev (Fedora: glibc-static).'
row exported              plan 1 'is neither a git checkout nor a tree unpacked from' 'litera-VERSION.tar.gz unpacked.'
row inside                plan 1 'is neither a git checkout nor a tree unpacked from'
row unreadable            plan 1 'git cannot read the checkout' 'git config --global --add safe.directory'
row shallow               plan 1 'is a shallow clone that holds no tag v9.9' 'git fetch --unshallow --tags'
row news_other            plan 1 'the newest entry of NEWS is of 1.0.0, and project() gives 9.9'
row no_entry              plan 1 'NEWS has no entry, and project() gives 9.9'
row undated               plan 1 '9.9 is the published version, and its entry in NEWS is not dated and marked stable' 'in the commit that the tag v9.9 names'
row unstable              plan 1 '9.9 is the published version, and its entry in NEWS is not dated and marked stable'
row epoch_abc             plan 1 "SOURCE_DATE_EPOCH='abc' is not a whole number of seconds"
row epoch_negative        plan 1 "SOURCE_DATE_EPOCH='-1' is before 1970-01-01"
row epoch_late            plan 1 'past 2107-12-31 23:59:58 UTC'
row epoch_published       plan 1 '9.9 is the published version, whose downloads have its commit' 'SOURCE_DATE_EPOCH=1700000002 gives another' '(1700000000)'
row epoch_own             plan 0 'This release is litera 9.9, the published version'
row epoch_earlier         plan 1 '9.9 is the published version, whose downloads have its commit' 'SOURCE_DATE_EPOCH=1699999998 gives another'
row unwritable            plan 1 'cannot be written' 'set RELEASE_DIR to one you can write'
row other_commit          plan 1 'holds the downloads of 0123456789abcdef' "remove them (rm -r '$tmp/case-" 'make each again from this commit'
row unmarked              plan 1 'holds the downloads of an unknown commit'
row changed               plan 1 'these files differ from the last commit: a.txt' 'git stash'
row assume_unchanged      plan 1 'differ from the last commit, and git is told not to see it: a.txt' 'git update-index --no-assume-unchanged a.txt'
row skip_worktree         plan 1 'differ from the last commit, and git is told not to see it: a.txt' 'git update-index --no-skip-worktree a.txt'
row mode                  plan 1 'differ from the last commit: a.txt'
row crlf                  plan 1 'only by their line ends' 'and 3 more (6 in all)' 'git clone -c core.autocrlf=false'
row packaging_stray       plan 1 'these files in packaging/, which the release reads, are not the commit' 'packaging/notices/licence.GPL-3.0-or-later' 'remove them, or commit them'
row unpacked_changed      plan 1 'these files differ from COMMIT: a.txt' 'unpack the source archive again' '!git'
row unpacked_stray        plan 1 "these files in packaging/, which the release reads, are not the COMMIT's" 'remove them.' '!commit them'
row unpacked_changed_trial source 1 'these files differ from COMMIT, and the source archive would hold them: a.txt'
row owes_source           plan 1 "the Linux program's download owes the source of the C library"
row libc_dir              plan 1 'linked with the C library in LIBC_DIR'
row no_dpkg               plan 1 'No release: there are no Debian package records here'
row no_records            plan 1 'No release: there are no Debian package records here'
row not_debian_python     plan 1 'is no Debian package'
row signed_snapshot       plan 1 'RELEASE_SIGNING_KEY is nobody@example.org, and' 'a snapshot, which is never signed' 'empty RELEASE_SIGNING_KEY'
if [ -n "$key" ]; then
	row key               plan 1 'RELEASE_SIGNING_KEY is nobody@example.org, which cannot sign here: gpg knows no such secret key'
	row fingerprint_none  plan 1 "9.9 is the published version, made here from a checkout, signed by $key, and its entry in NEWS names no key"
fi
row fingerprint_unsigned  plan 1 '9.9 is the published version, made here from a checkout, unsigned, and its entry in NEWS names 89ABCDEF0123456789ABCDEF0123456789ABCDEF'
row fingerprint_unpacked  plan 0 'This release is litera 9.9, the published version'
row fingerprint_trial     plan 0 'This release is litera 9.9, the published version'
row bad_boolean           plan 2 'link_static=N: link_static is true or false'
row snapshot              mkae 2 'usage: release.py plan|notices|make|source|built-with FACTS'
row no_machine            make 1 'its header names no machine'
row uncovered             make 1 'libfoo.a(foo.o), which no notice covers'
row stray                 make 1 'no Debian package holds' '/lib/libc.a'
row toolchain_changed     make 1 'changed after' '--clean-first'
row toolchain_changed     source 1 'changed after' '--clean-first'
row header_changed        make 1 'litera-test.h changed after'
row header_changed_ninja  make 1 'litera-test.h changed after'
row unlisted              make 1 "no record of the compiler's lists the headers that it read for" 'Unix Makefiles or Ninja'
row after_change          make 1 'these files differ from the last commit: a.txt'
row after_commit          make 1 'is not the one that the link map and the package records give now'
row after_upgrade         make 1 'is not the one that the link map and the package records give now'
row other_source          make 1 'and glibc-source 0.0-other is installed' 'apt-get install libc6-dev glibc-source'
row glibc_missing         make 1 'these of its files are not there' '/glibc/gone' 'apt-get install --reinstall glibc-source'
row tagged_made           make 1 '9.9 is the published version' 'cut a new version' '--target built-with prints' 'git tag -f v9.9' 'libc6-dev (none), and here '
row published_newer       make 1 '9.9 is the published version' 'binutils-x86-64-linux-gnu ' ', and here 99:9-newer' '!zlib1g'
row published_ran_newer   make 0 'The release is in'
row published_unpacked    make 1 '9.9 is the published version' 'install these at the version that NEWS gives' '!git'
row published_unpacked_newer make 1 'install these at the version that NEWS gives' ', and here 99:9-newer'
row published_unpacked_ran_newer make 0 'What built them is in' 'the checksums decide' 'The release is in'
row built_with            built-with 0 'Linux-x86_64: libc6-dev ' 'Linux-x86_64: binutils-x86-64-linux-gnu ' '!zlib1g'
row made                  make 0 'The release is in'
row snapshot_newer        make 0 'The release is in'
row made_plain            make 0 'The release is in'
row published             make 0 'The release is in'
row published_after_snapshot make 0 'The release is in'
row i386                  make 0 'The release is in'
row windows_beside        make 0 'The release is in'
row linux_beside          make 0 'The release is in'
row source                source 0 'The source release is in'
finish_
