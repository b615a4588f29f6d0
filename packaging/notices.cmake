# Writes the build record, record.json: which Debian package, at which
# version, holds each file that the static program's bytes come from (the
# libraries it links, the compiler, binutils, the headers it reads) and,
# for its downloads, the Python and zlib that write their archives, as
# packaging/debian.py asks dpkg.  From the record, writes NOTICES, the
# notices of the libraries that the program carries, from
# packaging/NOTICES.linux.in or NOTICES.windows.in, which both take in
# NOTICES.gcc.in, the notice of GCC's runtime.  Included by the root
# CMakeLists.txt for a static build.
#
# Where no Debian package holds a library that the program links (a system
# without dpkg, or a compiler of one's own), or there is no Python to ask,
# NOTICES is not written and NOTICES_KNOWN is off: a release stops, and
# the release tests are left out, saying why.  A release also stops where
# any other file of the record is no package's.

set(record ${PROJECT_BINARY_DIR}/record.json)
file(REMOVE ${PROJECT_BINARY_DIR}/NOTICES ${record})

# ask(VAR FLAG): VAR is the file that the compiler names for FLAG, a path
# or a program on the PATH, or empty where there is no such file.
function(ask var flag)
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${LIBC_FLAGS} ${flag}
		OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
	if(path AND NOT IS_ABSOLUTE "${path}")
		find_program(program_${var} "${path}" NO_CACHE)
		set(path "${program_${var}}")
	endif()
	if(NOT EXISTS "${path}")
		set(path "")
	endif()
	set(${var} "${path}" PARENT_SCOPE)
endfunction()

# What the static program links, as packaging/components.py names each
# library and its file, and what builds it.
if(WIN32)
	set(flavour windows)
else()
	set(flavour linux)
endif()
set(libraries "")
set(roles compiler=${CMAKE_CXX_COMPILER} ld=${CMAKE_LINKER})
if(Python3_FOUND)
	execute_process(COMMAND ${Python3_EXECUTABLE}
			${PROJECT_SOURCE_DIR}/packaging/components.py files ${flavour}
		OUTPUT_VARIABLE lines OUTPUT_STRIP_TRAILING_WHITESPACE)
	string(REPLACE "\n" ";" lines "${lines}")
	foreach(line IN LISTS lines)
		string(REPLACE " " ";" line "${line}")
		list(GET line 0 library)
		list(GET line 1 file)
		if(library STREQUAL glibc AND LIBC_DIR)
			set(path ${LIBC_DIR}/libc.a)
		elseif(file STREQUAL libgcc)
			ask(path -print-libgcc-file-name)
			set(libgcc ${path})
		else()
			ask(path -print-file-name=${file})
		endif()
		list(APPEND libraries ${library})
		list(APPEND roles ${library}=${path})
	endforeach()
endif()
ask(cc1plus -print-prog-name=cc1plus)
ask(as -print-prog-name=as)
foreach(tool cc1plus as)
	if(${tool})
		list(APPEND roles ${tool}=${${tool}})
	endif()
endforeach()
if(WIN32)
	list(APPEND roles rc=${CMAKE_RC_COMPILER})
else()
	list(APPEND roles strip=${CMAKE_STRIP})
	# The C library's source, which the Linux program's release offers.
	if(IS_DIRECTORY /usr/src/glibc)
		list(APPEND roles glibc-source=/usr/src/glibc)
	endif()
endif()

# The headers that the compiler reads for the program, whose bytes are
# compiled into it.
separate_arguments(flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS}")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} -std=c++17 -M
		${PROJECT_SOURCE_DIR}/main.cpp
	OUTPUT_VARIABLE depends ERROR_QUIET)
# Make's form: a backslash before a line end continues the line, and one
# before a space keeps it in the name.
string(REPLACE "\\\n" " " depends "${depends}")
string(REPLACE "\\ " "<space>" depends "${depends}")
string(REGEX MATCHALL "[^ \n]+" found "${depends}")
set(depends "")
foreach(file IN LISTS found)
	string(REPLACE "<space>" " " file "${file}")
	if(IS_ABSOLUTE "${file}")
		cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${file}" ours)
		if(NOT ours)
			list(APPEND depends "${file}")
		endif()
	endif()
endforeach()

if(Python3_FOUND)
	execute_process(COMMAND ${Python3_EXECUTABLE}
			${PROJECT_SOURCE_DIR}/packaging/debian.py record ${record}
			${roles} --python --headers ${depends}
		RESULT_VARIABLE failed ERROR_VARIABLE why)
	if(failed)
		message(FATAL_ERROR "${why}")
	endif()
	file(READ ${record} json)
	if(LIBC_DIR)
		string(JSON json SET "${json}" libc_dir "\"${LIBC_DIR}\"")
		file(WRITE ${record} "${json}\n")
	endif()
endif()

# macro_value(VAR HEADER EXPRESSION): VAR is EXPRESSION as the compiler
# expands it after HEADER, with the strings it is made of joined.
function(macro_value var header expression)
	file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/notices-probe.h
		"#include <${header}>\nnotices_value ${expression}\n")
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -E -P -x c++
		${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/notices-probe.h
		OUTPUT_VARIABLE out RESULT_VARIABLE failed ERROR_QUIET)
	if(NOT failed AND out MATCHES "notices_value ([^\n]*)")
		string(REGEX REPLACE "[\" \t]" "" out "${CMAKE_MATCH_1}")
	else()
		set(out unknown)
	endif()
	set(${var} ${out} PARENT_SCOPE)
endfunction()

# GCC as it reports itself: 12.2.0 for Debian's g++, 12-win32 for its MinGW
# compiler.  A compiler that is not GCC uses the GCC installation whose
# libgcc it links, named by its folder.
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpfullversion
		OUTPUT_VARIABLE GCC_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
	get_filename_component(GCC_VERSION "${libgcc}" DIRECTORY)
	get_filename_component(GCC_VERSION "${GCC_VERSION}" NAME)
endif()
record_owner(STDCXX_PACKAGE "${json}" libstdc++)
record_owner(LIBGCC_PACKAGE "${json}" libgcc)
set(unowned "")
foreach(library IN LISTS libraries)
	record_owner(package "${json}" ${library})
	if(NOT package AND NOT (library STREQUAL glibc AND LIBC_DIR))
		string(JSON file ERROR_VARIABLE none GET "${json}" roles ${library})
		list(APPEND unowned "${file}")
	endif()
endforeach()
if(WIN32)
	record_owner(MINGW_PACKAGE "${json}" mingw-w64)
	macro_value(MINGW_VERSION _mingw.h __MINGW64_VERSION_STR)
	set(notices_in ${PROJECT_SOURCE_DIR}/packaging/NOTICES.windows.in)
else()
	macro_value(GLIBC_VERSION features.h __GLIBC__.__GLIBC_MINOR__)
	if(LIBC_DIR)
		# A C library of the builder's own is under its own licence, and
		# its source is the builder's to offer.
		set(LIBC_ORIGIN "This build is linked with the C library and start files in\n"
			"${LIBC_DIR}\n(LIBC_DIR), not with Debian's.  That library is "
			"its builder's own, under\nits own licence, and its source is "
			"its builder's to offer.  If it is the\nGNU C Library, the "
			"notice below applies to it.")
		set(LIBC_SOURCE "    and the source of the C library in ${LIBC_DIR},\n"
			"        which only this build's builder can offer.")
	else()
		record_owner(LIBC_PACKAGE "${json}" glibc)
		set(LIBC_ORIGIN "glibc ${GLIBC_VERSION}, from Debian's package ${LIBC_PACKAGE}.")
		set(LIBC_SOURCE "    glibc-source-${LIBC_PACKAGE_VERSION}.tar.gz\n"
			"        the complete source of the GNU C Library that the program was built\n"
			"        with: Debian's package glibc-source ${LIBC_PACKAGE_VERSION}, which holds the\n"
			"        upstream source and Debian's changes to it.")
	endif()
	string(JOIN "" LIBC_ORIGIN ${LIBC_ORIGIN})
	string(JOIN "" LIBC_SOURCE ${LIBC_SOURCE})
	set(notices_in ${PROJECT_SOURCE_DIR}/packaging/NOTICES.linux.in)
endif()

if(NOT Python3_FOUND)
	set(NOTICES_KNOWN OFF)
	set(NOTICES_WHY "configure found no Python 3, which asks Debian's "
		"package records which libraries the static program links, so "
		"NOTICES and the bill of materials, which name each library's "
		"package and version, are not written")
elseif(unowned)
	set(NOTICES_KNOWN OFF)
	list(JOIN unowned "\n  " unowned)
	set(NOTICES_WHY "no Debian package holds what the static program links "
		"from\n  ${unowned}\nso NOTICES and the bill of materials, which "
		"name each library's package and version, are not written")
else()
	set(NOTICES_KNOWN ON)
endif()
string(JOIN "" NOTICES_WHY ${NOTICES_WHY})
if(NOT NOTICES_KNOWN)
	message(WARNING "No notices: ${NOTICES_WHY}.  The program builds and "
		"runs as ever.")
	return()
endif()

# The notice of GCC's runtime libraries, which both programs carry.
configure_file(${PROJECT_SOURCE_DIR}/packaging/NOTICES.gcc.in
	${PROJECT_BINARY_DIR}/CMakeFiles/NOTICES.gcc @ONLY)
file(READ ${PROJECT_BINARY_DIR}/CMakeFiles/NOTICES.gcc GCC_NOTICE)
string(REGEX REPLACE "\n$" "" GCC_NOTICE "${GCC_NOTICE}")
configure_file(${notices_in} ${PROJECT_BINARY_DIR}/NOTICES @ONLY)
