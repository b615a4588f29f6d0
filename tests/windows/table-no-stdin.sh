# shellcheck shell=bash
# litera.exe started by no-stdin-launcher.exe with no standard input handle
# at all, as a Windows parent can: it answers as at the end of its input.
# Played by cases --table, in the form of the table beside it.

# shellcheck source-path=SCRIPTDIR source=../lib/texts.sh disable=SC2154 # here is the harness's
. "$suite/lib/texts.sh"

#	name				args	stdin	stdout			status	rest
case_	'no standard input handle'	''	''	"$prompt$none"	0	''
