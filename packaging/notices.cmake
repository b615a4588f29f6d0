# Writes NOTICES, the notices of the libraries that the static program
# carries, from packaging/NOTICES.linux.in or NOTICES.windows.in, which
# both take in NOTICES.gcc.in, the notice of GCC's runtime, with the
# versions of those that this build links: what the compiler reports of
# itself, and the Debian package, with its version, that holds each
# library it links.  The same packages, for the bill of materials, go to
# packages.json.  Included by the root CMakeLists.txt for a static build.
#
# Where no Debian package records a library (a system without dpkg, or a
# compiler of one's own), neither file is written and NOTICES_KNOWN is
# off: a release stops, and the tests of the notices and the release are
# skipped, saying why.

set(packages_json "{}")
# The distribution, as os-release names it (debian-12), which each
# package's record names.
cmake_host_system_information(RESULT distro_id QUERY DISTRIB_ID)
cmake_host_system_information(RESULT distro_release QUERY DISTRIB_VERSION_ID)
set(distro ${distro_id}-${distro_release})

# piece(VAR FILE COMPONENT): VAR_PACKAGE is the Debian package, with its
# version, that holds FILE as the compiler finds it, e.g. "libc6-dev
# 2.36-9"; VAR_VERSION is that version alone.  FILE is libgcc for the
# compiler's own libgcc.a, and may be a path.  "NAME VERSION" is added to
# linked.  packages.json records, under COMPONENT, the
# file, its package, version and architecture, the package's source
# package and its version, and the distribution, as os-release names it
# (debian-12).  A FILE that no package holds is added to unowned.
function(piece var file component)
	if(IS_ABSOLUTE "${file}")
		set(path ${file})
	elseif(file STREQUAL "libgcc")
		set(ask -print-libgcc-file-name)
	else()
		set(ask -print-file-name=${file})
	endif()
	if(ask)
		execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${LIBC_FLAGS} ${ask}
			OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
	endif()
	file(REAL_PATH "${path}" path)
	string(JSON json SET "${packages_json}" ${component} "{}")
	string(JSON json SET "${json}" ${component} file "\"${path}\"")
	execute_process(COMMAND dpkg-query -S ${path}
		OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
	if(NOT failed AND owner MATCHES "^([^ ,]+): ")
		set(package ${CMAKE_MATCH_1})
		execute_process(COMMAND dpkg-query -W
			"-f=\${Version}\t\${Architecture}\t\${source:Package}\t\${source:Version}"
			${package}
			OUTPUT_VARIABLE fields RESULT_VARIABLE failed ERROR_QUIET)
		string(REPLACE "\t" ";" fields "${fields}")
		list(GET fields 0 version)
	endif()
	if(failed OR NOT version)
		set(unowned ${unowned} ${path} PARENT_SCOPE)
		return()
	endif()
	string(REGEX REPLACE ":.*" "" name ${package})
	list(GET fields 1 arch)
	list(GET fields 2 source)
	list(GET fields 3 source_version)
	foreach(key IN ITEMS name version arch source source_version distro)
		string(JSON json SET "${json}" ${component} ${key} "\"${${key}}\"")
	endforeach()
	set(packages_json "${json}" PARENT_SCOPE)
	set(linked ${linked} "${name} ${version}" PARENT_SCOPE)
	set(${var}_PACKAGE "${name} ${version}" PARENT_SCOPE)
	set(${var}_VERSION "${version}" PARENT_SCOPE)
endfunction()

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
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
		OUTPUT_VARIABLE libgcc_path OUTPUT_STRIP_TRAILING_WHITESPACE)
	get_filename_component(GCC_VERSION ${libgcc_path} DIRECTORY)
	get_filename_component(GCC_VERSION ${GCC_VERSION} NAME)
endif()
piece(STDCXX libstdc++.a libstdc++)
piece(LIBGCC libgcc libgcc)
# The compiler, which NEWS names with the libraries; one of the builder's
# own, which no package holds, plays no part in the notices.
set(libraries_unowned ${unowned})
piece(COMPILER ${CMAKE_CXX_COMPILER} compiler)
set(unowned ${libraries_unowned})
if(WIN32)
	piece(MINGW libmingwex.a mingw-w64)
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
		string(JSON packages_json SET "${packages_json}" glibc
			"{\"file\": \"${LIBC_DIR}/libc.a\", \"builder\": true}")
	else()
		piece(LIBC libc.a glibc)
		set(LIBC_ORIGIN "glibc ${GLIBC_VERSION}, from Debian's package ${LIBC_PACKAGE}.")
		set(LIBC_SOURCE "    glibc-source-${LIBC_VERSION}.tar.gz\n"
			"        the complete source of the GNU C Library that the program was built\n"
			"        with: Debian's package glibc-source ${LIBC_VERSION}, which holds the\n"
			"        upstream source and Debian's changes to it.")
	endif()
	string(JOIN "" LIBC_ORIGIN ${LIBC_ORIGIN})
	string(JOIN "" LIBC_SOURCE ${LIBC_SOURCE})
	set(notices_in ${PROJECT_SOURCE_DIR}/packaging/NOTICES.linux.in)
endif()

file(REMOVE ${PROJECT_BINARY_DIR}/NOTICES ${PROJECT_BINARY_DIR}/packages.json)
if(unowned)
	set(NOTICES_KNOWN OFF)
	list(JOIN unowned "\n  " unowned)
	set(NOTICES_WHY "no Debian package holds what the static program links "
		"from\n  ${unowned}\nso NOTICES and the bill of materials, which "
		"name each library's package and version, are not written")
	string(JOIN "" NOTICES_WHY ${NOTICES_WHY})
	if(RELEASE_DIR)
		message(FATAL_ERROR "No release: ${NOTICES_WHY}.  A release is "
			"built with Debian's packages of its compiler and libraries.")
	endif()
	message(WARNING "No notices: ${NOTICES_WHY}, and their tests are "
		"skipped.  The program builds and runs as ever.")
else()
	if(RELEASE_DIR)
		release_links_what_news_says("${linked}")
	endif()
	set(NOTICES_KNOWN ON)
	# The notice of GCC's runtime libraries, which both programs carry.
	configure_file(${PROJECT_SOURCE_DIR}/packaging/NOTICES.gcc.in
		${PROJECT_BINARY_DIR}/CMakeFiles/NOTICES.gcc @ONLY)
	file(READ ${PROJECT_BINARY_DIR}/CMakeFiles/NOTICES.gcc GCC_NOTICE)
	string(REGEX REPLACE "\n$" "" GCC_NOTICE "${GCC_NOTICE}")
	configure_file(${notices_in} ${PROJECT_BINARY_DIR}/NOTICES @ONLY)
	file(WRITE ${PROJECT_BINARY_DIR}/packages.json "${packages_json}\n")
endif()
