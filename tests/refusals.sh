#!/bin/bash
# What a release refuses, and what it makes instead, one case a line: each
# row of the table at the end names a fixture, a small tree of its own in
# a checkout of its own with this build's compiler, the command of
# packaging/release.py that it runs (plan, as configure does, or make, as
# the target release does, after a plan), the status, and the words that
# its output must hold ('!WORDS': must not hold).  A refusal is one
# message that begins "No release:", with no traceback; one made in a
# release folder leaves none of the downloads of the names that it would
# make, not even an earlier release's.  Every run is in a time zone far
# from UTC, so that a snapshot's date, which is UTC, is seen to be.
# Skipped (77) without git, dpkg-query or Debian's Python, whose files a
# whole record names.
#
# usage: refusals PYTHON RELEASE_PY FACTS
#
# FACTS is this build's facts, whose compiler and flags the fixtures take.

# The fixtures are called by their names, which the table gives.
# shellcheck disable=SC2317
set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 3 ] || usage_
python=$1 release_py=$2 facts=$3
command -v dpkg-query >/dev/null || skip_ 'no dpkg-query, which asks the package records'
# The record names the Python that writes the archives, which must be a
# Debian package's for a release to be made.
owned() {
	LC_ALL=C dpkg-query -S "$(realpath "$1")" >/dev/null 2>&1
}
if ! owned "$python"; then
	python=/usr/bin/python3
	if [ ! -x "$python" ] || ! owned "$python"; then
		skip_ "no Debian Python, whose files a release's record names"
	fi
fi
export TZ=XYZ-13:45
# The fixtures take this build's compiler, without its flags, and are
# named for x86_64 whatever machine this is, as their programs' headers
# say.
cxx=$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["cxx"])' "$facts") ||
	framework_failure_ "no compiler in $facts"
if ! "$cxx" -print-file-name=libc.a | grep -q / ||
	! "$cxx" -print-file-name=libstdc++.a | grep -q /; then
	skip_ "$cxx finds no libc.a or libstdc++.a, which a release links"
fi

# The commit that every fixture starts from, with NEWS naming no packages
# yet, and the lines that name them, for a published version.
{ mkdir -p "$tmp/origin" && cp "$here/../main.cpp" "$tmp/origin/" &&
	printf 'a\n' >"$tmp/origin/a.txt" && printf 'build/\ndist/\n' >"$tmp/origin/.gitignore" &&
	printf '* Noteworthy changes in release 9.9 (2099-01-01) [stable]\n\n** Built with\n\n' \
		>"$tmp/origin/NEWS" &&
	git init -q "$tmp/origin" && git -C "$tmp/origin" add -A &&
	GIT_COMMITTER_DATE='@1700000000 +0000' GIT_AUTHOR_DATE='@1700000000 +0000' \
		git -C "$tmp/origin" commit -q -m origin; } ||
	framework_failure_ 'cannot make the checkout'
{ mkdir -p "$tmp/glibc" && echo libc >"$tmp/glibc/glibc-9.9.tar.xz"; } ||
	framework_failure_ 'cannot make the C library source'
id=$(git -C "$tmp/origin" rev-parse HEAD)
snapshot=9.9+git20231114.${id:0:12}

# In each row's fixture: $case/repo the tree, $case/build the build tree,
# $case/dist the folder of the releases; set runs release.py with these
# and the fixture's own facts, its output in $case/log.
case=
sets=()
set_() {
	sets+=(--set "$@")
}
release_() {
	local command=$1
	shift
	"$python" "$release_py" "$command" "$facts" --set version=9.9 \
		--set source_dir="$case/repo" --set build_dir="$case/build" \
		--set record="$case/build/record.json" --set notices="$case/build/NOTICES" \
		--set link_map="$case/build/litera.map" --set program="$case/build/litera" \
		--set link_static=true --set release_dir="$case/dist" --set release_source=true \
		--set signing_key= --set libc_dir= --set system=Linux --set processor=x86_64 \
		--set pointer_size=8 --set cxx_flags= \
		--set bindir=bin --set docdir=share/doc/litera --glibc-source "$tmp/glibc" \
		"${sets[@]}" "$@"
}
fresh() {
	case=$tmp/case-$row
	sets=()
	{ mkdir -p "$case/build" && git clone -q "$tmp/origin" "$case/repo"; } ||
		framework_failure_ "cannot make $case"
}
# stale VERSION: an earlier release's downloads, of every name that a
# release of VERSION makes; with program_only, the program's alone.
stale() {
	local d=$case/dist/litera-$1 f
	mkdir -p "$d" || framework_failure_ "mkdir $d"
	for f in "litera-$1-Linux-x86_64.tar.gz" "litera-$1-Linux-x86_64.cdx.json" \
		${program_only:+-} "litera-$1.tar.gz" glibc-source-1.0.tar.gz; do
		[ "$f" != - ] || break
		{ echo old >"$d/$f" && echo old >"$d/$f.sha256"; } ||
			framework_failure_ "cannot write $d/$f"
	done
}
# built: a build of the fixture, made without a compiler: a program whose
# header is for x86-64 (ELF_CLASS and ELF_MACHINE say otherwise), a link
# map of main.cpp.o and a piece of the C library that the record names
# (LINKED says another file), NOTICES as release.py writes them, and an
# install that stages them.
built() {
	local libc
	libc=${LINKED:-$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["roles"]["glibc"])' \
		"$case/build/record.json")} || framework_failure_ 'no C library in the record'
	printf '%b' "\\0177ELF\\0${ELF_CLASS:-002}\\0001\\0001\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0003\\0\\0${ELF_MACHINE:-076}\\0" \
		>"$case/build/litera"
	head -c 100 /dev/zero >>"$case/build/litera"
	printf '%s\n' 'Memory map' '' 'Linker script and memory map' '' \
		' .text          0x0000000000001000       0x10 CMakeFiles/litera.dir/main.cpp.o' \
		" .text          0x0000000000001010       0x20 $libc(printf.o)" \
		${PIECE:+" .text          0x0000000000001030       0x20 $PIECE"} \
		>"$case/build/litera.map"
	cat >"$case/build/cmake_install.cmake" <<-EOF
	file(INSTALL DESTINATION "\${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM FILES "$case/build/litera")
	file(INSTALL DESTINATION "\${CMAKE_INSTALL_PREFIX}/share/doc/litera" TYPE FILE FILES "$case/build/NOTICES")
	EOF
	release_ notices >"$case/notices.log" 2>&1 || [ -n "${PIECE-}" ] ||
		logged_failure_ "$case/notices.log" "row $row: no NOTICES for the fixture"
}
# planned: the plan of the fixture, as configure makes it, which must pass.
planned() {
	release_ plan >"$case/plan.log" 2>&1 ||
		logged_failure_ "$case/plan.log" "row $row: the fixture's plan refuses"
}

# The fixtures, each made in $case after fresh.
f_snapshot() { :; }
f_dynamic() { set_ link_static=false; }
f_exported() {
	rm -rf "$case/repo/.git" && noseed=1
}
f_inside() {
	f_exported
	{ git init -q "$case" && git -C "$case" add repo &&
		git -C "$case" commit -q -m outer; } || framework_failure_ 'cannot make the outer checkout'
}
f_unreadable() {
	rm -rf "$case/repo/.git" && mkdir "$case/repo/.git" && noseed=1
}
f_changed() { echo changed >>"$case/repo/a.txt"; }
f_assume_unchanged() {
	git -C "$case/repo" update-index --assume-unchanged a.txt && f_changed
}
f_skip_worktree() {
	git -C "$case/repo" update-index --skip-worktree a.txt && f_changed
}
f_mode() { chmod +x "$case/repo/a.txt"; }
f_crlf() {
	{ git -C "$case/repo" config core.autocrlf true && rm "$case/repo/a.txt" &&
		git -C "$case/repo" checkout -q a.txt; } || framework_failure_ 'core.autocrlf'
}
f_untracked() {
	echo new >"$case/repo/new.txt" && mkdir -p "$case/repo/build" && echo x >"$case/repo/build/x"
}
f_unpacked() {
	{ "$python" "$here/../packaging/archive.py" --commit "$case/repo" "$case/src.tar.gz" litera &&
		rm -rf "$case/repo" && mkdir "$case/unpacked" &&
		tar -xzf "$case/src.tar.gz" -C "$case/unpacked" &&
		mv "$case/unpacked/litera" "$case/repo"; } || framework_failure_ 'cannot unpack the source archive'
}
f_unpacked_changed() { f_unpacked && f_changed; }
f_unwritable() {
	touch "$case/a-file" && set_ release_dir="$case/a-file/dist" && noseed=1
}
f_key() {
	mkdir -m 700 "$case/gnupg" && export GNUPGHOME=$case/gnupg && set_ signing_key=nobody@example.org
}
f_no_dpkg() {
	local f
	mkdir "$case/bin" || framework_failure_ "mkdir $case/bin"
	for f in /usr/bin/* /bin/*; do
		case ${f##*/} in dpkg*) ;; *) ln -sf "$f" "$case/bin/" ;; esac
	done
	export PATH=$case/bin
}
f_no_records() {
	fake_records_ "$case/records" && export DPKG_ADMINDIR=$case/records
}
f_owes_source() { set_ release_source=false && program_only=1; }
f_other_source() {
	records_ "$case/records" glibc-source:all=0.0-other && export DPKG_ADMINDIR=$case/records
}
f_libc_dir() { mkdir "$case/libc" && set_ libc_dir="$case/libc"; }
f_tagged() { git -C "$case/repo" tag v9.9; }
# The published version, whose NEWS has the lines that its refusal gave.
f_published() {
	f_tagged
	release_ plan >"$case/first.log" 2>&1
	sed -n 's/^  \(Linux-[^:]*: [^ ]* [^ ]*\)$/    \1/p' "$case/first.log" >"$case/lines"
	[ -s "$case/lines" ] || logged_failure_ "$case/first.log" "row $row: no lines for NEWS in the refusal"
	{ cat "$case/lines" >>"$case/repo/NEWS" &&
		git -C "$case/repo" commit -q -am 'NEWS: the packages of 9.9' &&
		git -C "$case/repo" tag -f v9.9 >/dev/null; } || framework_failure_ 'cannot write NEWS'
}
f_published_unpacked() { f_tagged && f_unpacked; }
# After Debian's next update of zlib1g, which writes the archives: the
# published version no longer configures, and a snapshot still does.
f_newer() {
	local zlib
	zlib=$(dpkg-query -W -f='${Package}:${Architecture}\n' 'zlib1g:*' | head -n 1)
	records_ "$case/newer" "$zlib=99:9-newer" && export DPKG_ADMINDIR=$case/newer
}
f_published_newer() { f_published && f_newer; }
f_snapshot_newer() { f_newer; }
f_after_change() { planned && built && f_changed; }
f_after_commit() {
	planned && built && f_changed && git -C "$case/repo" commit -q -am 'after configure' &&
		noseed=1
}
f_after_upgrade() {
	planned && built
	records_ "$case/records" "$("$python" -c 'import json, sys; print(min(json.load(open(sys.argv[1]))["packages"]))' \
		"$case/build/record.json")=99.0-upgraded" && export DPKG_ADMINDIR=$case/records
}
f_uncovered() {
	planned && PIECE=/usr/lib/x86_64-linux-gnu/libfoo.a\(foo.o\) built
}
f_no_machine() { planned && ELF_MACHINE=377 built; }
f_stale_notices() { planned && built && echo changed >>"$case/build/NOTICES"; }
# A C library that no package holds, as a compiler of one's own links.
f_stray() {
	planned && mkdir "$case/lib" && touch "$case/lib/libc.a" && LINKED=$case/lib/libc.a built
}
f_made() { planned && built; }
# A Windows release beside the Linux one leaves the Linux downloads alone.
f_windows() {
	stale "$snapshot" && noseed=1 && set_ system=Windows && set_ processor=i686 &&
		set_ pointer_size=4 && set_ release_source=false
}
after_windows() {
	[ "$(find "$case/dist/litera-$snapshot" -name '*-Linux-*' | wc -l)" -eq 4 ] ||
		failure_ "row $row: the Windows release removed the Linux downloads: $(ls "$case/dist/litera-$snapshot")"
}
# made VERSION MACHINE: $case/dist/litera-VERSION holds the downloads
# that a release of VERSION makes, each with a checksum that checks, and
# nothing else.
made() {
	local d=$case/dist/litera-$1 n=litera-$1 libc want got
	libc=$(dpkg-query -W -f='${Version}' glibc-source:all)
	want=$(printf '%s\n' "glibc-source-$libc.tar.gz" "$n-Linux-$2.cdx.json" \
		"$n-Linux-$2.tar.gz" "$n.tar.gz" | sed 'p; s/$/.sha256/' | sort)
	got=$(find "$d" -mindepth 1 -printf '%f\n' | sort)
	[ "$got" = "$want" ] || failure_ "row $row: $d holds $got, not $want"
	(cd "$d" && sha256sum --quiet -c ./*.sha256) || failure_ "row $row: the checksums do not check"
}
after_made() { made "$snapshot" x86_64; }
# A snapshot's release, and then the published version's: each has a
# folder of its own, which holds its downloads and nothing of the other.
f_published_after_snapshot() {
	planned && built
	release_ make >"$case/snapshot.log" 2>&1 ||
		logged_failure_ "$case/snapshot.log" "row $row: the snapshot's release failed"
	f_published && planned && built
}
after_published_after_snapshot() {
	made 9.9 x86_64
	made "$snapshot" x86_64
}
f_i386() {
	# A 32-bit program: with g++-multilib, linked from its own C library,
	# which the record names, as -m32 makes it.
	if "$cxx" -m32 -print-file-name=libc.a | grep -q /; then
		set_ cxx_flags=-m32
	fi
	planned && ELF_CLASS=001 ELF_MACHINE=003 built
}
# Named for i686, and its NOTICES name the package that holds the C
# library that the link map names.
after_i386() {
	local libc owner
	made "$snapshot" i686
	libc=$(sed -n 's/.*0x20 \(.*libc\.a\)(printf\.o)$/\1/p' "$case/build/litera.map")
	owner=$(LC_ALL=C dpkg-query -S "$(realpath "$libc")" | sed -n '1s/: .*//p')
	grep -qF "from Debian's package ${owner%%:*} " "$case/build/NOTICES" ||
		failure_ "row $row: NOTICES does not name ${owner%%:*}, which holds $libc"
}

# row FIXTURE COMMAND STATUS WORDS...: a row of the table, played in a
# fixture of its own; after_FIXTURE, where there is one, checks more.
row=0
row() {
	local fixture=$1 command=$2 want=$3 got words=() absent=() w version
	row=$((row + 1))
	shift 3
	for w; do
		case $w in
		'!'*) absent+=("${w#!}") ;;
		*) words+=("$w") ;;
		esac
	done
	fresh
	(
		noseed='' program_only=''
		"f_$fixture"
		case $fixture in
		tagged | published*) version=9.9 ;;
		*) version=$snapshot ;;
		esac
		[ -n "$noseed" ] || stale "$version"
		release_ "$command" >"$case/log" 2>&1
		got=$?
		[ "$got" -eq "$want" ] || logged_failure_ "$case/log" "row $row, $fixture: $command exits $got, not $want"
		[ ${#words[@]} -eq 0 ] || says_ "$case/log" "${words[@]}" ||
			failure_ "row $row, $fixture: $command does not say what it must"
		for w in "${absent[@]}"; do
			if grep -qiF -- "$w" "$case/log"; then
				logged_failure_ "$case/log" "row $row, $fixture: $command says '$w'"
			fi
		done
		if [ "$want" -ne 0 ]; then
			head -c 11 "$case/log" | grep -qx 'No release:' ||
				logged_failure_ "$case/log" "row $row, $fixture: the refusal does not begin 'No release:'"
			! grep -qE '^Traceback|^release\.py:' "$case/log" ||
				logged_failure_ "$case/log" "row $row, $fixture: not one message"
			if [ -z "$noseed" ] && [ -n "$(ls "$case/dist/litera-$version" 2>/dev/null)" ]; then
				failure_ "row $row, $fixture: left $(ls "$case/dist/litera-$version")"
			fi
		elif declare -F "after_$fixture" >/dev/null; then
			"after_$fixture"
		fi
		[ -z "${GNUPGHOME-}" ] || gpgconf --kill all >/dev/null 2>&1
		finish_
	) || failed_=1
}

#   fixture            command status words
row snapshot           plan 0 "This release is the snapshot $snapshot" "litera-$snapshot-Linux-x86_64.tar.gz"
row untracked          plan 0 "This release is the snapshot $snapshot"
row windows            plan 0 "litera-$snapshot-win32.zip"
row published          plan 0 'This release is litera 9.9, the published version'
row tagged             plan 1 'No release: 9.9 is the published version' 'give the entry these lines' 'git tag -f v9.9' '+ Linux-x86_64: libc6-dev '
row published_newer    plan 1 'No release: 9.9 is the published version' '+ Linux-x86_64: zlib1g 99:9-newer' '- Linux-x86_64: zlib1g '
row snapshot_newer     plan 0 "This release is the snapshot $snapshot"
row published_unpacked plan 1 'No release: 9.9 is the published version' 'install these' '!git'
row dynamic            plan 1 'No release: this build links the runtimes dynamically (LINK_STATIC is off)'
row dynamic            make 1 'No release: this build links the runtimes dynamically (LINK_STATIC is off)'
row exported           plan 1 'is neither a git checkout nor a tree unpacked from' 'litera-VERSION.tar.gz unpacked.' '!unpacked..'
row inside             plan 1 'is neither a git checkout nor a tree unpacked from'
row unreadable         plan 1 'git cannot read it' 'git config --global --add safe.directory'
row changed            plan 1 'these tracked files differ from the last commit: a.txt' 'git stash'
row assume_unchanged   plan 1 'differ from the last commit: a.txt'
row skip_worktree      plan 1 'differ from the last commit: a.txt'
row mode               plan 1 'differ from the last commit: a.txt'
row crlf               plan 1 'differ from the last commit only by their line ends' 'git clone -c core.autocrlf=false'
row unpacked_changed   plan 1 'differ from the commit that COMMIT records: a.txt' 'unpack the source archive again' '!git'
row unwritable         plan 1 'which you cannot write' 'set RELEASE_DIR to a folder that you can write'
row no_dpkg            plan 1 'there are no Debian package records here (no dpkg-query)'
row no_records         plan 1 'No release: no Debian package holds'
row owes_source        plan 1 "the Linux program's download owes the source of the C library"
row other_source       plan 1 'but glibc-source 0.0-other is installed' 'apt-get install libc6-dev glibc-source'
row libc_dir           plan 1 'linked with the C library in LIBC_DIR'
row after_change       make 1 'these tracked files differ from the last commit: a.txt'
row after_commit       make 1 "configure named this release $snapshot" 'Configure and build again'
row after_upgrade      make 1 'now 99.0-upgraded' 'configure and build again'
row uncovered          make 1 'libfoo.a(foo.o)' 'which no notice covers'
row no_machine         make 1 'its header names no machine'
row stale_notices      make 1 'is not the one that the link map gives'
row stray              make 1 'files that the build record does not name' 'lib/libc.a (no package)'
row made               make 0 'The release is in'
row published_after_snapshot make 0 'The release is in'
row i386               make 0 'The release is in'
if command -v gpg >/dev/null; then
	row key            plan 1 'RELEASE_SIGNING_KEY is nobody@example.org, which cannot sign'
fi
finish_
