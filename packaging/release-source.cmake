# Makes the source archives of a release, each with its checksum, in DIST:
# NAME.tar.gz, litera's source as its last commit holds it (or, in a tree
# unpacked from that archive, as its COMMIT records it), and
# glibc-source-VERSION.tar.gz, GLIBC_DIR as Debian's package glibc-source
# installs it, of the version that the Linux program in LINUX_BUILD links.
# Both are written or neither, also when the run is interrupted.
#
# usage: cmake -D PYTHON=... -D SOURCE_DIR=... -D DIST=... -D NAME=...
#              -D LINUX_BUILD=... -D GLIBC_DIR=... -P release-source.cmake

include(${CMAKE_CURRENT_LIST_DIR}/release-guard.cmake)
release_lock(${DIST})
# No earlier source release is left beside one that fails.
release_remove(${DIST} ${NAME}.tar.gz glibc-source-*.tar.gz)

function(fail)
	string(JOIN "" why ${ARGV})
	message(FATAL_ERROR "No source release: ${why}")
endfunction()

# The C library's package, as the Linux build's configure recorded it.
set(record ${LINUX_BUILD}/packages.json)
if(EXISTS ${record})
	file(READ ${record} json)
	string(JSON file ERROR_VARIABLE none GET "${json}" glibc file)
endif()
if(NOT EXISTS ${record} OR none)
	fail("${record} does not say which C library the Linux program links.  "
		"Configure the Linux program's build first "
		"(cmake --workflow --preset release-linux).")
endif()
string(JSON builder ERROR_VARIABLE none GET "${json}" glibc builder)
string(JSON libc ERROR_VARIABLE none GET "${json}" glibc version)
if(builder)
	get_filename_component(dir "${file}" DIRECTORY)
	fail("the Linux program in ${LINUX_BUILD} is linked with the C library "
		"in LIBC_DIR, ${dir}, whose source is its builder's to offer; a "
		"source release holds Debian's.")
elseif(NOT libc MATCHES "^[0-9]")
	fail("the version of the C library that the Linux program in "
		"${LINUX_BUILD} links is unknown: no Debian package holds it.")
endif()

# The C library installed now: after an upgrade, the Linux program must be
# configured and built again, and the source offered is the new one's.
string(JSON package ERROR_VARIABLE none GET "${json}" glibc name)
execute_process(COMMAND dpkg-query -W "-f=\${Version}" ${package}
	OUTPUT_VARIABLE now ERROR_QUIET)
string(STRIP "${now}" now)
if(NOT now STREQUAL libc)
	fail("the Linux program in ${LINUX_BUILD} was configured with "
		"${package} ${libc}, and ${package} ${now} is installed now.  "
		"Configure and build the Linux program again (cmake --workflow "
		"--preset release-linux), and then make the source release.")
endif()

execute_process(COMMAND dpkg-query -W "-f=\${db:Status-Status} \${Version}"
	glibc-source OUTPUT_VARIABLE have ERROR_QUIET)
string(STRIP "${have}" have)
string(REGEX REPLACE "^installed " "" have "${have}")
if(NOT have STREQUAL libc OR NOT IS_DIRECTORY ${GLIBC_DIR})
	if(have MATCHES "^[0-9]")
		set(have "glibc-source ${have} is installed")
	else()
		set(have "glibc-source is not installed")
	endif()
	fail("the Linux program in ${LINUX_BUILD} links the GNU C Library of "
		"${package} ${libc}, but ${have}.  Install the package glibc-source "
		"${libc} (apt-get install glibc-source=${libc}).")
endif()

release_committed(${SOURCE_DIR} ${PYTHON})
set(glibc glibc-source-${libc})
if(SIGNING_KEY)
	set(sign --sign ${SIGNING_KEY})
endif()
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/archive.py
		--sha256 ${sign} --commit ${SOURCE_DIR} ${DIST}/${NAME}.tar.gz ${NAME}
		${DIST}/${glibc}.tar.gz ${glibc} ${GLIBC_DIR}
	RESULT_VARIABLE failed)
if(failed)
	fail("archive.py failed (${failed}), and wrote neither archive.")
endif()
