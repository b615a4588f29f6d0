# shellcheck shell=bash
# What .ci/run checks of what it runs, written once, and sourced by it, so
# that tests/lib/ci-lib.sh can show each check failing on a planted log or
# tree:
#   fail WHY...         says why CI fails, and fails;
#   skipped LOG [TEST...]
#                       fails if the ctest run that LOG holds skipped a
#                       test, but each TEST, or did not run one: every
#                       other test runs there;
#   release_left_out LOG
#                       the tests, one a word, that the ctest run that LOG
#                       holds says configure left out as release tests, as
#                       where the Python that it found is not Debian's;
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

fail() {
	echo ".ci/run: $*" >&2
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
	sed -n 's/^Skipped here, \([^:]*\): The release tests are left out: .*/\1/p' "$1" | tr '\n' ' '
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
