"""The CycloneDX 1.6 bill of materials of a static program's release.  It names:
- the program: the file as its archive holds it, with its SHA-256 and SHA-512.  Where the
  source archives ship beside it, it names the program's source download too;
- its components, the libraries that the link map shows in it.  Each has the licences of its
  pieces, with the text of each that SPDX does not list.  Each has the Debian package that
  holds it, with its version, its source download (beside it, or else Debian's) and its
  purl.  The purl is canonical, as scanners match Debian's advisories;
- that the program depends on each, and that the list is complete;
- as its tools, every other package whose files made the downloads' bytes, the build
  record's made packages (survey.py):
  - the programs that compiled, linked and stripped it, as applications;
  - the headers and what else was linked;
  - the C library's source, as data.
What else ran is the .buildinfo's (buildinfo.py), beside it.  The bill's time is the
release's, and its serial number is derived from what it describes.  So the same release
always gets the same bill, byte for byte."""

import functools
import hashlib
import json
import time
import urllib.parse
import uuid

import components

SERIALS = uuid.uuid5(uuid.NAMESPACE_URL, "urn:litera:cyclonedx")
# The CycloneDX type of a tool, by the roles of its files: a program is an application, the
# C library's source data; the rest, the headers and what is linked, libraries.
TYPES = {**dict.fromkeys(("compiler", "cc1plus", "as", "collect2", "ld", "strip"), "application"),
         "glibc-source": "data"}

def purl(package, distro):
    """A Debian package's purl: qualifiers sorted, the source package's version if not its."""
    upstream = package.source
    if package.source_version != package.version:
        upstream += "@" + package.source_version
    quote = functools.partial(urllib.parse.quote, safe=".-_~")
    qualifiers = {"arch": package.arch, "distro": distro, "upstream": upstream}
    return f"pkg:deb/debian/{quote(package.name)}@{quote(package.version)}?" + \
        "&".join(f"{k}={quote(v)}" for k, v in sorted(qualifiers.items()))

def licence_list(licences):
    """One SPDX expression, or, where one is not in SPDX's list, each licence with its text."""
    if not any(l.startswith("LicenseRef-") for l in licences):
        return [{"expression": components.expression(licences)}]
    return [{"license": {"name": l, "text": {"content": components.fragment(f"licence.{l}")}}}
            if l.startswith("LicenseRef-") else {"license": {"id": l}} for l in licences]

def library(name, licences, package, distro, source):
    """The bill's entry for the component name."""
    entry = {"type": "library", "name": name}
    if package:
        entry.update({"bom-ref": purl(package, distro), "version": package.version,
                      "purl": purl(package, distro), "externalReferences": [{
                          "type": "source-distribution", "url": source or
                          f"https://sources.debian.org/src/{package.source}/"
                          f"{package.source_version}/"}]})
    else:
        entry.update({"bom-ref": name, "description":
                      "linked from a file that no Debian package holds"})
    entry["licenses"] = licence_list(licences)
    return entry

def bill(record, pieces, data, name, version, description, when, sources):
    """The bill of the program data, from pieces, record, and the sources that ship with it
    ({component: download}, litera's under None)."""
    licences = components.licences(pieces)
    libraries = [library(c, licences[c], record.owner(c), record.distro, sources.get(c))
                 for c in components.COMPONENTS if c in licences]
    held = {record.files.get((record.roles.get(c) or [""])[0]) for c in licences if c}
    types = {record.files.get(p): t for role, t in TYPES.items()
             for p in record.roles.get(role, [])}
    tools = [{"type": types.get(key, "library"),
              "bom-ref": purl(package, record.distro), "name": package.name,
              "version": package.version, "purl": purl(package, record.distro)}
             for key, package in record.packages_in("carried", "made").items()
             if key not in held]
    sha256 = hashlib.sha256(data).hexdigest()
    serial = uuid.uuid5(SERIALS, json.dumps([name, version, sha256, libraries, tools]))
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
                "type": "application", "bom-ref": name, "name": name, "version": version,
                "description": description,
                "hashes": [{"alg": "SHA-256", "content": sha256},
                           {"alg": "SHA-512", "content": hashlib.sha512(data).hexdigest()}],
                "licenses": [{"license": {"id": components.expression(licences[None])}}],
                **({"externalReferences": [{"type": "source-distribution", "url": sources[None]}]}
                   if None in sources else {})}},
        "components": libraries,
        "dependencies": [{"ref": name, "dependsOn": [c["bom-ref"] for c in libraries]}] +
                        [{"ref": c["bom-ref"]} for c in libraries],
        "compositions": [{"aggregate": "complete", "assemblies": [name],
                          "dependencies": [name]}],
    }

