#!/bin/bash
# What .ci/run checks of what it runs (.ci/lib.sh) fails what it must, on
# planted logs and trees:
# - skipped fails a log of a ctest run that skipped a test or did not run
#   one, but for the tests that it names.  It passes one in which every
#   test ran;
# - release_left_out names the release tests that a log says configure
#   left out, and no other;
# - passed fails a log whose summary is not that every test passed, and
#   one that has no summary;
# - unchanged fails a checkout with an untracked file, or with an ignored
#   one outside build/ and dist/.  It passes one with only those beside its
#   commit;
# - round fails, saying why, when its folder cannot be entered or its
#   function fails.  It runs the function in that folder;
# - workflow_passed fails a log that skipped a test which configure did not
#   leave out as a release test, and one in which a test failed;
# - news_fingerprint gives the key that the newest entry of NEWS names.  It
#   fails on a NEWS whose newest entry names none, where an older one does;
# - rebuilt fails a log that says OK of fewer files than it is told, and
#   one that says FAILED of a file.
# Where there is gpg, in a keyring that holds another key too:
# - user_checks fails a folder with a signature by another key than the
#   one given, and one with a checksum that names its file by an absolute
#   path.  It passes one signed and checksummed as a release is;
# - imported fails a key whose fingerprint is not the one given.
# Skipped (77) without git.
#
# usage: ci-checks LIB_SH

set -u
# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
own_git_
[ $# -eq 1 ] || usage_
lib=$1

# check STATUS WHAT COMMAND...: COMMAND, a check of the library run in a
# shell of its own, with the options that .ci/run sets, exits STATUS; its
# output in $tmp/out.
check() {
	local want=$1 what=$2 got
	shift 2
	# shellcheck disable=SC2016 # the inner shell expands them
	bash -c 'set -Eeuo pipefail; . "$1" && shift && "$@"' sh "$lib" "$@" >"$tmp/out" 2>&1
	got=$?
	[ "$got" -eq "$want" ] || logged_failure_ "$tmp/out" "$what exits $got, not $want"
}

{ printf '1/2 Test #1: a ....   Passed    0.1 sec\n2/2 Test #2: b ....***Skipped   0.1 sec\n' \
		>"$tmp/skipped.log" &&
	printf '1/2 Test #1: a ....   Passed    0.1 sec\n2/2 Test #2: b ....***Not Run   0.0 sec\n' \
		>"$tmp/not-run.log" &&
	printf '1/1 Test #1: a ....   Passed    0.1 sec\n\n100%% tests passed, 0 tests failed out of 1\n' \
		>"$tmp/passed.log" &&
	printf '50%% tests passed, 1 tests failed out of 2\n' >"$tmp/failed.log" &&
	: >"$tmp/empty.log"; } || framework_failure_ 'cannot write the logs'
check 1 'skipped, on a log in which a test was skipped,' skipped "$tmp/skipped.log"
check 1 'skipped, on a log in which a test did not run,' skipped "$tmp/not-run.log"
check 0 'skipped, on a log in which every test ran,' skipped "$tmp/passed.log"
check 0 'skipped, on a log in which a test that may skip was skipped,' skipped "$tmp/skipped.log" c b
check 1 'skipped, on a log in which another test than those that may was skipped,' \
	skipped "$tmp/skipped.log" a bb
printf '%s\n' '-- Left out here, relink: The release tests are left out: LINK_STATIC is off.' \
	'-- Left out here, cases: this is a cross build' >"$tmp/left-out.log" ||
	framework_failure_ 'cannot write the logs'
check 0 'release_left_out, on a log that leaves out relink as a release test and cases,' \
	eval "[ \"\$(release_left_out '$tmp/left-out.log')\" = 'relink ' ]"
check 0 'passed, on a log in which every test passed,' passed "$tmp/passed.log"
check 1 'passed, on a log in which a test failed,' passed "$tmp/failed.log"
check 1 'passed, on a log with no summary,' passed "$tmp/empty.log"

{ mkdir "$tmp/repo" && printf 'build/\ndist/\nother/\n' >"$tmp/repo/.gitignore" &&
	git init -q "$tmp/repo" && git -C "$tmp/repo" add -A &&
	git -C "$tmp/repo" commit -q -m one && mkdir "$tmp/repo/build" "$tmp/repo/dist" &&
	touch "$tmp/repo/build/x" "$tmp/repo/dist/y"; } || framework_failure_ 'cannot make the checkout'
check 0 'unchanged, with build/ and dist/ beside the commit,' unchanged "$tmp/repo"
{ mkdir "$tmp/repo/other" && touch "$tmp/repo/other/z"; } || framework_failure_ 'cannot write other/z'
check 1 'unchanged, with an ignored file outside build/ and dist/,' unchanged "$tmp/repo"
{ rm -r "$tmp/repo/other" && touch "$tmp/repo/new"; } || framework_failure_ 'cannot write new'
check 1 'unchanged, with an untracked file,' unchanged "$tmp/repo"

# in_repo: true in the checkout; the library's shell calls it.
# shellcheck disable=SC2317
in_repo() {
	[ "$PWD" = "$tmp/repo" ]
}
export -f in_repo
export tmp
check 1 'round, into a folder that is not there,' round "$tmp/none" "$tmp/round.log" 'the round' true
says_ "$tmp/out" "cannot enter $tmp/none" 'the round' ||
	failure_ 'round does not say that it cannot enter the folder'
check 1 'round, whose function fails,' round "$tmp/repo" "$tmp/round.log" 'the round' false
check 0 'round, whose function runs in its folder,' round "$tmp/repo" "$tmp/round.log" 'the round' in_repo
{ printf '%s\n' '-- Left out here, relink: The release tests are left out: LINK_STATIC is off.' \
	'1/2 Test #1: relink ....***Skipped   0.1 sec' '2/2 Test #2: a ....   Passed    0.1 sec' '' \
	'100% tests passed, 0 tests failed out of 2' >"$tmp/workflow.log" &&
	sed 's/Left out here, relink: The release tests are left out/Left out here, relink: no git/' \
		"$tmp/workflow.log" >"$tmp/workflow-other.log"; } ||
	framework_failure_ 'cannot write the logs'
check 0 'workflow_passed, on a log that skips a release test left out,' workflow_passed "$tmp/workflow.log"
check 1 'workflow_passed, on a log that skips a test for another reason,' workflow_passed "$tmp/workflow-other.log"
check 1 'workflow_passed, on a log in which a test failed,' workflow_passed "$tmp/failed.log"

fingerprint=0123456789ABCDEF0123456789ABCDEF01234567
{ printf '%s\n\n' 'litera NEWS' '* Noteworthy changes in release 1.1 (2099-01-01) [stable]' \
	"  This release is signed by the key $fingerprint." \
	'* Noteworthy changes in release 1.0 (2098-01-01) [stable]' \
	'  This release is signed by the key 89ABCDEF0123456789ABCDEF0123456789ABCDEF.' >"$tmp/NEWS" &&
	sed "/key $fingerprint/s/.*/  This release is unsigned./" "$tmp/NEWS" >"$tmp/NEWS-unsigned"; } ||
	framework_failure_ 'cannot write NEWS'
check 0 'news_fingerprint, on a NEWS that names a key,' \
	eval "[ \"\$(news_fingerprint '$tmp/NEWS')\" = $fingerprint ]"
check 1 "news_fingerprint, on a NEWS whose newest entry names none, and an older one names one," \
	news_fingerprint "$tmp/NEWS-unsigned"

{ printf '%s\n' '-- Configuring done' 'a.tar.gz: OK' 'b.cdx.json: OK' >"$tmp/rebuilt.log" &&
	sed 's/^b.cdx.json: OK$/b.cdx.json: FAILED/' "$tmp/rebuilt.log" >"$tmp/rebuilt-failed.log"; } ||
	framework_failure_ 'cannot write the logs'
check 0 'rebuilt, on a log that says OK of its 2 files,' rebuilt "$tmp/rebuilt.log" 2
check 1 'rebuilt, on a log that says OK of 2 files, told of 3,' rebuilt "$tmp/rebuilt.log" 3
check 1 'rebuilt, on a log that says FAILED of one,' rebuilt "$tmp/rebuilt-failed.log" 1

if command -v gpg >/dev/null; then
	# A user's keyring, which holds another key than the release's.
	gpg_home_
	key=$(gpg_key_ signer@example.org)
	other=$(gpg_key_ other@example.org)
	# published SIGNER: a folder $tmp/published-SIGNER of a download signed by SIGNER, with its
	# checksum.
	published() {
		local d=$tmp/published-$1
		{ mkdir "$d" && echo download >"$d/a.tar.gz" &&
			(cd "$d" && sha256sum a.tar.gz >a.tar.gz.sha256) &&
			gpg --batch --yes --local-user "$1" --armor --detach-sign "$d/a.tar.gz"; } \
			2>/dev/null || framework_failure_ "cannot sign with $1"
	}
	published "$key" && published "$other"
	{ cp -r "$tmp/published-$key" "$tmp/absolute" &&
		sha256sum "$tmp/absolute/a.tar.gz" >"$tmp/absolute/a.tar.gz.sha256" &&
		gpg --batch --yes --armor --output "$tmp/KEY.asc" --export "$key"; } 2>/dev/null ||
		framework_failure_ 'cannot write a checksum and the key'
	check 0 'user_checks, on a folder signed by the key,' user_checks "$tmp/published-$key" "$key"
	check 1 'user_checks, on a folder signed by another key,' \
		user_checks "$tmp/published-$other" "$key"
	check 1 'user_checks, on a folder whose checksum names an absolute path,' \
		user_checks "$tmp/absolute" "$key"
	check 0 'imported, of the key that it gives,' imported "$tmp/KEY.asc" "$key"
	check 1 'imported, of another key than the one that it gives,' imported "$tmp/KEY.asc" "$other"
fi
finish_
