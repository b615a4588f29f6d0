#!/bin/sh
# Starts or stops the Wine server that the tests of litera.exe share, in the
# prefix that WINEPREFIX names.  A server that a test started would inherit
# the pipe that captures the test's output and hold it open, so one
# persistent server is started here, with its streams sent to a log beside
# the prefix, which is shown if it fails to start.  One left over from an
# interrupted run is stopped first, since a second one would not start.
#
# usage: wine-server start|stop

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
case ${1-} in
start)
	mkdir -p "$WINEPREFIX" || framework_failure_ "mkdir $WINEPREFIX"
	log=$WINEPREFIX.log
	wineserver -k </dev/null >/dev/null 2>&1
	if ! wineserver -p </dev/null >"$log" 2>&1 ||
		! wineboot -i </dev/null >>"$log" 2>&1; then
		framework_failure_ "the Wine server or wineboot did not start in" \
			"$WINEPREFIX: $(cat "$log")"
	fi
	;;
stop)
	wineserver -k </dev/null >/dev/null 2>&1
	exit 0
	;;
*)
	usage_
	;;
esac
