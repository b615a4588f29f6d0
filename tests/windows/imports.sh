#!/bin/sh
# litera.exe imports only DLLs that every Windows has, so that it starts on a
# clean machine.
#
# usage: imports OBJDUMP litera.exe

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 2 ] || usage_
# objdump says "DLL Name" in the caller's language otherwise.
dlls=$(LC_ALL=C "$1" -p "$2" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$dlls"
[ -n "$dlls" ] || failure_ 'no imports found'
for dll in $dlls; do
	case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
	kernel32.dll|msvcrt.dll) ;;
	*) failure_ "imports $dll" ;;
	esac
done
finish_
