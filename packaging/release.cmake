# A release build puts its downloads in RELEASE_DIR: the program's archive
# and bill, and with RELEASE_SOURCE the source archives after them.  The root
# CMakeLists.txt includes this before any compiler is looked for.
#
# First it removes the downloads of the names that the release makes.  So a
# release that fails at any step leaves none of them, not even an earlier
# one's.  Then it stops if Python is missing, if a tracked file differs
# from the last commit, or if RELEASE_SIGNING_KEY is set and cannot sign.
set(RELEASE_DIR "" CACHE PATH
	"Where a release build puts its downloads; empty for a build that is no release")
option(RELEASE_SOURCE "A release build also makes the source archives, after the program's" OFF)
set(RELEASE_SIGNING_KEY "" CACHE STRING
	"The OpenPGP key, by id or fingerprint in the GnuPG keyring, that signs every download of a release; empty for none")
set(LINUX_BUILD "" CACHE PATH
	"The build tree of the Linux program whose C library the source archives hold; empty for this one")
if(WIN32)
	set(RELEASE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
	set(RELEASE_ARCHIVE ${RELEASE_NAME}.zip)
else()
	# The machine is in the name, so that another's download can stand
	# beside it: litera-VERSION-Linux-x86_64.
	set(RELEASE_NAME
		${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
	set(RELEASE_ARCHIVE ${RELEASE_NAME}.tar.gz)
endif()
if(NOT RELEASE_DIR)
	return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/release-guard.cmake)
release_lock(${RELEASE_DIR} GUARD FILE)
release_remove(${RELEASE_DIR} ${RELEASE_ARCHIVE} ${RELEASE_NAME}.cdx.json)
if(RELEASE_SOURCE)
	release_remove(${RELEASE_DIR} ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz
		glibc-source-*.tar.gz)
endif()
if(NOT Python3_FOUND)
	# cpack reads CPackConfig.cmake, which an earlier configure may have left.
	cpack_refuses("${RELEASE_NO_PYTHON}")
	message(FATAL_ERROR "${RELEASE_NO_PYTHON}")
endif()
release_committed(${PROJECT_SOURCE_DIR} ${Python3_EXECUTABLE})
release_signing_key("${RELEASE_SIGNING_KEY}" ${Python3_EXECUTABLE})
