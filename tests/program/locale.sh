#!/bin/bash
# Letters are told by their codes alone, whatever the user's locale.
# Every case passes unchanged under:
# - ro_RO.ISO-8859-2, an 8-bit locale in which most bytes above 127 are
#   letters, built here with localedef;
# - a locale name that does not exist.
# Only the program runs in the locale.
# With --windows, the program runs under Wine, which takes ro_RO.UTF-8 as
# Windows' Romanian, code page 1250.  Most bytes above 191 are letters
# there.  Under a locale that does not exist, Wine takes C.  In C, it
# cannot open a program whose path has letters beyond ASCII, and C tells
# it nothing that the other tests' C.UTF-8 does not.
# Skipped (77) where Debian's locales package, which has localedef and the
# locale's sources, is not installed.
#
# usage: locale [--windows] COMMAND [ARG...]

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
windows=
if [ "${1-}" = --windows ]; then
	windows=1
	shift
fi
[ $# -gt 0 ] || usage_
if ! command -v localedef >/dev/null || [ ! -e /usr/share/i18n/locales/ro_RO ]; then
	skip_ "no localedef or no ro_RO locale source (Debian's locales)"
fi
if [ -n "$windows" ]; then
	ro=ro_RO.UTF-8 locales=ro_RO.UTF-8 t=$(printf '\xc5\xa3') T=$(printf '\xc5\xa2')
else
	ro=ro_RO.ISO-8859-2 locales="ro_RO.ISO-8859-2 xx_XX.NONE" t=$(printf '\xfe') T=$(printf '\xde')
fi
localedef -i ro_RO -f "${ro#*.}" "$tmp/$ro" >"$tmp/log" 2>&1 ||
	framework_failure_ "localedef cannot build $ro: $(cat "$tmp/log")"

# The locale is in force: t with cedilla is a lowercase letter there, and T
# with cedilla its uppercase.
if ! printf '%s\n' "$t" | LC_ALL=$ro LOCPATH=$tmp grep -q '^[[:lower:]]$' ||
	! printf '%s\n' "$T" | LC_ALL=$ro LOCPATH=$tmp grep -q '^[[:upper:]]$'; then
	framework_failure_ "t with cedilla is not a letter in the $ro built here"
fi

# The locales are played at once, each with the whole table.
for locale in $locales; do
	bash "$here/cases.sh" --env LOCPATH="$tmp" --env LC_ALL="$locale" "$@" \
		>"$tmp/$locale.log" 2>&1 &
done
for locale in $locales; do
	wait -n || failure_ "a locale's cases"
done
for locale in $locales; do
	echo "LC_ALL=$locale:"
	cat "$tmp/$locale.log"
done
finish_
