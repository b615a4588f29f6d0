#!/bin/bash
# What a user downloads is what was tested.  The test makes the build's
# release (release.py make, as the target release does) into an empty
# folder, under umask 022 with a SOURCE_DATE_EPOCH of its own.  It makes
# it again under umask 077, in a time zone far from UTC.  It checks the
# downloads as a user gets them:
# - each checksum checks;
# - each download is for anyone to read;
# - made again, each download is the same bytes.  A signature is not, and
#   verifies its download instead;
# - the archive holds what a user installs, with the modes and time that
#   it records;
# - a zip's entries are Unix ones, whose modes unzip applies, and
#   compressed;
# - the cases, the prompt test and the write-error test pass against the
#   program unpacked from it;
# - the download is named for the machine that the program's own header
#   gives, as readelf or objdump reads it;
# - the program is static, stripped and hardened as the README shows it;
# - the README, the licence and, in a Linux download, the manual pages in
#   English and in Romanian are the source's;
# - the notices are the build's.  They name each library that the link map
#   shows linked, by the package that holds it and by that package's
#   upstream version;
# - the bill of materials beside the archive is the one in it.  It names
#   the packages that the target built-with gives NEWS;
# - the .buildinfo beside them names what built them.
# What the release refuses is the table of tests/packaging/refusals.sh.
#
# usage: release PYTHON RELEASE_PY FACTS OBJDUMP READELF [EMULATOR...]
#
# FACTS is the build's facts (release-facts.json); EMULATOR runs litera.exe.

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -ge 5 ] || usage_
python=$1 release_py=$2 facts=$3 objdump=$4 readelf=$5
shift 5
emulator=("$@")
build=$(fact_ build_dir) libc_dir=$(fact_ libc_dir)
# RELEASE_SOURCE, as CMake took it.
with_source=no
[ "$(fact_ release_source)" != True ] || with_source=yes
# An even second, as a zip holds it; a checkout's own time, or one that git will not read,
# plays no part.
export SOURCE_DATE_EPOCH=1700000000

# make_release DIST: the build's release into DIST, as a build that is no release build, so
# that a change that is not committed yet plays no part; its output in DIST.log.
make_release() {
	release_py_ make dist="$1" >"$1.log" 2>&1
}

(umask 022 && make_release "$tmp/dist") ||
	{ cat "$tmp/dist.log"; failure_ 'the release failed'; exit 1; }
version=$(cd "$tmp/dist" && echo litera-*) version=${version#litera-}
cd "$tmp/dist/litera-$version" || framework_failure_ "cd $tmp/dist/litera-$version"
archives=$(ls litera-"$version"-*.tar.gz litera-"$version"-*.zip 2>/dev/null)
[ "$(echo "$archives" | wc -w)" -eq 1 ] ||
	{ ls; failure_ "expected one archive named litera-$version-*"; exit 1; }
archive=$archives
sha256sum --quiet -c ./*.sha256 || failure_ 'a checksum does not check'
bill=${archive%.zip}
bill=${bill%.tar.gz}.cdx.json
# Downloads are files for anyone to read, whatever the umask and the temporary names they
# were written under; made again, they are the same bytes.
(umask 077 && TZ=XYZ-14 make_release "$tmp/again") ||
	{ cat "$tmp/again.log"; failure_ 'the release failed the second time'; }
for f in *; do
	for d in "$tmp/dist" "$tmp/again"; do
		mode=$(stat -c %a "$d/litera-$version/$f")
		[ "$mode" = 644 ] || failure_ "$d/litera-$version/$f has the mode $mode, not 644"
	done
	case $f in
	*.sha256) ;;
	*.asc)	gpg --batch --verify "$tmp/again/litera-$version/$f" \
			"$tmp/again/litera-$version/${f%.asc}" 2>/dev/null ||
			failure_ "$f made again does not verify its download" ;;
	*) cmp -s "$f" "$tmp/again/litera-$version/$f" || failure_ "$f made again is not the same bytes" ;;
	esac
done

# The name's machine is the one that the program's own header gives.
case $archive in
*.zip)	machine=$(LC_ALL=C "$objdump" -f "$build/litera.exe" |
		sed -n 's/^architecture: \([^,]*\),.*/\1/p')
	case $machine in
	i386) want=win32 ;;
	i386:x86-64) want=win64 ;;
	*) want="an unknown machine, $machine" ;;
	esac
	[ "$archive" = "litera-$version-$want.zip" ] ||
		failure_ "$archive holds a program for $want" ;;
*)	machine=$(LC_ALL=C "$readelf" -h "$build/litera" | sed -n 's/^ *Machine: *//p')
	case $machine in
	*X86-64) want=x86_64 ;;
	'Intel 80386') want=i686 ;;
	AArch64) want=aarch64 ;;
	*) want="an unknown machine, $machine" ;;
	esac
	[ "$archive" = "litera-$version-Linux-$want.tar.gz" ] ||
		failure_ "$archive holds a program for $want" ;;
esac

# The entries each archive holds, in order, below its one top folder, with
# their modes and times, as the archive records them: what a user's tool
# applies.  Every file in a zip is compressed.
case $archive in
*.tar.gz)
	top=${archive%.tar.gz}
	prog=$top/bin/litera docs=$top/share/doc/litera
	readme=$docs/README.md news=$docs/NEWS licence=$docs/LICENSE notices=$docs/NOTICES
	want="755 $top
755 $top/bin
755 $top/bin/litera
755 $top/share
755 $top/share/doc
755 $top/share/doc/litera
644 $top/share/doc/litera/LICENSE
644 $top/share/doc/litera/NEWS
644 $top/share/doc/litera/NOTICES
644 $top/share/doc/litera/README.md
644 $top/share/doc/litera/litera.cdx.json
755 $top/share/man
755 $top/share/man/man1
644 $top/share/man/man1/litera.1
755 $top/share/man/ro
755 $top/share/man/ro/man1
644 $top/share/man/ro/man1/litera.1" ;;
*.zip)
	top=${archive%.zip}
	prog=$top/litera.exe
	readme=$top/README.txt news=$top/NEWS.txt licence=$top/LICENSE.txt notices=$top/NOTICES.txt
	want="755 $top
644 $top/LICENSE.txt
644 $top/NEWS.txt
644 $top/NOTICES.txt
644 $top/README.txt
644 $top/litera.cdx.json
755 $top/litera.exe" ;;
esac
got=$("$python" - "$archive" "$SOURCE_DATE_EPOCH" <<'EOF'
import calendar, sys, tarfile, zipfile
name, when = sys.argv[1], int(sys.argv[2])
if name.endswith(".zip"):
    with zipfile.ZipFile(name) as z:
        for i in z.infolist():
            extra = ""
            if calendar.timegm(i.date_time + (0, 0, 0)) != when:
                extra += f" at {i.date_time}"
            if not i.is_dir() and i.compress_type != zipfile.ZIP_DEFLATED:
                extra += f" not compressed ({i.compress_type})"
            if i.create_system != 3:
                extra += f" made on system {i.create_system}, not Unix (3)"
            print(f"{i.external_attr >> 16 & 0o777:o} {i.filename.rstrip('/')}{extra}")
else:
    with tarfile.open(name) as t:
        for i in t.getmembers():
            extra = "" if (i.uid, i.gid, i.uname, i.gname) == (0, 0, "", "") \
                else f" owned by {i.uid}:{i.gid} {i.uname}:{i.gname}"
            if i.mtime != when:
                extra += f" at {i.mtime}"
            print(f"{i.mode:o} {i.name}{extra}")
EOF
)
[ "$got" = "$want" ] || failure_ "$archive holds
$got
expected
$want"

{ mkdir "$tmp/unpacked" && cd "$tmp/unpacked"; } || framework_failure_ "cannot make $tmp/unpacked"
case $archive in
*.tar.gz) tar -xpzf "$tmp/dist/litera-$version/$archive" ;;
*.zip)	"$python" -m zipfile -e "$tmp/dist/litera-$version/$archive" . ;;
esac || { failure_ "$archive does not unpack"; exit 1; }
# The zip's text files have CR LF line ends, which Notepad before Windows
# 10 needs; the tar.gz's keep the source's LF.
text() {
	case $archive in
	*.zip)	sed 's/$/\r/' "$1" ;;
	*)	cat "$1" ;;
	esac
}
text "$tree/README.md" | cmp -s - "$readme" || failure_ "$readme is not the README"
text "$tree/NEWS" | cmp -s - "$news" || failure_ "$news is not NEWS"
text "$tree/LICENSE" | cmp -s - "$licence" || failure_ "$licence is not LICENSE"
text "$build/NOTICES" | cmp -s - "$notices" || failure_ "$notices is not the build's NOTICES"
case $prog in
*.exe)	;;
*)	cmp -s "$top/share/man/man1/litera.1" "$tree/litera.1" ||
		failure_ "$top/share/man/man1/litera.1 is not the manual page"
	cmp -s "$top/share/man/ro/man1/litera.1" "$tree/litera.ro.1" ||
		failure_ "$top/share/man/ro/man1/litera.1 is not the Romanian manual page, litera.ro.1" ;;
esac

# The notices name each library that the link map shows linked by the package that holds it,
# and by that package's upstream version, as the project numbers it.
names() {
	grep -qF -- "$1" "$notices" || failure_ "$notices does not name $1"
}
# linked FILE UPSTREAM: the library FILE, if the link map names it, named by its package, and
# its version as UPSTREAM numbers it.
linked() {
	local path owner version
	path=$(sed -n "s|^.* 0x[0-9a-f]* *\(/[^ ]*/$1\)(.*)\$|\1|p" "$build/litera.map" | head -n 1)
	[ -n "$path" ] || return 0
	{ owner=$(LC_ALL=C dpkg-query -S "$(realpath "$path")" | sed -n '1s/: .*//p') &&
		version=$(LC_ALL=C dpkg-query -W -f='${Version}' "$owner"); } ||
		{ failure_ "no package holds $path"; return; }
	names "Package: ${owner%%:*} $version "
	version=${version#*:}
	tr -d '\r' <"$notices" | grep -qxF -- "Version: $2 ${version%-*}" ||
		failure_ "$notices has no line Version: $2 ${version%-*}"
}
linked 'libstdc++.a' GCC
linked 'libc++.a' libc++
linked libgcc.a GCC
linked libmingwex.a MinGW-w64
if [ -z "$libc_dir" ]; then
	linked libc.a glibc
else
	# Linked with a C library of the builder's own, which is no Debian package's.
	names "$libc_dir" && names "its builder's own"
	! grep -qE 'libc6-dev|glibc-source-' "$notices" ||
		failure_ "$notices names Debian's C library, which was not linked"
fi
case $prog in
*.exe) ;;
*)	if [ "$with_source" = yes ]; then
		names "Source: litera-$version.tar.gz"
	else
		names "Source: litera $version, commit"
	fi ;;
esac

# The bill of materials: beside the archive, with its checksum, the same bytes as the archive
# holds beside the program; it names the program as the archive holds it, stripped, and, as
# tests/notices/notices.py checks, the components that the link map shows, with their
# licences, each source download that it names as a file beside it, the C library's among
# them where the source archives are, and the packages that the target built-with gives NEWS,
# each purl of the distribution that /etc/os-release names, with its version, and each tool
# typed as what it is: the packages of the programs that made the program applications, the
# C library's source data, the rest libraries.  The .buildinfo
# beside it, which has no checksum of its own, names every package of the build record
# (record.json), and each download beside it with its checksum and size.
case $archive in
*.tar.gz) inside=$docs/litera.cdx.json ;;
*.zip)	inside=$top/litera.cdx.json ;;
esac
cmp -s "$tmp/dist/litera-$version/$bill" "$inside" || failure_ "$inside is not $bill"
release_py_ built-with >"$tmp/built-with" 2>&1 ||
	logged_failure_ "$tmp/built-with" 'built-with gives no lines for NEWS'
"$python" - "$inside" "$prog" "$tmp/dist/litera-$version" "$with_source" "$build/record.json" \
	"$tmp/built-with" "${bill%.cdx.json}.buildinfo" <<'EOF' ||
import hashlib, json, os, re, sys, urllib.parse
bill_file, program, folder, with_source, record_file, lines_file, buildinfo = sys.argv[1:]
with open(bill_file) as f:
    bill = json.load(f)
with open(record_file) as f:
    record = json.load(f)
recorded = {f"{p['name']} {p['version']}" for p in record["packages"].values()}
# The packages of the programs that made the program, of the C library's source, and the rest.
programs = {record["files"][p] for r in ("compiler", "cc1plus", "as", "collect2", "ld", "strip")
            for p in record["roles"].get(r, [])}
types = {record["packages"][k]["name"]: "application" for k in programs} | \
    {record["packages"][record["files"][p]]["name"]: "data"
     for p in record["roles"].get("glibc-source", [])}
with open(lines_file) as f:
    lines = {line.split(": ", 1)[1].strip() for line in f if line.startswith("    ")}
tools = bill["metadata"]["tools"]["components"]
named = {f"{c['name']} {c['version']}" for c in tools} | \
    {urllib.parse.unquote(c["purl"].split("/")[-1].split("@")[0]) + f" {c['version']}"
     for c in bill["components"] if "purl" in c}
given = {h["alg"]: h["content"] for h in bill["metadata"]["component"]["hashes"]}
with open(program, "rb") as f:
    data = f.read()
failed = given != {"SHA-256": hashlib.sha256(data).hexdigest(),
                   "SHA-512": hashlib.sha512(data).hexdigest()}
if failed:
    print("the bill does not name the program as the archive holds it")
for entry in [bill["metadata"]["component"]] + bill["components"]:
    for ref in entry.get("externalReferences", []):
        url = ref["url"]
        if with_source == "yes" and "/" not in url and \
                not os.path.exists(os.path.join(folder, url)):
            print(f"the bill names the source download {url}, which is not beside it")
            failed = True
glibc = [c for c in bill["components"] if c["name"] == "glibc" and "purl" in c]
beside = [n for n in os.listdir(folder) if re.fullmatch(r"glibc-source-.*\.tar\.gz", n)]
if with_source == "yes" and glibc and \
        [r["url"] for r in glibc[0]["externalReferences"]] != beside:
    print(f"the bill gives the C library's source as {glibc[0]['externalReferences']}, "
          f"not {beside}, beside it")
    failed = True
for c in tools:
    if c["type"] != types.get(c["name"], "library"):
        print(f"the bill types {c['name']} {c['type']}, not {types.get(c['name'], 'library')}")
        failed = True
if named != lines:
    print(f"the bill names {sorted(named - lines)} and not {sorted(lines - named)}, "
          "of the lines that built-with gives NEWS")
    failed = True
with open("/etc/os-release") as f:
    release = dict(line.strip().replace('"', "").split("=", 1) for line in f if "=" in line)
distro = f"{release['ID']}-{release['VERSION_ID']}"
for c in tools + bill["components"]:
    if "purl" in c and f"distro={distro}" not in c["purl"].split("?")[1].split("&"):
        print(f"the purl {c['purl']} is not of the distribution {distro}")
        failed = True
with open(os.path.join(folder, buildinfo)) as f:
    info = f.read()
depends = {f"{m[0].partition(':')[0]} {m[1]}"
           for m in re.findall(r"^ (\S+) \(= (\S+)\),?$", info, re.M)}
if depends != recorded:
    print(f"the .buildinfo names {sorted(depends - recorded)} and not "
          f"{sorted(recorded - depends)}, of the build record")
    failed = True
made = {}
for name in os.listdir(folder):
    if not name.endswith((".sha256", ".asc", ".buildinfo")):
        with open(os.path.join(folder, name), "rb") as f:
            made[name] = f.read()
sums = {m[2]: (m[0], int(m[1])) for m in re.findall(r"^ ([0-9a-f]{64}) (\d+) (\S+)$", info, re.M)}
if sums != {n: (hashlib.sha256(d).hexdigest(), len(d)) for n, d in made.items()}:
    print(f"the .buildinfo gives the checksums {sums}, not those of {sorted(made)}")
    failed = True
if os.path.exists(os.path.join(folder, buildinfo + ".sha256")):
    print("the .buildinfo, which is no download, has a checksum beside it")
    failed = True
sys.exit(failed)
EOF
	failure_ "$bill, or the .buildinfo beside it, does not name what it must"
# The C library's source archive is of the version of the C library that the program is linked
# with, and holds the files of Debian's glibc-source of it, as its md5sums give them.
if [ "$with_source" = yes ]; then
	"$python" - "$tmp/dist/litera-$version" "$build/record.json" <<'EOF' ||
import hashlib, json, subprocess, sys, tarfile
folder, record_file = sys.argv[1:]
with open(record_file) as f:
    record = json.load(f)
libc = record["packages"][record["files"][record["roles"]["glibc"][0]]]
top = f"glibc-source-{libc['version']}"
sums = subprocess.run(["dpkg-query", "--control-show", "glibc-source:all", "md5sums"],
                      capture_output=True, text=True, check=True).stdout
want = {path[len("usr/src/glibc/"):]: md5 for md5, path in
        (line.split(None, 1) for line in sums.splitlines()) if path.startswith("usr/src/glibc/")}
with tarfile.open(f"{folder}/{top}.tar.gz") as t:
    got = {m.name[len(top) + 1:]: hashlib.md5(t.extractfile(m).read()).hexdigest()
           for m in t if m.isfile()}
if got != want or not want:
    print(f"{top}.tar.gz holds {len(got)} files, of which {len(set(got) & set(want))} of "
          f"glibc-source's {len(want)}, and {sum(got.get(p) == m for p, m in want.items())} "
          "the same bytes")
    sys.exit(1)
EOF
		failure_ "the C library's source archive is not glibc-source's files, of the linked version"
fi
"$python" "$suite/notices/notices.py" "$build/litera.map" "$build/NOTICES" "$inside" >/dev/null ||
	failure_ "$bill does not name what the link map and NOTICES name"

# Static, hardened and stripped.  The x86_64 program is hardened as the README's block
# hardening shows, its commands run in the unpacked folder; the build tree's program, which
# keeps its symbols, shows the stack protector's call in main.  litera.exe imports only the
# DLLs that every Windows has, and is loaded at a random address with its data not
# executable (DYNAMIC_BASE, NX_COMPAT).  Neither has symbols.
LC_ALL=C "$objdump" -t "$prog" |
	awk '/^SYMBOL TABLE:/ { table = 1; next } table && NF && !/^no symbols$/ { n++ }
		END { exit n > 0 }' || failure_ "$prog is not stripped"
case $prog in
*.exe)	sh "$suite/windows/imports.sh" "$objdump" "$prog" >/dev/null ||
		failure_ "$prog imports DLLs that Windows lacks"
	LC_ALL=C "$objdump" -p "$prog" >"$tmp/pe" || framework_failure_ "$objdump -p $prog"
	for flag in DYNAMIC_BASE NX_COMPAT; do
		sed -n '/^DllCharacteristics/,/^[^[:space:]]/p' "$tmp/pe" | grep -qw "$flag" ||
			failure_ "$prog is not $flag"
	done ;;
*)	case $archive in
	*-Linux-x86_64.tar.gz)
		LC_ALL=C "$python" "$suite/lib/testlib.py" session "$tree/README.md" hardening \
			"$tmp/unpacked/$top" || failure_ "$prog is not hardened as the README shows" ;;
	*)	echo "the README shows the hardening of the x86_64 program, and this is $archive" ;;
	esac
	LC_ALL=C "$objdump" -d "$build/litera" >"$tmp/code" ||
		framework_failure_ "$objdump -d $build/litera"
	awk '/^[0-9a-f]+ <main>:$/ { main = 1; next } main && /^$/ { exit } main' "$tmp/code" |
		grep -q '<__stack_chk_fail' ||
		failure_ "main in $build/litera does not call the stack protector's __stack_chk_fail" ;;
esac

bash "$suite/program/cases.sh" "${emulator[@]}" "$tmp/unpacked/$prog" || failure_ 'the cases'
"$python" "$suite/program/prompt.py" "${emulator[@]}" "$tmp/unpacked/$prog" || failure_ 'the prompt test'
windows=()
[ ${#emulator[@]} -eq 0 ] || windows=(--windows)
bash "$suite/program/write-error.sh" "${windows[@]}" "${emulator[@]}" "$tmp/unpacked/$prog" ||
	failure_ 'the write-error test'
finish_
