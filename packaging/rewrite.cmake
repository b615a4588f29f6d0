# Run by CPack after it made the archive and before it copies it out and
# sums it: writes the archive anew with archive.py, beside this script,
# from the same staged files.  If that fails, CPack's own archive is
# removed, and with it any earlier one in the package folder, so that no
# archive and no checksum are left that this release did not make.
execute_process(
	COMMAND "${CPACK_LITERA_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/archive.py"
		"${CPACK_LITERA_SOURCE_DIR}" "${CPACK_PACKAGE_FILES}"
		"${CPACK_PACKAGE_FILE_NAME}" "${CPACK_TEMPORARY_DIRECTORY}"
	RESULT_VARIABLE status)
if(NOT status EQUAL 0)
	get_filename_component(name "${CPACK_PACKAGE_FILES}" NAME)
	file(REMOVE "${CPACK_PACKAGE_FILES}"
		"${CPACK_PACKAGE_DIRECTORY}/${name}"
		"${CPACK_PACKAGE_DIRECTORY}/${name}.sha256")
	message(FATAL_ERROR "The release archive was not made: archive.py "
		"failed (${status}).")
endif()
