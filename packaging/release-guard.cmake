# What the steps of a release do before they write a download: configure,
# cpack (through project-config.cmake) and the source release.

# Why a build without Python makes no release, as configure, cpack and the
# source release say it.
set(RELEASE_NO_PYTHON "No release: this build found no Python 3, which "
	"writes a release's archives.  Install it (apt-get install python3) and "
	"configure again.")
string(JOIN "" RELEASE_NO_PYTHON ${RELEASE_NO_PYTHON})

# release_lock(DIR): waits, at most ten minutes, until no other release
# step writes to DIR, and keeps it to itself until the process ends, or
# until the file that calls it is done with GUARD FILE.  The processes
# that it starts, such as the configure that cpack runs before it stages
# the files, are told that they hold it already (LITERA_RELEASE_LOCK), and
# do not wait for themselves.
function(release_lock dir)
	cmake_parse_arguments(PARSE_ARGV 1 arg "" GUARD "")
	if(NOT arg_GUARD)
		set(arg_GUARD PROCESS)
	endif()
	file(MAKE_DIRECTORY ${dir})
	file(REAL_PATH ${dir} dir)
	if("$ENV{LITERA_RELEASE_LOCK}" STREQUAL dir)
		return()
	endif()
	set(lock ${dir}/.lock)
	file(LOCK ${lock} GUARD ${arg_GUARD} TIMEOUT 0 RESULT_VARIABLE busy)
	if(busy)
		message(STATUS "Another release is writing to ${dir}; waiting for it to end")
		file(LOCK ${lock} GUARD ${arg_GUARD} TIMEOUT 600 RESULT_VARIABLE busy)
		if(busy)
			message(FATAL_ERROR "No release: another release has been writing "
				"to ${dir} for ten minutes (${busy}).  Let it end, or stop it, "
				"and make the release again.")
		endif()
	endif()
	if(arg_GUARD STREQUAL PROCESS)
		set(ENV{LITERA_RELEASE_LOCK} ${dir})
	endif()
endfunction()

# release_remove(DIR DOWNLOAD...): removes from DIR each DOWNLOAD, a name
# or a wildcard, with its checksum and its signature, which go first: cut
# short at any point, it never leaves a checksum or a signature without
# its file.
function(release_remove dir)
	foreach(download IN LISTS ARGN)
		foreach(suffix .asc .sha256 "")
			file(GLOB found ${dir}/${download}${suffix})
			if(found)
				file(REMOVE ${found})
			endif()
		endforeach()
	endforeach()
endfunction()

# cpack_refuses(WHY...): the build's cpack stops, saying WHY, its pieces
# joined.
function(cpack_refuses)
	string(JOIN "" why ${ARGV})
	file(WRITE ${PROJECT_BINARY_DIR}/CPackConfig.cmake
		"message(FATAL_ERROR \"${why}\")\n")
endfunction()

# release_committed(SOURCE_DIR PYTHON): stops unless every file of the last
# commit of the git checkout SOURCE_DIR is on disk as that commit holds it,
# byte for byte, so that what a release ships is the commit that its source
# archive holds; in a tree unpacked from the source archive, as its COMMIT
# records.  archive.py compares the bytes itself, which no index flag
# (assume-unchanged, skip-worktree) or conversion can hide a change from.
# Untracked and ignored files do not count.
function(release_committed source python)
	execute_process(COMMAND ${python} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/archive.py
			--check ${source}
		RESULT_VARIABLE failed ERROR_VARIABLE why)
	if(failed)
		string(STRIP "${why}" why)
		string(REGEX REPLACE "^archive.py: " "" why "${why}")
		message(FATAL_ERROR "${why}")
	endif()
endfunction()

# release_signing_key(KEY PYTHON): stops unless the OpenPGP key KEY, a key
# id or fingerprint in the GnuPG keyring that GNUPGHOME names, signs in
# batch mode, without asking for a passphrase, as archive.py signs the
# downloads; says in one line that the downloads are unsigned when KEY is
# empty.
function(release_signing_key key python)
	if(NOT key)
		message(STATUS "This release's downloads are unsigned: "
			"RELEASE_SIGNING_KEY is empty.")
		return()
	endif()
	set(probe ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/signing-probe)
	file(REMOVE_RECURSE ${probe})
	file(WRITE ${probe}/probe "litera\n")
	file(MAKE_DIRECTORY ${probe}/signed)
	execute_process(COMMAND ${python} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/archive.py
			--sign ${key} --publish ${probe}/signed ${probe}/probe
		RESULT_VARIABLE failed ERROR_VARIABLE why)
	file(REMOVE_RECURSE ${probe})
	if(failed)
		string(STRIP "${why}" why)
		message(FATAL_ERROR "No release: RELEASE_SIGNING_KEY is ${key}, which "
			"cannot sign here:\n${why}\n"
			"Name a key of the GnuPG keyring (GNUPGHOME) that is not expired "
			"and signs without asking for a passphrase (one that gpg-agent "
			"holds), or empty RELEASE_SIGNING_KEY for an unsigned release.")
	endif()
	string(REGEX MATCH "with the key ([0-9A-F]+)" found "${why}")
	message(STATUS "This release's downloads are signed by ${key}, the key "
		"${CMAKE_MATCH_1}: publish its fingerprint in the release's entry "
		"in NEWS.")
endfunction()

# release_links_what_news_says(PACKAGES): stops unless the newest entry of
# NEWS names, for this build's download (its lines "    Linux-x86_64: NAME
# VERSION", or "    win32: ...", as the download's name ends), exactly the
# Debian packages PACKAGES, each "NAME VERSION", that the build links and
# is compiled with: a version once released never gets other bytes, such
# as those of a C library that Debian has fixed since.
function(release_links_what_news_says packages)
	string(REPLACE "${PROJECT_NAME}-${PROJECT_VERSION}-" "" download
		${RELEASE_NAME})
	file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS lines)
	set(entries 0)
	set(named "")
	foreach(line IN LISTS lines)
		if(line MATCHES "^\\* Noteworthy changes in release ")
			math(EXPR entries "${entries} + 1")
		elseif(entries EQUAL 1 AND line MATCHES "^    ${download}: ([^ ]+ [^ ]+)$")
			list(APPEND named "${CMAKE_MATCH_1}")
		endif()
	endforeach()
	list(REMOVE_DUPLICATES packages)
	list(SORT packages)
	list(SORT named)
	if(NOT named STREQUAL packages)
		list(JOIN named "\n  " named)
		list(JOIN packages "\n  " packages)
		message(FATAL_ERROR "No release: the newest entry of NEWS says that "
			"the ${download} download of ${PROJECT_VERSION} is built with\n  "
			"${named}\nand this build is built with\n  ${packages}\n"
			"A version once released never gets other bytes: write a new "
			"release's entry in NEWS, naming these packages, and set its "
			"version in CMakeLists.txt.")
	endif()
endfunction()
