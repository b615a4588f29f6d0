#!/bin/bash
# What every shell test relies on in tests/init.sh does what it says: a
# test that calls failure_ exits 1 from finish_, and one that does not exits
# 0; skip_ exits 77; usage_ exits 2, with the lines of the usage, and
# framework_failure_ 99; limited_ ends a command that runs past TEST_LIMIT,
# and timed_out_ knows its status; own_git_ skips without git; and the
# temporary folder is gone when the test ends.
#
# usage: init-check

# The bodies below are for the child's shell to expand.
# shellcheck disable=SC2016
set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -eq 0 ] || usage_

# child STATUS BODY: a test whose body is BODY, run with TEST_LIMIT=1, must
# exit STATUS; its output is in $tmp/out.  BODY finds this test's folder
# in $parent.  The child runs in the C locale: bash warns on standard error
# of a locale that is not installed, as the caller's may be.
child() {
	local want=$1 got
	{
		printf '#!/bin/bash\n# usage: child ARG\n#        child --other\n\n'
		printf '. "$tests/init.sh"\n%s\n' "$2"
	} >"$tmp/child.sh"
	env tests="$here" parent="$tmp" LC_ALL=C TEST_LIMIT=1 bash "$tmp/child.sh" >"$tmp/out" 2>&1
	got=$?
	[ "$got" -eq "$want" ] || failure_ "a test of '$2' exits $got, not $want"
}

child 1 'failure_ why; echo after; finish_'
if ! grep -qx 'FAIL: why' "$tmp/out" || ! grep -qx after "$tmp/out"; then
	failure_ 'failure_ does not say FAIL and go on'
fi
child 0 'finish_'
child 77 'skip_ why; exit 0'
grep -qx 'SKIP: why' "$tmp/out" || failure_ 'skip_ does not say SKIP'
child 99 'framework_failure_ why; exit 0'
child 2 'usage_; exit 0'
printf 'usage: child ARG\n       child --other\n' | cmp -s - "$tmp/out" ||
	{ cat "$tmp/out"; failure_ 'usage_ does not print the usage lines'; }
start=$SECONDS
child 0 'limited_ sleep 30; timed_out_ $? || exit 3; exit 0'
[ $((SECONDS - start)) -lt 10 ] || failure_ 'limited_ let a command run past its limit'
# A PATH without git, but with rm, which removes the child's folder.
{ mkdir "$tmp/no-git" && ln -s "$(command -v rm)" "$tmp/no-git/rm"; } ||
	framework_failure_ 'cannot make a PATH without git'
child 77 'PATH=$parent/no-git; own_git_; exit 0'
# The child's temporary folder is in TMPDIR, whose name may have spaces and
# letters beyond ASCII, and is gone when it ends.
mkdir "$tmp/dosar cu ăî" || framework_failure_ "cannot make a TMPDIR"
TMPDIR="$tmp/dosar cu ăî" child 0 'case $tmp in "$parent/dosar cu ăî/"?*) ;; *) exit 3 ;; esac
echo "$tmp" >"$parent/child-tmp"; [ -d "$tmp" ]'
[ ! -e "$(cat "$tmp/child-tmp")" ] || failure_ "the test's temporary folder is left"
finish_
