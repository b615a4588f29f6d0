#!/bin/bash
# The test libraries do what their heads say.  Children that use a
# library check it, and this script reports through nothing of theirs.
# In both libraries:
# - a test that fails goes on, and exits 1 at its end.  One that does not
#   fail exits 0;
# - a skip exits 77, a framework failure 99, and the usage 2, with its
#   lines;
# - a message is found in a log with its lines joined.
# In tests/lib/init.sh:
# - two files are the same bytes only when they are;
# - limited_ ends a command that runs past TEST_LIMIT, and timed_out_
#   knows its status;
# - open_in_child_ tells a descriptor closed in a command that limited_
#   starts from one that the command opens all the same.  It names the
#   descriptor's file;
# - own_git_ skips without git.  A checkout_ made after it is committed,
#   with its files' bytes as they are, whatever git configuration the
#   builder has in HOME;
# - the temporary folder is gone when the test ends.  It may lie in a
#   TMPDIR with spaces and letters beyond ASCII.
# In tests/lib/testlib.py, LIMIT is TEST_LIMIT.
#
# usage: libraries PYTHON

# The bodies below are for the child's shell to expand.
# shellcheck disable=SC2016
set -u
here=$(cd "$(dirname "$0")" && pwd) || exit 99
[ $# -eq 1 ] || { sed -n 's/^# usage: //p' "$0" >&2; exit 2; }
python=$1
failed=0
fail() {
	echo "FAIL: $*"
	failed=1
}
tmp=$(mktemp -d) || { echo 'framework failure: mktemp -d'; exit 99; }
trap 'rm -rf "$tmp"' EXIT

# child STATUS BODY: a shell test whose body is BODY, run with
# TEST_LIMIT=1, must exit STATUS; its output is in $tmp/out.  BODY finds
# this test's folder in $parent.  The child runs in the C locale: bash
# warns on standard error of a locale that is not installed, as the
# caller's may be.
child() {
	local want=$1 got
	{
		printf '#!/bin/bash\n# usage: child ARG\n#        child --other\n\n'
		printf '. "$tests/init.sh"\n%s\n' "$2"
	} >"$tmp/child.sh"
	env tests="$here" parent="$tmp" LC_ALL=C TEST_LIMIT=1 bash "$tmp/child.sh" >"$tmp/out" 2>&1
	got=$?
	[ "$got" -eq "$want" ] || fail "a shell test of '$2' exits $got, not $want"
}
# pychild STATUS BODY: the same, a Python test that imports testlib.
pychild() {
	local want=$1 got
	printf '"""A child.\n\nusage: child ARG\n"""\nimport sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, sys.argv[1])\nimport testlib\n%s\n' \
		"$2" >"$tmp/child.py"
	LC_ALL=C TEST_LIMIT=1.5 "$python" "$tmp/child.py" "$here" >"$tmp/out" 2>&1
	got=$?
	[ "$got" -eq "$want" ] || fail "a Python test of '$2' exits $got, not $want"
}
# says WORDS: the last child's output holds the line WORDS.
says() {
	grep -qxF -- "$1" "$tmp/out" || { cat "$tmp/out"; fail "the child does not say '$1'"; }
}

child 1 'failure_ why; echo after; finish_'
says 'FAIL: why'
says after
child 1 'echo out >"$tmp/log"; logged_failure_ "$tmp/log" why; finish_'
says out
says 'FAIL: why'
child 0 'finish_'
child 77 'skip_ why; exit 0'
says 'SKIP: why'
child 99 'framework_failure_ why; exit 0'
child 2 'usage_; exit 0'
printf 'usage: child ARG\n       child --other\n' | cmp -s - "$tmp/out" ||
	{ cat "$tmp/out"; fail 'usage_ does not print the usage lines'; }
child 0 'printf "one\ntwo  three\n" >"$tmp/log"; says_ "$tmp/log" "one two three"'
child 1 'printf "one\ntwo\n" >"$tmp/log"; says_ "$tmp/log" "one three"'
child 0 'returns_ 3 sh -c "exit 3"'
child 1 'returns_ 3 sh -c "exit 0"'
child 0 'printf "a\0b" >"$tmp/x"; printf "a\0b" >"$tmp/y"; compare_ "$tmp/x" "$tmp/y"'
child 1 'printf "a\0b" >"$tmp/x"; printf "a\0c" >"$tmp/y"; compare_ "$tmp/x" "$tmp/y"'
child 1 'printf "a" >"$tmp/x"; compare_ "$tmp/x" "$tmp/missing"'
start=$SECONDS
child 0 'limited_ sleep 30; timed_out_ $? || exit 3; exit 0'
[ $((SECONDS - start)) -lt 10 ] || fail 'limited_ let a command run past its limit'
# A sh that opens standard input or standard output where it is closed,
# before it starts, as a library that LD_PRELOAD puts in it may; nothing
# else is preloaded.
{ mkdir "$tmp/opens" &&
	printf '#!/bin/sh\n[ -e /proc/$$/fd/0 ] || exec </dev/null\n[ -e /proc/$$/fd/1 ] || exec >/dev/null\nexec %s "$@"\n' \
		"$(command -v sh)" \
		>"$tmp/opens/sh" && chmod +x "$tmp/opens/sh"; } ||
	{ echo 'framework failure: cannot make a sh of its own'; exit 99; }
child 1 'unset LD_PRELOAD; open_in_child_ 0 || open_in_child_ 1'
child 0 'unset LD_PRELOAD; export PATH="$parent/opens:$PATH"; open_in_child_ 0 && open_in_child_ 1'
says 'descriptor 0, closed, is open in the child (/dev/null)'
says 'descriptor 1, closed, is open in the child (/dev/null)'
# A PATH without git, but with rm, which removes the child's folder.
{ mkdir "$tmp/no-git" && ln -s "$(command -v rm)" "$tmp/no-git/rm"; } ||
	{ echo 'framework failure: cannot make a PATH without git'; exit 99; }
child 77 'PATH=$parent/no-git; own_git_; exit 0'
# A builder's git configuration that signs every commit, with a signer that
# always fails, and makes line ends CR LF.
if command -v git >/dev/null; then
	{ mkdir "$tmp/home" "$tmp/tree" &&
		printf '[commit]\n\tgpgsign = true\n[gpg]\n\tprogram = false\n[core]\n\tautocrlf = true\n' \
			>"$tmp/home/.gitconfig" &&
		printf 'a\nb\n' >"$tmp/tree/lf" && printf 'a\r\nb\r\n' >"$tmp/tree/crlf"; } ||
		{ echo 'framework failure: cannot make a HOME with a git configuration'; exit 99; }
	child 0 'export HOME="$parent/home" XDG_CONFIG_HOME="$parent/home"
own_git_; checkout_ "$tmp/checkout" "$parent/tree"
for f in lf crlf; do
	git -C "$tmp/checkout" cat-file blob "HEAD:$f" | cmp -s - "$parent/tree/$f" || exit 3
done'
fi
# The child's temporary folder is in TMPDIR, whose name may have spaces and
# letters beyond ASCII, and is gone when it ends.
mkdir "$tmp/dosar cu ăî" || { echo 'framework failure: cannot make a TMPDIR'; exit 99; }
TMPDIR="$tmp/dosar cu ăî" child 0 'case $tmp in "$parent/dosar cu ăî/"?*) ;; *) exit 3 ;; esac
echo "$tmp" >"$parent/child-tmp"; [ -d "$tmp" ]'
[ ! -e "$(cat "$tmp/child-tmp")" ] || fail "the test's temporary folder is left"

pychild 1 'testlib.fail("why"); print("after"); testlib.finish()'
says 'FAIL: why'
says after
pychild 0 'testlib.finish()'
pychild 77 'testlib.skip("why")'
says 'SKIP: why'
pychild 99 'testlib.framework_failure("why")'
pychild 2 'testlib.usage(__doc__)'
says 'usage: child ARG'
pychild 0 'sys.exit(testlib.LIMIT != 1.5)'
pychild 0 'sys.exit(not testlib.says("one\ntwo  three\n", "one two three"))'
pychild 0 'sys.exit(testlib.says("one\ntwo\n", "one three"))'
[ "$failed" -eq 0 ] || exit 1
echo 'the test libraries do what they say'
