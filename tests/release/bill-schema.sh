#!/bin/bash
# The bill of materials that a release makes is valid CycloneDX, to the
# letter, of the version that the README promises in its block cyclonedx.
# The test checks the bill of this build's release (release.py make):
# - it says that version;
# - CycloneDX's own library (@cyclonedx/cyclonedx-library, with ajv)
#   validates it against that version's strict JSON schema;
# - each of its bom-refs is unique, as CycloneDX asks beside the schema.
# The library is installed into NPM_DIR, from the lock file beside this
# script, by a step of its own (the target test-deps).  So no test reaches
# the network.  Skipped (77) without node, or without the library as that
# lock file pins it.
#
# usage: bill-schema PYTHON RELEASE_PY FACTS SOURCE_DIR BUILD_DIR NPM_DIR

set -u
# shellcheck source-path=SCRIPTDIR source=../lib/init.sh
. "$(dirname "$0")/../lib/init.sh"
[ $# -eq 6 ] || usage_
python=$1 release_py=$2 facts=$3 source=$4 build=$5 npm=$6
# The release's time plays no part here, nor a checkout that git will not
# read.
export SOURCE_DATE_EPOCH=1700000000
command -v node >/dev/null || skip_ 'no node'
if [ ! -d "$npm/node_modules/@cyclonedx/cyclonedx-library" ] ||
	! cmp -s "$here/package-lock.json" "$npm/package-lock.json"; then
	skip_ "CycloneDX's library is not installed in $npm as" \
		"tests/release/package-lock.json pins it: cmake --build $build --target test-deps" \
		'installs it'
fi

promised=$("$python" "$suite/lib/testlib.py" block "$source/README.md" cyclonedx |
	sed -n 's/.*is a CycloneDX \([0-9][0-9.]*\) bill of materials.*/\1/p')
[ -n "$promised" ] || framework_failure_ 'the README names no CycloneDX version'

release_py_ make dist="$tmp/dist" >"$tmp/log" 2>&1 ||
	{ logged_failure_ "$tmp/log" 'the release wrote no bill'; finish_; }
bill=$(echo "$tmp"/dist/litera-*/*.cdx.json)
NODE_PATH=$npm/node_modules node - "$bill" "$promised" <<'EOF' || failure_ 'the bill'
const CDX = require('@cyclonedx/cyclonedx-library')
const fs = require('fs')
const [file, version] = process.argv.slice(2)
const text = fs.readFileSync(file, 'utf8')
const bill = JSON.parse(text)
const said = bill.specVersion
if (said !== version) {
  console.log(`FAIL: the bill says it is CycloneDX ${said}, and the README promises ${version}`)
  process.exitCode = 1
}
// Each bom-ref is unique in the bill, as CycloneDX asks and its schema cannot check.
const refs = [bill.metadata.component, ...bill.components, ...bill.metadata.tools.components]
  .map(c => c['bom-ref'])
const twice = refs.filter((r, i) => refs.indexOf(r) !== i)
if (twice.length) {
  console.log('FAIL: bom-refs that the bill gives more than once:', twice)
  process.exitCode = 1
}
// The version as CycloneDX's library names it, such as '1.6'.
const validator = new CDX.Validation.JsonStrictValidator(version)
validator.validate(text).then(
  errors => {
    if (errors === null) {
      console.log(`valid CycloneDX ${version}, strictly`)
    } else {
      console.log(`FAIL: not valid CycloneDX ${version}:`, JSON.stringify(errors, null, 2))
      process.exitCode = 1
    }
  },
  error => { console.log('FAIL: cannot validate:', error); process.exitCode = 1 })
EOF
finish_
