# shellcheck shell=sh
# What every shell test needs, written once.  It follows the init.sh of GNU
# coreutils' tests, and keeps its names where they mean the same: skip_
# and framework_failure_, with the same exit statuses.
# A test sources it first, with its arguments still in "$@":
#
#	. "$(dirname "$0")/../lib/init.sh"
#
# and then has:
#   here                the test's own folder;
#   suite               the folder of all the tests, tests/.  Its folders
#                       hold the tests by what they test;
#   tree                the source tree;
#   tmp                 a folder of its own, removed when the test exits,
#                       after cleanup_, which a test may define;
#   usage_              prints the test's usage, the lines of its head from
#                       "# usage:" on, and exits 2;
#   failure_ WHY...     says "FAIL: WHY".  The test goes on, and finish_
#                       exits 1;
#   logged_failure_ LOG WHY...
#                       shows the file LOG, what a command said, unless it
#                       is empty.  Then it is failure_ WHY;
#   skip_ WHY...        says "SKIP: WHY" and exits 77, which CTest counts as
#                       skipped (SKIP_RETURN_CODE);
#   framework_failure_ WHY...
#                       the test could not be set up.  Says so and exits
#                       99, which CTest counts as failed;
#   finish_             exits 1 if anything failed, else 0;
#   limit, limited_ COMMAND...
#                       every wait in a test has a limit of TEST_LIMIT
#                       seconds, 60 unless set.  CTest sets 10 where the
#                       program runs natively, and 60 where it runs under
#                       an emulator or valgrind.  limited_ runs COMMAND with
#                       that limit,
#                       and kills it two seconds after it was told to end;
#   timed_out_ STATUS   true if STATUS is limited_'s for a command that ran
#                       past the limit: 124, or 137 when killed;
#   open_in_child_ FD   true if descriptor FD, 0 or 1, closed for a command
#                       that limited_ starts, is open all the same in it.
#                       So it is where LD_PRELOAD puts libfaketime in every
#                       program: libfaketime opens its shared memory on the
#                       lowest free descriptor.  Prints why, naming the
#                       file that FD is open on;
#   own_git_            git for a test's own checkouts: no user's or
#                       system's configuration, no checkout from outside,
#                       and a committer of its own.  Skips the test where
#                       there is no git, as in a tree unpacked from the
#                       source archive on a builder without it;
#   source_copy_ DIR SOURCE
#                       a copy in DIR of the source tree SOURCE as it is
#                       now, without .git, build/, dist/ and the COMMIT of
#                       an unpacked source archive;
#   checkout_ DIR SOURCE
#                       a checkout of its own in DIR of that copy of the
#                       source tree SOURCE, committed.  A test makes it
#                       after own_git_;
#   debian_python_      sets python to one that Debian's package records
#                       hold: the test's "$python", or else
#                       /usr/bin/python3.  A release names the files of its
#                       Python.  Skips the test where there is none, or no
#                       dpkg-query to ask;
#   debian_libc_ CXX    the static C library that CXX links, of a Debian
#                       package at the version of the installed
#                       glibc-source.  A release's fixture is linked with
#                       it.  Skips the test where there is none;
#   fact_ KEY           the build's fact KEY, of the release facts
#                       (release-facts.json) in the file "$facts".  The
#                       test's "$python" reads them;
#   fixture_ DIR        a release's fixture in DIR, in place of the build's:
#                       DIR/repo its tree, DIR/build its build (fake_build_)
#                       and DIR/dist its folder of downloads.  Its release
#                       is of version 9.9 for Linux, static, with the source
#                       archives, and unsigned.  The builder's
#                       SOURCE_DATE_EPOCH and GnuPG home would reach it, so
#                       they are unset, but gpg_home_'s is kept.  A test
#                       sets its own;
#   release_py_ COMMAND [KEY=VALUE...]
#                       release.py COMMAND as the release runs it ("$python"
#                       -I "$release_py"), as no release build.  It runs on
#                       the facts "$facts", the build's, or after fixture_
#                       the fixture's.  Each KEY=VALUE gives a fact another
#                       value.  Where the test sets launcher_ to the name
#                       of a function, that function runs the command, its
#                       words its arguments;
#   configure_ ARG...   configures a scratch tree: runs "$cmake" ARG...,
#                       the test's cmake, with its output in $tmp/log.
#                       Returns cmake's status;
#   returns_ STATUS COMMAND...
#                       runs COMMAND.  True if it exits STATUS;
#   says_ LOG TEXT...   true if the file LOG, its lines joined and its runs
#                       of spaces squeezed, holds each TEXT.  A message is
#                       looked for so, as the tools that print it wrap its
#                       lines where they will.  Else shows LOG, and is
#                       false;
#   compare_ WANT GOT   true if the files WANT and GOT hold the same bytes.
#                       Else shows both, and is false;
#   records_ DIR [NAME:ARCH=VERSION | +NAME:ARCH=VERSION |
#             NAME:ARCH=VERSION=FILE...]...
#                       package records in DIR, which dpkg-query reads with
#                       DPKG_ADMINDIR=DIR.  They are a copy of this
#                       machine's (DPKG_ADMINDIR's, else /var/lib/dpkg), in
#                       which:
#                       - NAME:ARCH=VERSION puts NAME:ARCH at VERSION;
#                       - +NAME:ARCH=VERSION adds NAME, as it is here, for
#                         the architecture ARCH too;
#                       - NAME:ARCH=VERSION=FILE... adds a package of the
#                         test's own that holds each FILE (separated by =).
#                         It takes the place of this machine's NAME:ARCH
#                         where there is one.
#                       Skips the test on a machine without them;
#   fake_records_ DIR NAME:ARCH=VERSION[=FILE...]...
#                       package records in DIR that hold these packages,
#                       installed, each with its files (FILE, separated by
#                       =), and nothing else;
#   program_ FILE [KIND]
#                       a file that is no program, but whose header is a
#                       program's, as the release reads it.  KIND is
#                       elf64-x86-64 (the default), elf32-i386,
#                       elf64-unknown (a machine that no download is named
#                       for) or pe-i386;
#   link_map_ FILE INPUT...
#                       a link map in GNU ld's form, in which each INPUT (a
#                       file, or ARCHIVE(MEMBER)) puts bytes into the program;
#   fake_build_ DIR KIND INPUT...
#                       a build tree in DIR as the release reads one, made
#                       without a compiler.  It holds the program DIR/litera
#                       (program_ KIND) and its link map DIR/litera.map, of
#                       main.cpp's object and each INPUT (link_map_).  Its
#                       install is of the program and of DIR/NOTICES, which
#                       the test writes (release.py notices);
#   no_dpkg_path_ DIR   DIR holds a link to each program of /usr/bin,
#                       /usr/sbin and /bin but dpkg's.  As a PATH, it is a
#                       machine without dpkg-query, as off Debian;
#   cxx_without_ FILE "LIBRARY..." CXX [ARG...]
#                       FILE is a compiler that runs CXX ARG..., but finds
#                       none of the static libraries LIBRARY.  Its
#                       -print-file-name=LIBRARY answers the bare name, as
#                       a compiler without them does, such as Fedora's
#                       without glibc-static.  The LIBRARY lib*.a is every
#                       one;
#   languages_          builds the locales that builders speak into a folder
#                       of the test's own: ro_RO.UTF-8, fr_FR.UTF-8 and
#                       tr_TR.UTF-8, in which binutils answer in Romanian,
#                       French and Turkish.  Then $languages_ is those, C
#                       and et_EE.UTF-8.  Reproducibility builders set
#                       et_EE.UTF-8, which is not installed.  Skips the
#                       test where Debian's locales, which has localedef
#                       and the locales' sources, is missing;
#   speaking_ LANGUAGE COMMAND...
#                       runs COMMAND as a builder who speaks LANGUAGE, one of
#                       $languages_: LANG and LC_ALL are LANGUAGE, and
#                       LANGUAGE is unset;
#   gpg_home_           a GnuPG home of the test's own, empty (GNUPGHOME).
#                       Its agent is stopped when the test ends;
#   gpg_key_ ADDRESS [PASSPHRASE]
#                       a new signing key of ADDRESS, good for a day, in
#                       the test's GnuPG home.  Prints its fingerprint;
#   gpg_subkey_ FINGERPRINT
#                       a new signing subkey of that key, good for a day.
#                       Prints its fingerprint;
#   waited_ PID         waits for the job PID at most for the limit; true
#                       if it ended, with its status, else kills it;

# shellcheck disable=SC2034 # for the test that sources this
here=$(cd "$(dirname "$0")" && pwd) || exit 99
suite=$(cd "$here/.." && pwd) || exit 99
tree=$(cd "$suite/.." && pwd) || exit 99
limit=${TEST_LIMIT:-60}
failed_=0

usage_() {
	sed -n '/^# usage:/,/^[^#]/{s/^# \{0,1\}//p;}' "$0" | sed '/^$/,$d' >&2
	exit 2
}

failure_() {
	echo "FAIL: $*"
	failed_=1
}

logged_failure_() {
	[ ! -s "$1" ] || cat "$1"
	shift
	failure_ "$@"
}

skip_() {
	echo "SKIP: $*"
	exit 77
}

framework_failure_() {
	echo "framework failure: $*" >&2
	exit 99
}

finish_() {
	exit "$failed_"
}

limited_() {
	timeout -k 2 "$limit" "$@"
}

timed_out_() {
	[ "$1" -eq 124 ] || [ "$1" -eq 137 ]
}

# The probe is a shell, which tests its own descriptor in /proc before it
# opens any, and then names its file, through a pipe where the descriptor
# is 1: dash redirects a command's output in the shell itself.
open_in_child_() {
	case $1 in
	0) on_=$(limited_ sh -c '[ -e "/proc/$$/fd/0" ] && readlink "/proc/$$/fd/0"' \
		2>/dev/null <&-) ;;
	1) on_=$(limited_ sh -c '[ -e "/proc/$$/fd/1" ] && readlink "/proc/$$/fd/1" | cat >&3' \
		3>&1 2>/dev/null >&-) ;;
	*) framework_failure_ "open_in_child_ $1: not 0 or 1" ;;
	esac
	[ -n "$on_" ] &&
		echo "descriptor $1, closed, is open in the child ($on_)${LD_PRELOAD:+: LD_PRELOAD=$LD_PRELOAD}"
}

own_git_() {
	command -v git >/dev/null ||
		skip_ 'no git, which this test needs for checkouts of its own'
	unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
	export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null
	export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org
	export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
}

source_copy_() {
	{ mkdir -p "$1" &&
		tar -C "$2" --exclude=./.git --exclude=./build --exclude=./dist \
			--exclude=./COMMIT -cf - . |
		tar -C "$1" --no-same-owner -xf -; } ||
		framework_failure_ "cannot copy the source tree $2 into $1"
}

checkout_() {
	source_copy_ "$1" "$2"
	{ git -C "$1" init -q && git -C "$1" add -A &&
		git -C "$1" commit -q -m 'the source as it is'; } ||
		framework_failure_ "cannot make a checkout of $2 in $1"
}

debian_python_() {
	command -v dpkg-query >/dev/null || skip_ 'no dpkg-query, which asks the package records'
	for python_ in "${python:?the test names no python}" /usr/bin/python3; do
		if LC_ALL=C dpkg-query -S "$(realpath "$python_")" >/dev/null 2>&1; then
			python=$python_
			return
		fi
	done
	skip_ "no Debian Python, whose files a release names"
}

debian_libc_() {
	libc_=$("$1" -print-file-name=libc.a)
	case $libc_ in
	/*) ;;
	*) skip_ "$1 finds no libc.a, which the fixtures' programs are linked from" ;;
	esac
	owner_=$(LC_ALL=C dpkg-query -S "$(realpath "$libc_")" 2>/dev/null | sed -n '1s/: .*//p')
	[ -n "$owner_" ] || skip_ "no Debian package holds $libc_"
	[ "$(dpkg-query -W -f='${Version}' "$owner_")" = \
		"$(dpkg-query -W -f='${Version}' glibc-source:all 2>/dev/null)" ] ||
		skip_ "no glibc-source at the version of $owner_, which holds $libc_"
	echo "$libc_"
}

fact_() {
	"${python:?the test names no python}" -c \
		'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \
		"${facts:?the test names no facts}" "$1" || framework_failure_ "no fact $1 in $facts"
}

fixture_() {
	fixture_=$1
	mkdir -p "$fixture_/build" || framework_failure_ "mkdir $fixture_/build"
	unset SOURCE_DATE_EPOCH
	[ -n "${gpg_home_-}" ] || unset GNUPGHOME
}

release_py_() {
	command_=$1
	shift
	if [ -n "${fixture_-}" ]; then
		set -- version=9.9 source_dir="$fixture_/repo" build_dir="$fixture_/build" \
			program="$fixture_/build/litera" objects= link_static=true release_source=true \
			static_missing= libc_dir= system=Linux signing_key= cxx_flags= \
			dist="$fixture_/dist" "$@"
	fi
	"${launcher_:-command}" "${python:?the test names no python}" -I \
		"${release_py:?the test names no release.py}" "$command_" \
		"${facts:?the test names no facts}" release_build=false "$@"
}

configure_() {
	"${cmake:?the test names no cmake}" "$@" >"$tmp/log" 2>&1
}

returns_() {
	want_=$1
	shift
	"$@"
	[ $? -eq "$want_" ]
}

says_() {
	log_=$1
	shift
	for text_; do
		if ! tr -s ' \n' '  ' <"$log_" | grep -qF -- "$text_"; then
			echo "--- $log_ does not say: $text_"
			cat "$log_"
			return 1
		fi
	done
}

compare_() {
	cmp -s "$1" "$2" && return 0
	echo "--- expected ($1):"; od -An -c "$1" | head -n 20
	echo "--- got ($2):"; od -An -c "$2" | head -n 20
	return 1
}

# records_stanzas_ EDITS...: the records on standard input, with each edit
# of records_ made.
records_stanzas_() {
	awk -v edits="$*" '
	BEGIN { n = split(edits, list, " ") }
	function field(p, name,   m) {
		if (match(p, "(^|\n)" name ": [^\n]*")) {
			m = substr(p, RSTART, RLENGTH); sub("^\n", "", m)
			return substr(m, length(name) + 3)
		}
		return ""
	}
	function set(p, name, value) {
		sub("(^|\n)" name ": [^\n]*", "\n" name ": " value, p)
		sub("^\n", "", p)
		return p
	}
	BEGIN { RS = ""; ORS = "\n\n" }
	{
		for (i = 1; i <= n; i++) {
			edit = list[i]; add = sub(/^\+/, "", edit); drop = sub(/^-/, "", edit)
			split(edit, kv, "="); split(kv[1], na, ":")
			if (field($0, "Package") != na[1]) continue
			if (drop && field($0, "Architecture") == na[2]) next
			if (add) {
				if (field($0, "Architecture") == "all") continue
				print set(set($0, "Architecture", na[2]), "Version", kv[2])
			} else if (field($0, "Architecture") == na[2])
				$0 = set($0, "Version", kv[2])
		}
		print
	}'
}

records_() {
	dir_=$1 from_=${DPKG_ADMINDIR:-/var/lib/dpkg} edits_=''
	shift
	[ -r "$from_/status" ] || skip_ "no package records in $from_ (dpkg)"
	for spec_; do
		case ${spec_#*=} in
		*=*) edits_="$edits_ -${spec_%%=*}" ;;
		*) edits_="$edits_ $spec_" ;;
		esac
	done
	# shellcheck disable=SC2086 # one edit a word
	{ mkdir -p "$dir_/updates" "$dir_/info" &&
		find "$from_/info" -mindepth 1 -maxdepth 1 -exec ln -s -t "$dir_/info" {} + &&
		records_stanzas_ $edits_ <"$from_/status" >"$dir_/status"; } ||
		framework_failure_ "cannot copy the package records into $dir_"
	records_dir_=$dir_
	for spec_; do
		case ${spec_#*=} in
		*=*) records_own_ "$records_dir_" "$spec_" ;;
		esac
	done
}

fake_records_() {
	dir_=$1
	shift
	{ mkdir -p "$dir_/updates" "$dir_/info" && echo 1 >"$dir_/info/format" && : >"$dir_/status"; } ||
		framework_failure_ "cannot write package records in $dir_"
	records_own_ "$dir_" "$@"
}

# records_own_ DIR NAME:ARCH=VERSION[=FILE...]...: these packages added to the records in DIR.
records_own_() {
	dir_=$1
	shift
	for spec_; do
		name_=${spec_%%:*} arch_=${spec_#*:} arch_=${arch_%%=*} version_=${spec_#*=}
		printf 'Package: %s\nStatus: install ok installed\nMaintainer: t <t@example.org>\nArchitecture: %s\nVersion: %s\nDescription: a package of the test'"'"'s own\n\n' \
			"$name_" "$arch_" "${version_%%=*}" >>"$dir_/status"
		files_=
		case $version_ in
		*=*) files_=${version_#*=} ;;
		esac
		# The machine's own list, where this replaces its package, is a link to it.
		rm -f "$dir_/info/$name_.list" "$dir_/info/$name_:$arch_.list"
		[ -z "$files_" ] || echo "$files_" | tr '=' '\n' >"$dir_/info/$name_.list"
		[ -n "$files_" ] || : >"$dir_/info/$name_.list"
	done || framework_failure_ "cannot write $dir_/status"
}

program_() {
	case ${2:-elf64-x86-64} in
	elf64-x86-64) head_='\0177ELF\0002\0001\0001\0\0\0\0\0\0\0\0\0\0003\0\0076\0' ;;
	elf32-i386) head_='\0177ELF\0001\0001\0001\0\0\0\0\0\0\0\0\0\0003\0\0003\0' ;;
	elf64-unknown) head_='\0177ELF\0002\0001\0001\0\0\0\0\0\0\0\0\0\0003\0\0377\0' ;;
	# MZ, and at 0x3c the offset of the PE header, 0x40, which names an i386.
	pe-i386) head_="MZ$(printf '%058d' 0 | sed 's/0/\\0/g')\\0100\\0\\0\\0PE\\0\\0\\0114\\0001" ;;
	*) framework_failure_ "program_ $1 $2: no such kind" ;;
	esac
	{ printf '%b' "$head_" >"$1" && head -c 100 /dev/zero >>"$1"; } ||
		framework_failure_ "cannot write $1"
}

link_map_() {
	map_=$1
	shift
	{
		printf '%s\n' 'Memory map' '' 'Linker script and memory map' ''
		at_=4096
		for input_; do
			printf ' .text          0x%016x       0x20 %s\n' "$at_" "$input_"
			at_=$((at_ + 32))
		done
	} >"$map_" || framework_failure_ "cannot write $map_"
}

fake_build_() {
	dir_=$1 kind_=$2
	shift 2
	program_ "$dir_/litera" "$kind_"
	link_map_ "$dir_/litera.map" CMakeFiles/litera.dir/main.cpp.o "$@"
	cat >"$dir_/cmake_install.cmake" <<-EOF || framework_failure_ "cannot write $dir_/cmake_install.cmake"
	file(INSTALL DESTINATION "\${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM FILES "$dir_/litera")
	file(INSTALL DESTINATION "\${CMAKE_INSTALL_PREFIX}/share/doc/litera" TYPE FILE FILES "$dir_/NOTICES")
	EOF
}

no_dpkg_path_() {
	mkdir -p "$1" || framework_failure_ "mkdir $1"
	for f_ in /usr/bin/* /usr/sbin/* /bin/*; do
		case ${f_##*/} in
		dpkg*) ;;
		*) [ -e "$1/${f_##*/}" ] || ln -s "$f_" "$1/" || framework_failure_ "cannot link $f_" ;;
		esac
	done
}

# The compiler's own shell expands its words.
# shellcheck disable=SC2016
cxx_without_() {
	file_=$1 lacks_=$2
	shift 2
	{
		printf '#!/bin/sh\nfor a; do\n\tcase $a in\n'
		for l_ in $lacks_; do
			printf '\t-print-file-name=%s) echo "${a#*=}"; exit 0 ;;\n' "$l_"
		done
		printf '\tesac\ndone\nexec'
		printf ' "%s"' "$@"
		printf ' "$@"\n'
	} >"$file_" || framework_failure_ "cannot write the compiler $file_"
	chmod +x "$file_" || framework_failure_ "chmod $file_"
}

languages_() {
	built_='ro_RO fr_FR tr_TR'
	for l_ in $built_; do
		[ -e "/usr/share/i18n/locales/$l_" ] || skip_ "no $l_ locale source (Debian's locales)"
	done
	command -v localedef >/dev/null || skip_ "no localedef (Debian's locales)"
	mkdir "$tmp/locales" || framework_failure_ "mkdir $tmp/locales"
	for l_ in $built_; do
		localedef -i "$l_" -f UTF-8 "$tmp/locales/$l_.UTF-8" >"$tmp/localedef.log" 2>&1 ||
			framework_failure_ "localedef cannot build $l_.UTF-8: $(cat "$tmp/localedef.log")"
	done
	# Each in force, with its own word for yes, and et_EE not there.
	for l_ in $built_; do
		[ "$(speaking_ "$l_.UTF-8" locale yesexpr)" != "$(speaking_ C locale yesexpr)" ] ||
			framework_failure_ "$l_.UTF-8, built here, is not in force"
	done
	[ "$(speaking_ et_EE.UTF-8 locale charmap 2>/dev/null)" = ANSI_X3.4-1968 ] ||
		framework_failure_ 'et_EE.UTF-8 is installed where the test looks for locales'
	languages_='C ro_RO.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8 et_EE.UTF-8'
}

speaking_() {
	language_=$1
	shift
	env -u LANGUAGE LANG="$language_" LC_ALL="$language_" LOCPATH="$tmp/locales" "$@"
}

gpg_home_() {
	gpg_home_=$tmp/gnupg
	export GNUPGHOME="$gpg_home_"
	mkdir -m 700 "$GNUPGHOME" || framework_failure_ "cannot make $GNUPGHOME"
}

gpg_key_() {
	[ -n "${gpg_home_-}" ] || framework_failure_ 'gpg_key_ before gpg_home_'
	if [ -n "${2-}" ]; then
		set -- "$1" --passphrase "$2" --pinentry-mode loopback
	else
		set -- "$1" --passphrase ''
	fi
	key_=$1
	shift
	gpg --batch --yes "$@" --quick-gen-key "litera test <$key_>" ed25519 sign 1d \
		>"$tmp/gpg.log" 2>&1 || framework_failure_ "cannot make a key: $(cat "$tmp/gpg.log")"
	gpg --batch --with-colons --fingerprint "<$key_>" 2>/dev/null |
		awk -F: '/^fpr:/ { f = $10 } END { print f }'
}

gpg_subkey_() {
	gpg --batch --passphrase '' --quick-add-key "$1" ed25519 sign 1d >"$tmp/gpg.log" 2>&1 ||
		framework_failure_ "cannot add a subkey: $(cat "$tmp/gpg.log")"
	gpg --batch --with-colons --fingerprint "$1" 2>/dev/null |
		awk -F: '/^sub:/ { sub_ = 1 } sub_ && /^fpr:/ { f = $10 } END { print f }'
}

waited_() {
	( sleep "$limit"; kill -KILL "$1" 2>/dev/null ) &
	watchdog_=$!
	wait "$1"
	status_=$?
	kill "$watchdog_" 2>/dev/null
	wait "$watchdog_" 2>/dev/null
	[ "$status_" -ne 137 ] || return 124
	return "$status_"
}

cleanup_() {
	:
}

tmp=$(mktemp -d) || framework_failure_ 'mktemp -d failed'
trap 'cleanup_; [ -z "${gpg_home_-}" ] || gpgconf --kill all >/dev/null 2>&1; rm -rf "$tmp"' EXIT
