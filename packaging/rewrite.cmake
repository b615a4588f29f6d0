# Run by CPack after it made the archive and before it copies it out and
# sums it: writes the archive anew with archive.py, beside this script,
# from the same staged files.
execute_process(
	COMMAND "${CPACK_LITERA_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/archive.py"
		"${CPACK_LITERA_SOURCE_DIR}" "${CPACK_PACKAGE_FILES}"
		"${CPACK_PACKAGE_FILE_NAME}" "${CPACK_TEMPORARY_DIRECTORY}"
	RESULT_VARIABLE status)
if(NOT status EQUAL 0)
	message(FATAL_ERROR "archive.py failed: ${status}")
endif()
