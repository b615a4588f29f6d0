# Read by cpack before it stages anything: one cpack at a time writes to a
# package folder; a pack that fails or is refused leaves none of the
# downloads of its names, not even an earlier one's; and a release is
# packed only from a committed tree, as configure found it.
include(${CMAKE_CURRENT_LIST_DIR}/release-guard.cmake)
release_lock(${CPACK_PACKAGE_DIRECTORY})
release_remove(${CPACK_PACKAGE_DIRECTORY} ${CPACK_LITERA_ARCHIVE}
	${CPACK_PACKAGE_FILE_NAME}.cdx.json)
if(CPACK_LITERA_RELEASE)
	release_committed(${CPACK_LITERA_SOURCE_DIR} ${CPACK_LITERA_PYTHON})
endif()
