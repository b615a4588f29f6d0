# Makes the source archives of a release, each with its checksum, in DIST:
# NAME.tar.gz, litera's source as its last commit holds it, and
# glibc-source-LIBC_VERSION.tar.gz, Debian's source of the GNU C Library
# that the program links, which must be the package glibc-source of the
# same version as libc6-dev.  If either cannot be made, neither is left.
#
# usage: cmake -D PYTHON=... -D ARCHIVE_PY=... -D SOURCE_DIR=... -D DIST=...
#              -D NAME=... -D LIBC_VERSION=... -P release-source.cmake

set(litera ${DIST}/${NAME}.tar.gz)
set(glibc ${DIST}/glibc-source-${LIBC_VERSION}.tar.gz)
set(made ${litera} ${litera}.sha256 ${glibc} ${glibc}.sha256)

function(fail)
	file(REMOVE ${made})
	string(JOIN "" why ${ARGV})
	message(FATAL_ERROR "No source release: ${why}")
endfunction()

file(MAKE_DIRECTORY ${DIST})
file(REMOVE ${made})
execute_process(COMMAND ${PYTHON} ${ARCHIVE_PY} --sha256 --commit
	${SOURCE_DIR} ${litera} ${NAME} RESULT_VARIABLE failed)
if(failed)
	fail("archive.py could not make ${litera}.")
endif()

if(LIBC_VERSION STREQUAL "" OR LIBC_VERSION STREQUAL "unknown")
	fail("the version of the C library that the program links is unknown: "
		"no Debian package libc6-dev holds it.")
endif()
execute_process(COMMAND dpkg-query -W "-f=\${db:Status-Status} \${Version}"
	glibc-source OUTPUT_VARIABLE have ERROR_QUIET)
string(REGEX REPLACE "^installed " "" have "${have}")
if(NOT have STREQUAL LIBC_VERSION OR NOT IS_DIRECTORY /usr/src/glibc)
	if(have MATCHES "^[0-9]")
		set(have "glibc-source ${have} is installed")
	else()
		set(have "glibc-source is not installed")
	endif()
	fail("the program links the GNU C Library of libc6-dev "
		"${LIBC_VERSION}, but ${have}.  Install the package glibc-source "
		"${LIBC_VERSION} (apt-get install glibc-source=${LIBC_VERSION}).")
endif()
execute_process(COMMAND ${PYTHON} ${ARCHIVE_PY} --sha256
	${SOURCE_DIR} ${glibc} glibc-source-${LIBC_VERSION} /usr/src/glibc
	RESULT_VARIABLE failed)
if(failed)
	fail("archive.py could not make ${glibc}.")
endif()
