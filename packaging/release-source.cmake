# Makes the source archives of a release, each with its checksum, in DIST:
# NAME.tar.gz, litera's source as its last commit holds it (or, in a tree
# unpacked from that archive, as its COMMIT records it), and
# glibc-source-VERSION.tar.gz, GLIBC_DIR as Debian's package glibc-source
# installs it, of the version of the C library that the Linux program in
# LINUX_BUILD links, as that build's record names it.  Both are written or
# neither, also when the run is interrupted.  The program's release
# (make-release.cmake) makes them as its last step, with RELEASE_SOURCE;
# this makes them alone: the target release-source.
#
# usage: cmake -D PYTHON=... -D SOURCE_DIR=... -D DIST=... -D NAME=...
#              -D LINUX_BUILD=... -D GLIBC_DIR=... [-D SIGNING_KEY=...]
#              -P release-source.cmake

include(${CMAKE_CURRENT_LIST_DIR}/release-guard.cmake)
release_lock(${DIST})
# No earlier source release is left beside one that fails.
release_remove(${DIST} ${NAME}.tar.gz glibc-source-*.tar.gz)

set(record ${LINUX_BUILD}/record.json)
if(NOT EXISTS ${record})
	message(FATAL_ERROR "No source release: ${record} does not say which C "
		"library the Linux program links.  Configure the Linux program's "
		"build first (cmake --workflow --preset release-linux).")
endif()
file(READ ${record} json)
release_source_check("${json}")
release_run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/debian.py check ${record})
release_committed(${SOURCE_DIR} ${PYTHON})
release_source_archives(failed ${SOURCE_DIR} ${DIST} ${NAME} "${json}"
	${GLIBC_DIR} ${PYTHON} "${SIGNING_KEY}")
if(failed)
	message(FATAL_ERROR "${failed}")
endif()
