# shellcheck shell=sh
# One fixture of the test library, tests/lib/init.sh, made for a caller
# that is no test, as .ci/run is:
#
#	sh tests/lib/fixture.sh FIXTURE ARG...
#
# runs the fixture's function FIXTURE with ARG..., and exits with its
# status: 77 where it skips, 99 where it cannot be made.
#
# usage: fixture FIXTURE ARG...

# shellcheck source-path=SCRIPTDIR source=init.sh
. "$(dirname "$0")/init.sh"
[ $# -gt 0 ] || usage_
"$@"
