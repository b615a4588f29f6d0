#!/bin/sh
# litera.exe imports only DLLs that every Windows has, so that it starts on a
# clean machine, and a shared build the compiler's runtime DLLs besides,
# which must then lie beside it: each DLL given, and no other.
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
# objdump says "DLL Name" in the caller's language otherwise.
dlls=$(LC_ALL=C "$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
	tr '[:upper:]' '[:lower:]')
echo "$dlls"
[ -n "$dlls" ] || failure_ 'no imports found'
runtimes=
for runtime; do
	[ -f "$runtime" ] || failure_ "the compiler has no $runtime"
	runtime=$(basename "$runtime" | tr '[:upper:]' '[:lower:]')
	runtimes="$runtimes $runtime"
	echo "$dlls" | grep -qxF "$runtime" || failure_ "does not import $runtime"
done
for dll in $dlls; do
	case " kernel32.dll msvcrt.dll$runtimes " in
	*" $dll "*) ;;
	*) failure_ "imports $dll" ;;
	esac
done
finish_
