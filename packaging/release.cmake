# The release, whose rules are all in packaging/release.py: this file hands
# it the build's facts and makes its targets.
#   - configure asks it once (release.py plan) what the release of this
#     build will be, or why the build makes none, and says its answer in
#     one line: that answer alone makes RELEASE_PLANNED, which decides the
#     target release and the release tests;
#   - a static program carries NOTICES, which release.py notices writes
#     from the link map once the program is linked;
#   - the target release writes the downloads (release.py make), and the
#     target release-source the source archives alone (release.py source).
# The root CMakeLists.txt includes this once the program is defined.
set(RELEASE_DIR "" CACHE PATH
	"Where a release build puts its downloads, each release in a folder of its own; empty for a build that is no release")
option(RELEASE_SOURCE "A release build also makes the source archives, after the program's" OFF)
set(RELEASE_SIGNING_KEY "" CACHE STRING
	"The OpenPGP key, by id or fingerprint in the GnuPG keyring, that signs every download of a release; empty for none")
set(LINUX_BUILD "" CACHE PATH
	"The build tree of the Linux program whose C library the source archives hold; empty for this one")

set(release ${CMAKE_CURRENT_LIST_DIR}/release.py)
set(RELEASE_PLANNED OFF)
if(NOT Python3_FOUND)
	set(no_python "No release: this build found no Python 3, which writes a "
		"release's notices and archives.  Install it (apt-get install "
		"python3) and configure again.")
	string(JOIN "" no_python ${no_python})
	if(LINK_STATIC)
		message(FATAL_ERROR "LINK_STATIC is on, and this build found no "
			"Python 3, which writes the notices that a static program "
			"carries.  Install it (apt-get install python3) and configure "
			"again, or set LINK_STATIC off.")
	elseif(RELEASE_DIR)
		message(FATAL_ERROR "${no_python}")
	endif()
	message(STATUS "${no_python}")
	foreach(target release release-source)
		add_custom_target(${target}
			COMMAND ${CMAKE_COMMAND} -E echo "${no_python}"
			COMMAND ${CMAKE_COMMAND} -E false
			VERBATIM)
	endforeach()
	return()
endif()

# The facts, as release.py's head names them: JSON, each string escaped.
set(facts "")
function(fact key value)
	string(REPLACE "\\" "\\\\" value "${value}")
	string(REPLACE "\"" "\\\"" value "${value}")
	string(REPLACE "\n" "\\n" value "${value}")
	string(REPLACE "\t" "\\t" value "${value}")
	set(facts "${facts}${separator}\n \"${key}\": \"${value}\"" PARENT_SCOPE)
	set(separator "," PARENT_SCOPE)
endfunction()
function(flag key value)
	if(value)
		set(facts "${facts},\n \"${key}\": true" PARENT_SCOPE)
	else()
		set(facts "${facts},\n \"${key}\": false" PARENT_SCOPE)
	endif()
endfunction()
string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
set(cxx_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
if(CMAKE_CXX_COMPILER_TARGET)
	string(APPEND cxx_flags " --target=${CMAKE_CXX_COMPILER_TARGET}")
endif()
if(CMAKE_SYSROOT)
	string(APPEND cxx_flags " --sysroot=${CMAKE_SYSROOT}")
endif()
if(WIN32)
	set(bindir .)
	set(docdir .)
else()
	set(bindir ${CMAKE_INSTALL_BINDIR})
	set(docdir ${CMAKE_INSTALL_DOCDIR})
endif()
set(separator "")
fact(project "${PROJECT_NAME}")
fact(version "${PROJECT_VERSION}")
fact(description "${PROJECT_DESCRIPTION}")
fact(source_dir "${PROJECT_SOURCE_DIR}")
fact(build_dir "${PROJECT_BINARY_DIR}")
fact(cmake "${CMAKE_COMMAND}")
fact(system "${CMAKE_SYSTEM_NAME}")
fact(processor "${CMAKE_SYSTEM_PROCESSOR}")
fact(cxx "${CMAKE_CXX_COMPILER}")
fact(cxx_id "${CMAKE_CXX_COMPILER_ID}")
fact(cxx_flags "${cxx_flags}")
fact(linker "${CMAKE_LINKER}")
fact(strip "${CMAKE_STRIP}")
fact(rc "${CMAKE_RC_COMPILER}")
fact(libc_dir "${LIBC_DIR}")
fact(program "$<TARGET_FILE:litera>")
fact(link_map "${PROJECT_BINARY_DIR}/litera.map")
fact(bindir "${bindir}")
fact(docdir "${docdir}")
fact(notices "${PROJECT_BINARY_DIR}/NOTICES")
fact(record "${PROJECT_BINARY_DIR}/record.json")
fact(release_dir "${RELEASE_DIR}")
fact(signing_key "${RELEASE_SIGNING_KEY}")
fact(linux_build "${LINUX_BUILD}")
flag(link_static "${LINK_STATIC}")
flag(release_source "${RELEASE_SOURCE}")
set(facts "{${facts},\n \"pointer_size\": ${CMAKE_SIZEOF_VOID_P}\n}\n")
set(facts_file ${PROJECT_BINARY_DIR}/release-facts.json)
file(GENERATE OUTPUT ${facts_file} CONTENT "${facts}")

# Configure's one question, before the facts file is written: the program
# is not named yet, and the plan needs it not.
string(GENEX_STRIP "${facts}" facts_now)
execute_process(COMMAND ${Python3_EXECUTABLE} ${release} plan "${facts_now}"
	OUTPUT_VARIABLE plan OUTPUT_STRIP_TRAILING_WHITESPACE
	ERROR_VARIABLE error RESULT_VARIABLE refused)
if(refused EQUAL 0)
	set(RELEASE_PLANNED ON)
	message(STATUS "${plan}")
elseif(refused EQUAL 1 AND RELEASE_DIR)
	message(FATAL_ERROR "${plan}")
elseif(refused EQUAL 1)
	message(STATUS "${plan}")
else()
	message(FATAL_ERROR "release.py plan failed:\n${plan}${error}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
	${PROJECT_SOURCE_DIR}/NEWS)

if(LINK_STATIC)
	# NOTICES, from what the program was linked with.
	add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/NOTICES
		COMMAND ${Python3_EXECUTABLE} ${release} notices ${facts_file}
		DEPENDS litera ${facts_file} ${release}
			${CMAKE_CURRENT_LIST_DIR}/components.py
			${CMAKE_CURRENT_LIST_DIR}/NOTICES.linux.in
			${CMAKE_CURRENT_LIST_DIR}/NOTICES.windows.in
			${CMAKE_CURRENT_LIST_DIR}/NOTICES.gcc.in
		COMMENT "Writing NOTICES, from the link map"
		VERBATIM)
	add_custom_target(notices ALL DEPENDS ${PROJECT_BINARY_DIR}/NOTICES)
endif()
add_custom_target(release
	COMMAND ${Python3_EXECUTABLE} ${release} make ${facts_file}
	VERBATIM)
add_custom_target(release-source
	COMMAND ${Python3_EXECUTABLE} ${release} source ${facts_file}
	VERBATIM)
# The release installs what the build makes: the program, NOTICES, and the
# Windows texts.
add_dependencies(release litera)
foreach(target notices windows-texts)
	if(TARGET ${target})
		add_dependencies(release ${target})
	endif()
endforeach()
