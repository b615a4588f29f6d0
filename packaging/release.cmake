# The release, packaging/release.py, whose rules are all in rules.py beside it.  This hands it
# the build's facts, and asks it at configure what the release of this build will be: its
# answer alone makes RELEASE_PLANNED, which runs the release tests, or else RELEASE_LEFT_OUT,
# why they skip.  It makes the release's targets.
set(RELEASE_DIR "" CACHE PATH "Where a release build puts its downloads; empty for no release")
option(RELEASE_SOURCE "A release build also makes the source archives" OFF)
set(RELEASE_SIGNING_KEY "" CACHE STRING "The OpenPGP key that signs the downloads; empty for none")
set(RELEASE_PLANNED OFF)
# The release's Python runs isolated: no user site, PYTHONPATH or PYTHONSTARTUP of the builder's
# reaches it, nor anything that they would import.
set(release ${Python3_EXECUTABLE} -I ${CMAKE_CURRENT_LIST_DIR}/release.py)
if(NOT Python3_FOUND)
	set(why "this build found no Python 3, which writes a release's notices and archives: "
		"install it (apt-get install python3) and configure again.")
	string(JOIN "" why ${why})
	if(LINK_STATIC)
		message(FATAL_ERROR "LINK_STATIC is on, and ${why}")
	elseif(RELEASE_DIR)
		message(FATAL_ERROR "No release: ${why}")
	endif()
	set(RELEASE_LEFT_OUT "The release tests are left out: ${why}")
	message(STATUS "${RELEASE_LEFT_OUT}")
	foreach(target release release-source built-with)
		add_custom_target(${target} COMMAND ${CMAKE_COMMAND} -E echo "No release: ${why}"
			COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
	endforeach()
	return()
endif()

# The facts, as Facts in facts.py names them: each "KEY=VARIABLE" a string, and each
# "KEY?VARIABLE" true or false as if() takes the variable, so that nothing else decides what
# CMake counts as true.
string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_EXE_LINKER_FLAGS}")
set(program "$<TARGET_FILE:litera>")
set(objects "$<TARGET_OBJECTS:litera>")
set(facts "")
foreach(pair project=PROJECT_NAME version=PROJECT_VERSION description=PROJECT_DESCRIPTION
		source_dir=PROJECT_SOURCE_DIR build_dir=PROJECT_BINARY_DIR cmake=CMAKE_COMMAND
		generator=CMAKE_GENERATOR make_program=CMAKE_MAKE_PROGRAM
		system=CMAKE_SYSTEM_NAME cxx=CMAKE_CXX_COMPILER cxx_flags=flags strip=CMAKE_STRIP
		static_missing=STATIC_MISSING libc_dir=LIBC_DIR program=program objects=objects
		dist=RELEASE_DIR signing_key=RELEASE_SIGNING_KEY link_static?LINK_STATIC
		release_build?RELEASE_DIR release_source?RELEASE_SOURCE)
	string(REGEX MATCH "^([a-z_]+)([=?])(.*)$" pair ${pair})
	set(key ${CMAKE_MATCH_1})
	set(variable ${CMAKE_MATCH_3})
	if(CMAKE_MATCH_2 STREQUAL "=")
		string(REPLACE "\\" "\\\\" value "${${variable}}")
		string(REPLACE "\"" "\\\"" value "${value}")
		set(value "\"${value}\"")
	elseif(${variable})
		set(value true)
	else()
		set(value false)
	endif()
	string(APPEND facts ",\n \"${key}\": ${value}")
endforeach()
string(SUBSTRING "${facts}" 1 -1 facts)
set(facts_file ${PROJECT_BINARY_DIR}/release-facts.json)
file(GENERATE OUTPUT ${facts_file} CONTENT "{${facts}\n}\n")

# Configure's one question, before the facts file is written: the plan needs nothing that the
# build makes.
string(GENEX_STRIP "{${facts}}" facts_now)
execute_process(COMMAND ${release} plan "${facts_now}"
	OUTPUT_VARIABLE plan OUTPUT_STRIP_TRAILING_WHITESPACE
	ERROR_VARIABLE error RESULT_VARIABLE refused)
if(refused EQUAL 0)
	set(RELEASE_PLANNED ON)
elseif(NOT refused EQUAL 1 OR error)
	message(FATAL_ERROR "release.py plan failed:\n${plan}${error}")
elseif(RELEASE_DIR)
	message(FATAL_ERROR "${plan}")
else()
	set(RELEASE_LEFT_OUT "${plan}")
endif()
message(STATUS "${plan}")

if(LINK_STATIC)
	# Every build asks again, as the link map, the package records or the commit may have
	# changed since, and NOTICES is written only where its text does.
	add_custom_target(notices ALL COMMAND ${release} notices ${facts_file}
		BYPRODUCTS ${PROJECT_BINARY_DIR}/NOTICES VERBATIM)
	add_dependencies(notices litera)
endif()
# The release installs what the build makes: the program, NOTICES and the Windows texts.  The
# source archives go with the Linux program, whose C library's source they hold.  built-with
# prints the lines of NEWS that name the packages that the program's download is made from,
# and writes nothing.
set(targets release:make built-with:built-with)
if(NOT WIN32)
	list(APPEND targets release-source:source)
endif()
foreach(target IN LISTS targets)
	string(REPLACE ":" ";" target ${target})
	list(GET target 1 command)
	list(GET target 0 target)
	add_custom_target(${target}
		COMMAND ${release} ${command} ${facts_file} VERBATIM)
	add_dependencies(${target} litera)
	foreach(made notices windows-texts)
		if(TARGET ${made})
			add_dependencies(${target} ${made})
		endif()
	endforeach()
endforeach()
