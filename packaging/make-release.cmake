# Makes the program's release from a built tree: installs the program and
# its documents into a staging folder, stripped on Linux, and writes the
# bill of materials of the program as staged (bill.py), the archive of the
# staged files (archive.py), which holds nothing of the builder's user,
# umask, time zone or file system order, and puts both in DIST, each with
# its checksum and, with SIGNING_KEY, its signature (publish.py); with
# SOURCE_RELEASE, then the source archives that the Linux program owes.
# Every check that can refuse comes first, so that the one message of a
# refusal is its reason; if a step fails all the same, none of this
# release's downloads is left, not even an earlier one's.
#
# The build's configure writes BUILD/make-release.cmake, which sets these
# and includes this; the target release runs it, and a -D before -P sets
# any of them otherwise:
#   DIST            where the downloads go;
#   SOURCE_RELEASE  whether the source archives follow;
#   SIGNING_KEY     the key that signs them, or empty;
#   REFUSED         why this build makes no release, or empty;
#   COMMITTED       whether this is a release build, whose tree must still
#                   be the commit that configure named it by;
# and the build's own: PYTHON, SOURCE_DIR, BUILD_DIR, PROJECT, VERSION,
# PROJECT_VERSION, DESCRIPTION, NAME, ARCHIVE, SOURCE_NAME, PROGRAM, BILL,
# STRIP, LINK_MAP, RECORD, GLIBC_DIR.

if(REFUSED)
	message(FATAL_ERROR "${REFUSED}")
endif()
set(here ${CMAKE_CURRENT_LIST_DIR})
include(${here}/release-guard.cmake)
release_lock(${DIST})
set(downloads ${ARCHIVE} ${NAME}.cdx.json)
if(SOURCE_RELEASE)
	list(APPEND downloads ${SOURCE_NAME}.tar.gz glibc-source-*.tar.gz)
endif()
release_remove(${DIST} ${downloads})

# Each check, before anything is written.
if(COMMITTED)
	execute_process(COMMAND ${PYTHON} ${here}/tree.py --version ${SOURCE_DIR}
			${PROJECT_VERSION}
		OUTPUT_VARIABLE now OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
	if(NOT now STREQUAL VERSION)
		message(FATAL_ERROR "No release: configure named this release "
			"${VERSION}, and its commit is now ${now}.  Configure and build "
			"again, so that the release and its notices name its commit.")
	endif()
	release_committed(${SOURCE_DIR} ${PYTHON})
endif()
release_run(${PYTHON} ${here}/debian.py check ${RECORD})
if(SOURCE_RELEASE)
	file(READ ${RECORD} json)
	release_source_check("${json}")
endif()
if(SIGNING_KEY)
	set(sign --sign ${SIGNING_KEY})
endif()

# The program and its documents, as a user installs them, staged in DIST,
# which this release has to itself while it holds the lock.
set(stage ${DIST}/.staging)
file(REMOVE_RECURSE ${stage})
if(STRIP)
	set(strip --strip)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
		--prefix ${stage}/${NAME} ${strip}
	RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
	message(FATAL_ERROR "No release: the program does not install:\n${log}")
endif()
release_run(${PYTHON} ${here}/bill.py ${SOURCE_DIR} ${LINK_MAP} ${RECORD}
	${stage}/${NAME}/${PROGRAM} ${PROJECT} ${VERSION} ${DESCRIPTION}
	${stage}/${NAME}/${BILL} ${stage}/${NAME}.cdx.json)
release_run(${PYTHON} ${here}/archive.py ${SOURCE_DIR} ${stage}/${ARCHIVE}
	${NAME} ${stage}/${NAME})
release_run(${PYTHON} ${here}/publish.py ${sign} ${DIST} ${stage}/${ARCHIVE}
	${stage}/${NAME}.cdx.json)

# The source archives that the Linux program owes: without them, its
# download is removed too.
if(SOURCE_RELEASE)
	release_source_archives(failed ${SOURCE_DIR} ${DIST} ${SOURCE_NAME}
		"${json}" ${GLIBC_DIR} ${PYTHON} "${SIGNING_KEY}")
	if(failed)
		release_remove(${DIST} ${downloads})
		message(FATAL_ERROR "${failed}")
	endif()
endif()
file(REMOVE_RECURSE ${stage})
message(STATUS "The release is in ${DIST}.")
