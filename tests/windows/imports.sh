#!/bin/sh
# litera.exe imports only DLLs that every Windows has, so that it starts on a
# clean machine, and a shared build the compiler's runtime DLLs besides,
# which must then lie beside it: each DLL given, and no other, which in
# turn import only those.
#
# usage: imports OBJDUMP litera.exe [DLL...]
#
# DLL is the path of a runtime DLL of the compiler's, which a shared build
# links.

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -ge 2 ] || usage_
objdump=$1 exe=$2
shift 2
# imported FILE: the DLLs that FILE imports, in lower case, one a line;
# objdump says "DLL Name" in the caller's language otherwise.
imported() {
	LC_ALL=C "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' |
		tr '[:upper:]' '[:lower:]'
}
dlls=$(imported "$exe")
echo "$dlls"
[ -n "$dlls" ] || failure_ 'no imports found'
runtimes=
for runtime; do
	[ -f "$runtime" ] || failure_ "the compiler has no $runtime"
	name=$(basename "$runtime" | tr '[:upper:]' '[:lower:]')
	runtimes="$runtimes $name"
	echo "$dlls" | grep -qxF "$name" || failure_ "does not import $name"
done
for file in "$exe" "$@"; do
	[ -f "$file" ] || continue
	for dll in $(imported "$file"); do
		case " kernel32.dll msvcrt.dll$runtimes " in
		*" $dll "*) ;;
		*) failure_ "$(basename "$file") imports $dll" ;;
		esac
	done
done
finish_
