# Run by CPack after it made the archive and before it copies it out:
# writes the bill of materials of the program as CPack staged it
# (stripped) into the staged files, writes the archive anew from them with
# archive.py, and puts in the package folder, whole or not at all, the
# archive and the bill, each with its checksum and, with a signing key,
# its signature; with CPACK_LITERA_SOURCE_RELEASE, then the source archives.
# CPack then copies the same archive out again.  If any of
# that fails, CPack's own archive is removed, and with it any earlier
# download of those names, so that none is left that this release did not
# make.
get_filename_component(name "${CPACK_PACKAGE_FILES}" NAME)
get_filename_component(work "${CPACK_PACKAGE_FILES}" DIRECTORY)
set(bill "${work}/${CPACK_PACKAGE_FILE_NAME}.cdx.json")
set(python "${CPACK_LITERA_PYTHON}")
set(here "${CMAKE_CURRENT_LIST_DIR}")
if(CPACK_LITERA_SIGNING_KEY)
	set(sign --sign "${CPACK_LITERA_SIGNING_KEY}")
endif()
execute_process(
	COMMAND "${python}" "${here}/bill.py" "${CPACK_LITERA_SOURCE_DIR}"
		"${CPACK_LITERA_LINK_MAP}" "${CPACK_LITERA_PACKAGES}"
		"${CPACK_TEMPORARY_DIRECTORY}/${CPACK_LITERA_PROGRAM}"
		"${CPACK_PACKAGE_NAME}" "${CPACK_PACKAGE_VERSION}"
		"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
		"${CPACK_TEMPORARY_DIRECTORY}/${CPACK_LITERA_BILL}" "${bill}"
	RESULT_VARIABLE status)
if(status EQUAL 0)
	execute_process(
		COMMAND "${python}" "${here}/archive.py"
			"${CPACK_LITERA_SOURCE_DIR}" "${CPACK_PACKAGE_FILES}"
			"${CPACK_PACKAGE_FILE_NAME}" "${CPACK_TEMPORARY_DIRECTORY}"
		RESULT_VARIABLE status)
endif()
if(status EQUAL 0)
	execute_process(
		COMMAND "${python}" "${here}/archive.py" ${sign} --publish
			"${CPACK_PACKAGE_DIRECTORY}" "${CPACK_PACKAGE_FILES}" "${bill}"
		RESULT_VARIABLE status)
endif()
# The source archives that the Linux program owes, with RELEASE_SOURCE:
# release-source.cmake writes both or neither, and without them the
# program's download is removed too.
if(status EQUAL 0 AND CPACK_LITERA_SOURCE_RELEASE)
	execute_process(
		COMMAND ${CPACK_LITERA_SOURCE_RELEASE}
			-D "DIST=${CPACK_PACKAGE_DIRECTORY}"
			-D "SIGNING_KEY=${CPACK_LITERA_SIGNING_KEY}"
			-P "${here}/release-source.cmake"
		RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
	file(REMOVE "${CPACK_PACKAGE_FILES}")
	include(${here}/release-guard.cmake)
	release_remove("${CPACK_PACKAGE_DIRECTORY}" "${name}"
		"${CPACK_PACKAGE_FILE_NAME}.cdx.json")
	message(FATAL_ERROR "The release archive was not made: bill.py, "
		"archive.py or the source release failed (${status}).")
endif()
