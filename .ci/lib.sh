# shellcheck shell=bash
# What .ci/run checks of what it runs, written once, and sourced by it, so
# that tests/lib/ci-checks.sh can show each check failing on a planted log or
# tree:
#   fail WHY...         says why CI fails, and fails;
#   skipped LOG [TEST...]
#                       fails if the ctest run that LOG holds skipped a
#                       test, but each TEST, or did not run one: every
#                       other test runs there;
#   release_left_out LOG
#                       the tests, one a word, that the configure that LOG
#                       holds says it left out as release tests, as where
#                       the Python that it found is not Debian's;
#   passed LOG          fails unless LOG holds CTest's summary of a run in
#                       which every test passed;
#   unchanged DIR       fails if the checkout DIR holds anything that its
#                       commit does not, untracked or ignored, but build/
#                       and dist/;
#   round DIR LOG WHAT FUNCTION
#                       runs FUNCTION in DIR, in a subshell, its output in
#                       LOG, and fails, showing LOG, if DIR cannot be
#                       entered or FUNCTION fails: in a subshell whose
#                       status a || takes, errexit is off, so FUNCTION says
#                       each failure itself, with fail or a status.
#   workflow_passed LOG fails unless LOG holds a ctest run in which every
#                       test passed, and none was skipped but the release
#                       tests that the configure in it says it left out;
#   news_fingerprint NEWS
#                       the fingerprint of the key that NEWS's newest entry
#                       says signed the release, or fails where it names
#                       none;
#   imported KEY_FILE FINGERPRINT
#                       imports the key of KEY_FILE into the GnuPG home
#                       (GNUPGHOME), and fails unless gpg shows its
#                       fingerprint as FINGERPRINT;
#   user_checks DIR FINGERPRINT
#                       checks the published folder DIR as the README has a
#                       user check it, with the GnuPG home's keys: each
#                       FILE.asc in DIR is a good signature of FILE by the key
#                       of FINGERPRINT, and each FILE.sha256 names FILE alone,
#                       by its name, and checks; fails otherwise;
#   rebuilt LOG N       fails unless sha256sum -c, in LOG, says OK of N
#                       files and FAILED of none.

fail() {
	echo "$(basename "$(dirname "$0")")/$(basename "$0"): $*" >&2
	exit 1
}

skipped() {
	local log=$1
	shift
	{ grep -E '\*\*\*Skipped|Not Run' "$log" || :; } | while read -r line; do
		case " $* " in
		*" $(echo "$line" | sed -n 's/.*Test *#[0-9]*: \([^ ]*\) .*/\1/p') "*) ;;
		*) echo "$line"; exit 1 ;;
		esac
	done || fail "$log: a test was skipped or not run: every test must run here${1:+ but $*}"
}

release_left_out() {
	sed -n 's/^-- Left out here, \([^:]*\): The release tests are left out: .*/\1/p' "$1" |
		tr '\n' ' '
}

passed() {
	grep -q '^100% tests passed, 0 tests failed out of' "$1" ||
		fail "$1: not every test ran and passed"
}

unchanged() {
	if git -C "$1" status --porcelain --ignored | grep -vxE '!! (build|dist)/'; then
		fail "the tests changed the source tree $1"
	fi
}

round() {
	(cd "$1" || fail "cannot enter $1"; "$4") >"$2" 2>&1 ||
		{ cat "$2"; fail "$3"; }
}

workflow_passed() {
	passed "$1"
	# shellcheck disable=SC2046 # one test a word
	skipped "$1" $(release_left_out "$1")
}

news_fingerprint() {
	local given
	given=$(awk '/^\* / && seen++ { exit }
		/^  This release is signed by the key [0-9A-F]+\.$/ {
			sub(/.* key /, ""); sub(/\.$/, ""); if (length($0) == 40) print; exit }' "$1")
	[ -n "$given" ] || fail "$1: its newest entry names no key that signed the release"
	echo "$given"
}

imported() {
	local shown
	gpg --batch --import "$1" 2>/dev/null || fail "$1 holds no key"
	shown=$(gpg --batch --with-colons --import-options show-only --import "$1" 2>/dev/null |
		awk -F: '/^fpr:/ { print $10; exit }')
	[ "$shown" = "$2" ] || fail "gpg shows the key of $1 as $shown, not $2"
}

user_checks() {
	local f
	for f in "$1"/*.asc; do
		gpg --batch --status-fd 1 --verify "$f" "${f%.asc}" 2>/dev/null |
			grep -q "^\[GNUPG:\] VALIDSIG .* $2\$" ||
			fail "${f##*/} is no good signature of ${f%.asc} by $2"
	done
	for f in "$1"/*.sha256; do
		[ "$(sed 's/^[0-9a-f]\{64\}  //' "$f")" = "$(basename "$f" .sha256)" ] ||
			fail "${f##*/} does not name ${f%.sha256} alone, by its name"
		(cd "$1" && sha256sum --quiet -c "${f##*/}") || fail "${f##*/} does not check"
	done
}

rebuilt() {
	if [ "$(grep -c '^[^ ]*: OK$' "$1")" -ne "$2" ] || grep -q ': FAILED' "$1"; then
		fail "$1: sha256sum -c does not say OK of $2 files, and FAILED of none"
	fi
}
