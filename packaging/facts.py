"""What CMake knows of a build, as release-facts.json gives it: the facts that the release
starts from, each a string, or a boolean as CMake's if() decided it (packaging/release.cmake).
"""

import dataclasses
import json
import os

@dataclasses.dataclass(frozen=True)
class Facts:
    project: str            # project()'s name, version and description
    version: str
    description: str
    source_dir: str
    build_dir: str
    cmake: str              # the cmake that installs the build
    generator: str          # the build's generator (Unix Makefiles, Ninja) and its program
    make_program: str
    system: str             # the target's, as CMake names it: Linux or Windows
    cxx: str                # the compiler, and the flags that the program is compiled and
    cxx_flags: str          # linked with
    strip: str              # the strip that installs the Linux program
    link_static: bool       # LINK_STATIC
    static_missing: str     # the static libraries, of a list, that the compiler does not find
    libc_dir: str           # LIBC_DIR
    program: str            # the program, and the list of the objects that it is linked from,
    objects: str            # each with the headers that the compiler read beside it (OBJECT.d)
    release_build: bool     # RELEASE_DIR is set
    dist: str               # RELEASE_DIR, or else BUILD/dist
    release_source: bool    # RELEASE_SOURCE
    signing_key: str        # RELEASE_SIGNING_KEY

class Unknown(Exception):
    """A fact that there is not, or a boolean that is neither true nor false."""

def load(text, overrides):
    """The Facts of FACTS (the JSON itself, or a file of it) with overrides, each KEY=VALUE, a
    boolean's VALUE true or false."""
    given = json.loads(text) if text.lstrip().startswith("{") else json.load(open(text))
    kinds = {f.name: f.type for f in dataclasses.fields(Facts)}
    for key, _, value in (o.partition("=") for o in overrides):
        if key not in kinds:
            raise Unknown(f"{key}={value}: no fact")
        if kinds[key] is bool and value not in ("true", "false"):
            raise Unknown(f"{key}={value}: {key} is true or false")
        given[key] = value == "true" if kinds[key] is bool else value
    if set(given) - set(kinds):
        raise Unknown(f"{', '.join(sorted(set(given) - set(kinds)))}: no fact")
    given["dist"] = given.get("dist") or os.path.join(given["build_dir"], "dist")
    return Facts(**given)
