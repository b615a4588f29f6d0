#!/usr/bin/env python3
"""Write the CycloneDX 1.6 bill of materials of a static program's release.

    bill.py SOURCE LINK_MAP RECORD PROGRAM NAME VERSION DESCRIPTION OUT...

The bill describes PROGRAM, the file as the release archive holds it, as
the application NAME at VERSION under the MIT licence, with its SHA-256
and SHA-512, and its source, the download NAME-VERSION.tar.gz.  Its
components are the libraries that the linker's map LINK_MAP shows putting
a byte into the program, as packaging/components.py names them, each with
the licences of its linked pieces (with the text of each that SPDX does
not list) and, from RECORD (the build record that configure writes with
debian.py), the Debian package that holds it: its version, and a purl by
which scanners match Debian's advisories, in canonical form, with the
source package and, where it differs from the package's, its version.  The
program depends on each of them, and the bill says that this list is
complete.  The rest of the record, every other Debian package whose bytes
reach the release's downloads (the compiler, binutils, the headers, the
Python and zlib that write the archives), is the bill's metadata.tools,
each with its purl.  Its time is the release's, as archive.py takes it from
SOURCE, and its serial number is derived from what it describes, so that
the same release always gets the same bill, byte for byte.  Each OUT is
written with the same bytes.
"""

import hashlib
import json
import os
import sys
import time
import urllib.parse
import uuid

# No bytecode is written beside the modules: the source tree stays as it was.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script import stop  # noqa: E402
import archive  # noqa: E402
import components  # noqa: E402
import debian  # noqa: E402
import script  # noqa: E402

# The namespace of the bills' serial numbers.
SERIALS = uuid.uuid5(uuid.NAMESPACE_URL, "urn:litera:cyclonedx")


def quote(text):
    """text percent-encoded as a purl's name, version or qualifier value."""
    return urllib.parse.quote(text, safe=".-_~")


def purl(package, distro):
    """The purl of a Debian package, as scanners match Debian's advisories:
    its qualifiers sorted by key, the source package's version with its
    name where it is not the package's own."""
    upstream = package["source"]
    if package["source_version"] != package["version"]:
        upstream += "@" + package["source_version"]
    qualifiers = {"arch": package["arch"], "distro": distro,
                  "upstream": upstream}
    return (f"pkg:deb/debian/{quote(package['name'])}@{quote(package['version'])}?"
            + "&".join(f"{key}={quote(value)}"
                       for key, value in sorted(qualifiers.items())))


def licence_list(licences):
    """The bill's licences of a component: one SPDX expression, or, where
    one is not in SPDX's list, each licence with its text."""
    if not any(l.startswith("LicenseRef-") for l in licences):
        return [{"expression": components.expression(licences)}]
    listed = []
    for licence in licences:
        if licence in components.LICENCE_TEXTS:
            listed.append({"license": {"name": licence, "text": {
                "content": components.LICENCE_TEXTS[licence]}}})
        elif " " in licence:
            stop(f"{licence}: an expression, which CycloneDX 1.6 "
                         "cannot give beside a licence's text")
        else:
            listed.append({"license": {"id": licence}})
    return listed


def component(name, licences, package, distro, own):
    """The bill's entry for the library name, from the Debian package that
    holds it, None for one that no package holds (own: the builder's)."""
    entry = {"type": "library", "name": name}
    if package:
        entry["bom-ref"] = purl(package, distro)
        entry["version"] = package["version"]
        entry["purl"] = purl(package, distro)
        source = components.COMPONENTS[name].get("source")
        url = source.format(version=package["version"]) if source else \
            f"https://sources.debian.org/src/{package['source']}/" \
            f"{package['source_version']}/"
        entry["externalReferences"] = [{"type": "source-distribution",
                                        "url": url}]
    else:
        entry["bom-ref"] = name
        entry["description"] = (
            "linked from a file of the builder's own, which no Debian package "
            "holds" if own else
            "linked from a file that no Debian package holds")
    if licences:
        entry["licenses"] = licence_list(licences)
    return entry


# The build record's roles that are programs: the rest are libraries,
# headers and sources.
PROGRAMS = {"compiler", "cc1plus", "as", "ld", "strip", "rc", "python"}


def tool(package, record):
    """The bill's entry for a Debian package that made the release."""
    files = {path for path, owner in record["files"].items()
             if owner == f"{package['name']}:{package['arch']}"}
    runs = any(path in files for role, path in record["roles"].items()
               if role in PROGRAMS)
    distro = record["distro"]
    return {"type": "application" if runs else "library",
            "bom-ref": purl(package, distro),
            "name": package["name"], "version": package["version"],
            "purl": purl(package, distro)}


def bill(source, link_map, record, program, name, version, description):
    """The bill, as the head says, of program, linked as link_map says and
    with the packages of record, the build record."""
    with open(link_map, errors="replace") as f:
        pieces = components.linked(f.read())
    if pieces is None:
        stop(f"{link_map}: no memory map")
    with open(program, "rb") as f:
        data = f.read()
    licences = components.licences(pieces)
    unknown = sorted(c for c in licences if c and c not in components.COMPONENTS)
    if unknown:
        stop(f"components {unknown} are in no table")
    holder = {c: record["files"].get(record["roles"].get(c))
              for c in licences if c}
    libraries = [component(c, licences[c],
                           record["packages"].get(holder[c] or ""),
                           record["distro"],
                           bool(record.get("libc_dir")) and c == "glibc")
                 for c in sorted(holder)]
    tools = [tool(record["packages"][p], record)
             for p in sorted(record["packages"]) if p not in holder.values()]
    sha256 = hashlib.sha256(data).hexdigest()
    serial = uuid.uuid5(SERIALS, json.dumps(
        [name, version, os.path.basename(program), sha256, libraries, tools]))
    when = archive.release_time(source)
    return {
        "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(when)),
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": tools},
            "component": {
                "type": "application",
                "bom-ref": name,
                "name": name,
                "version": version,
                "description": description,
                "hashes": [
                    {"alg": "SHA-256", "content": sha256},
                    {"alg": "SHA-512",
                     "content": hashlib.sha512(data).hexdigest()},
                ],
                "licenses": [{"license": {"id": components.expression(
                    licences.get(None, ["MIT"]))}}],
                "externalReferences": [{
                    "type": "source-distribution",
                    "url": f"{name}-{version}.tar.gz"}],
            },
        },
        "components": libraries,
        "dependencies": [{"ref": name,
                          "dependsOn": [c["bom-ref"] for c in libraries]}] +
                        [{"ref": c["bom-ref"]} for c in libraries],
        "compositions": [{"aggregate": "complete", "assemblies": [name],
                          "dependencies": [name]}],
    }


def text(bom):
    """The bill as its file holds it."""
    return json.dumps(bom, indent=2) + "\n"


def main(args):
    if len(args) < 8:
        script.usage(__doc__)
    written = text(bill(args[0], args[1], debian.read(args[2]), *args[3:7]))
    for out in args[7:]:
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        with open(out, "w", encoding="utf-8") as f:
            f.write(written)


if __name__ == "__main__":
    script.run(main, "no bill written")
