#!/bin/sh
# litera.exe carries exactly the resources it is meant to, as windres reads
# them back: a version resource with every field that Windows shows in the
# file's Properties, at VERSION, and as resource 1 of type 24, the one
# Windows reads, the manifest in MANIFEST, byte for byte.  The manifest
# asks Windows to run the program as the user who starts it and names
# every Windows from Vista to 11 as supported (without the Windows 10 and
# 11 entry, Windows would tell the program that it is 8.1); and no string
# in the version says install, setup or update, words that make Windows
# take it for an installer.
#
# A FILE that ends in .rc is compiled first, so that the resources of a
# version whose three numbers differ can be checked too.
#
# usage: resources WINDRES FILE VERSION DESCRIPTION MANIFEST

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 5 ] ||
	usage_
windres=$1 file=$2 version=$3 description=$4 manifest=$5
case $file in
*.rc)	"$windres" -i "$file" -O res -o "$tmp/res" ||
		framework_failure_ "windres cannot compile $file"
	file=$tmp/res ;;
esac
"$windres" -i "$file" -O rc | sed 's/ MOVEABLE PURE DISCARDABLE$//' >"$tmp/got" ||
	framework_failure_ 'windres cannot read the resources'
cat "$tmp/got"

# has LINE...: each LINE, spaces at its start aside, is a line of the
# resources.
has() {
	for line; do
		sed 's/^ *//' "$tmp/got" | grep -qxF -- "$line" ||
			failure_ "the resources lack: $line"
	done
}
numbers=$(echo "$version" | sed 's/\./, /g')
has '1 VERSIONINFO' "FILEVERSION $numbers, 0" "PRODUCTVERSION $numbers, 0" \
	'FILEOS 0x40004' 'FILETYPE 0x1' 'BLOCK "040904B0"' \
	"VALUE \"FileDescription\", \"$description\"" \
	"VALUE \"FileVersion\", \"$version\"" \
	'VALUE "InternalName", "litera"' \
	'VALUE "OriginalFilename", "litera.exe"' \
	'VALUE "ProductName", "litera"' \
	"VALUE \"ProductVersion\", \"$version\"" \
	'VALUE "Translation", 0x409, 1200'
[ "$(grep -c 'VALUE "' "$tmp/got")" -eq 7 ] ||
	failure_ 'the version resource has other strings than these'

# Resource 1 of type 24 is the manifest, byte for byte, as windres quotes it.
sed -n '/^1 24 /,/^END$/p' "$tmp/got" | sed '1,2d;$d' >"$tmp/got-manifest"
sed 's/"/""/g; s/^/  "/; s/$/\\n"/' "$manifest" | cmp -s - "$tmp/got-manifest" || {
	diff "$tmp/got-manifest" - <<-EOF
	$(sed 's/"/""/g; s/^/  "/; s/$/\\n"/' "$manifest")
	EOF
	failure_ 'resource 1 of type 24 is not the manifest'
}
grep -qF '<requestedExecutionLevel level=""asInvoker"" uiAccess=""false""/>' "$tmp/got" ||
	failure_ 'the manifest does not ask to run as the invoker'
for os in \
	'Vista:e2011457-1546-43c5-a5fe-008deee3d3f0' \
	'7:35138b9a-5d96-4fbd-8e2d-a2440225f93a' \
	'8:4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38' \
	'8.1:1f676c76-80e1-4239-95bb-83d0f6d0da78' \
	'10 and 11:8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'
do
	grep -qF "<supportedOS Id=\"\"{${os#*:}}\"\"/>" "$tmp/got" ||
		failure_ "the manifest does not name Windows ${os%%:*} as supported"
done
if grep 'VALUE "' "$tmp/got" | grep -iE 'install|setup|update'; then
	failure_ 'a version string says install, setup or update'
fi
finish_
