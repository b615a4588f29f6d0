# shellcheck shell=bash
# The program's cases, played by the script cases.  One case a line, as
#	[at=OFFSET] [from=file|pipe] case_ NAME ARGUMENTS STDIN STDOUT STATUS REST
# with STDIN, STDOUT and REST as printf %b strings.  Each case is played
# with its input in a file, and again through a pipe, but one whose input
# is <&- (standard input closed) or </ (a folder), which is played once.  REST is what the
# next reader of the same input finds after the program is done, from
# either.  from= names the one that a case is played from alone.  With
# at=OFFSET, the program finds its input file already read up to OFFSET,
# where STDIN begins, and no pipe plays it.  The program's texts are
# those of tests/lib/texts.sh.

# shellcheck source-path=SCRIPTDIR source=../lib/texts.sh disable=SC2154 # here is the harness's
. "$suite/lib/texts.sh"

#	name				args	stdin		stdout				status	rest
case_	'uppercase A'			''	'A\n'		"${prompt}A$upper"		0	'\n'
case_	'uppercase Z'			''	'Z\n'		"${prompt}Z$upper"		0	'\n'
case_	'lowercase a'			''	'a\n'		"${prompt}a$lower"		0	'\n'
case_	'lowercase q'			''	'q\n'		"${prompt}q$lower"		0	'\n'
case_	'lowercase z'			''	'z\n'		"${prompt}z$lower"		0	'\n'
case_	'digit'				''	'5\n'		"$prompt$none"		0	'\n'
case_	'@, just below A'		''	'@\n'		"$prompt$none"		0	'\n'
case_	'[, just above Z'		''	'[\n'		"$prompt$none"		0	'\n'
case_	'`, just below a'		''	'`\n'		"$prompt$none"		0	'\n'
case_	'{, just above z'		''	'{\n'		"$prompt$none"		0	'\n'

# Leading white space is skipped, across lines, however much of it.
case_	'spaces and tabs'		''	'  \t \tk\n'	"${prompt}k$lower"		0	'\n'
case_	'empty lines'			''	'\n\nk\n'	"${prompt}k$lower"		0	'\n'
case_	'every white space byte'	''	'\t\n\v\f\r G\n' "${prompt}G$upper"		0	'\n'
case_	'CR LF line ends'		''	'\r\n\r\nK\r\n'	"${prompt}K$upper"		0	'\r\n'

# Only the first character that is not white space counts, and the rest
# of the input is left for the next reader, however far ahead the program
# read in a file.
case_	'Ab'				''	'Ab\n'		"${prompt}A$upper"		0	'b\n'
case_	'1a'				''	'1a\n'		"$prompt$none"		0	'a\n'
case_	'second line left unread'	''	'x\ny\n'	"${prompt}x$lower"		0	'\ny\n'
case_	'lines of answers'		''	'A\r\nb\r\nc\r\n' "${prompt}A$upper"		0	'\r\nb\r\nc\r\n'
case_	'letter past the first block'	''	"$(printf '%20000s' '')k\ntail\n" \
							"${prompt}k$lower"		0	'\ntail\n'
case_	'NUL before a letter'		''	'\x00a\n'	"$prompt$none"		0	'a\n'
case_	'Ctrl-Z before a letter'	''	'\x1aa\n'	"$prompt$none"		0	'a\n'

# Whoever read the input file before the program did, the next reader
# starts just after the character taken: also past 2 GiB and past 4 GiB,
# which a 32-bit file offset cannot reach.
at=3		case_ 'input read up to byte 3'	''	' Ab\n'		"${prompt}A$upper"		0	'b\n'
at=3221225472	case_ 'input read up to 3 GiB'	''	' Ab\n'		"${prompt}A$upper"		0	'b\n'
at=4294967299	case_ 'input read up to 4 GiB'	''	' Ab\n'		"${prompt}A$upper"		0	'b\n'

# Letters with diacritics are not letters, in UTF-8 and in ISO 8859-2.
case_	'UTF-8 a with breve'		''	'\xc4\x83\n'	"$prompt$none"		0	'\x83\n'
case_	'UTF-8 S with comma below'	''	'\xc8\x98\n'	"$prompt$none"		0	'\x98\n'
case_	'ISO 8859-2 t with cedilla'	''	'\xfe\n'	"$prompt$none"		0	'\n'

# No character before the input ends, or fails.
case_	'empty input'			''	''		"$prompt$none"		0	''
case_	'white space only'		''	' \t\n\r\n\n'	"$prompt$none"		0	''
case_	'standard input closed'		''	'<&-'		"$prompt$none"		0	''
case_	'standard input unreadable'	''	'</'		"$prompt$none"		0	''

case_	'arguments ignored'		'-h --help x'	'b\n'	"${prompt}b$lower"		0	'\n'

# Every byte, alone and then followed by a letter: only the white space
# bytes are skipped, to end the input or reach the letter.
for b in $(seq 0 255); do
	printf -v x '\\x%02x' "$b"
	case $b in
	9|10|11|12|13|32)
		alone="$prompt$none" then="${prompt}Q$upper" rest='' ;;
	6[5-9]|[78][0-9]|90)
		alone="$prompt$x$upper" then=$alone rest='Q' ;;
	9[7-9]|1[01][0-9]|12[0-2])
		alone="$prompt$x$lower" then=$alone rest='Q' ;;
	*)
		alone="$prompt$none" then=$alone rest='Q' ;;
	esac
	case_ "byte $b alone" '' "$x" "$alone" 0 ''
	case_ "byte $b, then Q" '' "${x}Q" "$then" 0 "$rest"
done

# Leading white space, however much of it: last, since it leaves the shell
# that plays the table large, and every case after it slower to start.  A
# pipe is read a byte at a time, a system call for each, and 3 MiB of it
# take about 25 s under valgrind, too near the limit on a wait there: the
# pipe gets 1 MiB.
ws=' \t\n\v\f\r'
for _ in $(seq 19); do ws=$ws$ws; done
from='file' case_	'3 MiB of white space'	''	"${ws}k\n tail\n" \
							"${prompt}k$lower"		0	'\n tail\n'
from='pipe' case_	'1 MiB of white space'	''	"${ws:0:1048576}k\n tail\n" \
							"${prompt}k$lower"		0	'\n tail\n'
