#!/bin/bash
# Letters are told by their codes alone, whatever the user's locale: every
# case passes unchanged under ro_RO.ISO-8859-2, an 8-bit locale in which
# most bytes above 127 are letters, built here with localedef, and under a
# locale name that does not exist.  Only the program runs in the locale.
# Skipped (77) where Debian's locales package, which has localedef and
# the locale's sources, is not installed.
#
# usage: locale COMMAND [ARG...]

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -gt 0 ] || usage_
if ! command -v localedef >/dev/null || [ ! -e /usr/share/i18n/locales/ro_RO ]; then
	skip_ "no localedef or no ro_RO locale source (Debian's locales)"
fi
ro=ro_RO.ISO-8859-2
localedef -i ro_RO -f ISO-8859-2 "$tmp/$ro" >"$tmp/log" 2>&1 ||
	{ cat "$tmp/log"; echo "FAIL: localedef cannot build $ro"; exit 1; }

# The locale is in force: t with cedilla, \xfe, is a lowercase letter there.
upper=$(printf '\xfe' | LC_ALL=$ro LOCPATH=$tmp tr '[:lower:]' '[:upper:]' | od -An -tx1)
[ "$upper" = ' de' ] || { printf 'FAIL: \\xfe is not a letter in the %s built here\n' "$ro"; exit 1; }

# Both locales are played at once, each with the whole table.
locales="$ro xx_XX.NONE"
for locale in $locales; do
	bash "$here/cases.sh" env LC_ALL="$locale" LOCPATH="$tmp" "$@" >"$tmp/$locale.log" 2>&1 &
done
for locale in $locales; do
	wait -n || failure_ "a locale's cases"
done
for locale in $locales; do
	echo "LC_ALL=$locale:"
	cat "$tmp/$locale.log"
done
finish_
