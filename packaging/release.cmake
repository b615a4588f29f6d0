# What names a release, and what a release refuses before any compiler is
# looked for.  The root CMakeLists.txt includes this first.
#
# A release is named by its commit, as packaging/tree.py says: the version
# itself for the commit that the tag vVERSION names, a snapshot
# (VERSION+gitDATE.COMMIT) for any other.  RELEASE_VERSION is that name's
# version, for every build whose source is a checkout or an unpacked
# source archive, and the project's version for one that is neither (then
# RELEASE_UNNAMED says why, and there is no release to make).
#
# A release build (RELEASE_DIR set) first removes the downloads of the
# names it makes, so that one that fails at any step leaves none of them,
# not even an earlier one's.  Then it stops if Python is missing, if the
# tree is not a commit's, or if RELEASE_SIGNING_KEY is set and cannot sign;
# release_record_checks() stops it, once the build record is written, for
# what that record shows.
set(RELEASE_DIR "" CACHE PATH
	"Where a release build puts its downloads; empty for a build that is no release")
option(RELEASE_SOURCE "A release build also makes the source archives, after the program's" OFF)
set(RELEASE_SIGNING_KEY "" CACHE STRING
	"The OpenPGP key, by id or fingerprint in the GnuPG keyring, that signs every download of a release; empty for none")
set(LINUX_BUILD "" CACHE PATH
	"The build tree of the Linux program whose C library the source archives hold; empty for this one")

include(${CMAKE_CURRENT_LIST_DIR}/release-guard.cmake)

set(RELEASE_UNNAMED "")
if(Python3_FOUND)
	execute_process(COMMAND ${Python3_EXECUTABLE}
			${CMAKE_CURRENT_LIST_DIR}/tree.py --version ${PROJECT_SOURCE_DIR}
			${PROJECT_VERSION}
		OUTPUT_VARIABLE RELEASE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_VARIABLE RELEASE_UNNAMED ERROR_STRIP_TRAILING_WHITESPACE
		RESULT_VARIABLE failed)
	if(failed)
		string(REGEX REPLACE "^tree.py: " "" RELEASE_UNNAMED "${RELEASE_UNNAMED}")
	endif()
else()
	set(RELEASE_UNNAMED "${RELEASE_NO_PYTHON}")
endif()
if(RELEASE_UNNAMED)
	set(RELEASE_VERSION ${PROJECT_VERSION})
endif()
# The published version, from the commit that its tag names, as against a
# snapshot.
if(RELEASE_VERSION STREQUAL PROJECT_VERSION AND NOT RELEASE_UNNAMED)
	set(RELEASE_PUBLISHED ON)
else()
	set(RELEASE_PUBLISHED OFF)
endif()

if(WIN32)
	set(RELEASE_NAME ${PROJECT_NAME}-${RELEASE_VERSION}-win32)
	set(RELEASE_ARCHIVE ${RELEASE_NAME}.zip)
else()
	# The machine is in the name, so that another's download can stand
	# beside it: litera-VERSION-Linux-x86_64.
	set(RELEASE_NAME
		${PROJECT_NAME}-${RELEASE_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
	set(RELEASE_ARCHIVE ${RELEASE_NAME}.tar.gz)
endif()
set(RELEASE_SOURCE_NAME ${PROJECT_NAME}-${RELEASE_VERSION})
if(NOT RELEASE_DIR)
	return()
endif()

release_lock(${RELEASE_DIR} GUARD FILE)
release_remove(${RELEASE_DIR} ${RELEASE_ARCHIVE} ${RELEASE_NAME}.cdx.json)
if(RELEASE_SOURCE)
	release_remove(${RELEASE_DIR} ${RELEASE_SOURCE_NAME}.tar.gz
		glibc-source-*.tar.gz)
endif()
if(NOT Python3_FOUND)
	message(FATAL_ERROR "${RELEASE_NO_PYTHON}")
endif()
if(RELEASE_UNNAMED)
	message(FATAL_ERROR "No release: ${RELEASE_UNNAMED}")
endif()
release_committed(${PROJECT_SOURCE_DIR} ${Python3_EXECUTABLE})
release_signing_key("${RELEASE_SIGNING_KEY}" ${Python3_EXECUTABLE})
if(RELEASE_PUBLISHED)
	message(STATUS "This release is ${PROJECT_NAME} ${RELEASE_VERSION}, "
		"the published version: its commit is the one that the tag "
		"v${PROJECT_VERSION} names.")
else()
	message(STATUS "This release is the snapshot ${RELEASE_VERSION}: its "
		"commit is not the one that a tag v${PROJECT_VERSION} names.")
endif()
