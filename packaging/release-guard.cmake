# What the steps of a release check before they write a download:
# configure (release.cmake), the program's release (make-release.cmake) and
# the source release (release-source.cmake).

# Why a build without Python makes no release, as configure and the
# release targets say it.
set(RELEASE_NO_PYTHON "No release: this build found no Python 3, which "
	"writes a release's archives.  Install it (apt-get install python3) and "
	"configure again.")
string(JOIN "" RELEASE_NO_PYTHON ${RELEASE_NO_PYTHON})

# release_lock(DIR): waits, at most ten minutes, until no other release
# step writes to DIR, and keeps it to itself until the process ends, or
# until the file that calls it is done with GUARD FILE.
function(release_lock dir)
	cmake_parse_arguments(PARSE_ARGV 1 arg "" GUARD "")
	if(NOT arg_GUARD)
		set(arg_GUARD PROCESS)
	endif()
	file(MAKE_DIRECTORY ${dir})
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

# release_committed(SOURCE_DIR PYTHON): stops unless every file of the last
# commit of the git checkout SOURCE_DIR is on disk as that commit holds it,
# byte for byte, so that what a release ships is the commit that its source
# archive holds; in a tree unpacked from the source archive, as its COMMIT
# records (tree.py --check).  Untracked and ignored files do not count.
function(release_committed source python)
	release_run(${python} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tree.py
		--check ${source})
endfunction()

# release_run(COMMAND...): runs COMMAND, one of the scripts in packaging/,
# and stops with what it says, without its name, if it fails: the one
# message of the refusal.
function(release_run)
	execute_process(COMMAND ${ARGV} RESULT_VARIABLE failed ERROR_VARIABLE why)
	if(failed)
		string(STRIP "${why}" why)
		string(REGEX REPLACE "^[a-z-]+\\.py: " "" why "${why}")
		message(FATAL_ERROR "${why}")
	elseif(why)
		string(STRIP "${why}" why)
		message(STATUS "${why}")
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
	execute_process(COMMAND ${python} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/publish.py
			--sign ${key} ${probe}/signed ${probe}/probe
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

# release_record_checks(): stops a release, once configure has written the
# build record, unless the record is whole: a static program whose every
# library and tool is a Debian package's; the C library's source, with
# RELEASE_SOURCE, of the C library's version; and, for the published
# version, the packages that the newest entry of NEWS names.
function(release_record_checks)
	if(NOT LINK_STATIC)
		message(FATAL_ERROR "No release: this build links the runtimes "
			"dynamically (LINK_STATIC is off); a release is static.")
	elseif(NOT NOTICES_KNOWN)
		message(FATAL_ERROR "No release: ${NOTICES_WHY}.  A release is "
			"built with Debian's packages of its compiler and libraries.")
	endif()
	set(record ${PROJECT_BINARY_DIR}/record.json)
	file(READ ${record} json)
	execute_process(COMMAND ${Python3_EXECUTABLE}
			${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian.py unowned ${record}
		OUTPUT_VARIABLE unowned OUTPUT_STRIP_TRAILING_WHITESPACE)
	if(unowned)
		string(REPLACE "\n" "\n  " unowned "${unowned}")
		message(FATAL_ERROR "No release: no Debian package holds\n  "
			"${unowned}\nwhose bytes would reach the downloads, so that "
			"their bill could not name them.  A release is built with "
			"Debian's packages: its compiler, binutils and Python "
			"(Python3_EXECUTABLE=/usr/bin/python3, as the release presets "
			"set).")
	endif()
	if(NOT WIN32 AND NOT RELEASE_SOURCE)
		message(FATAL_ERROR "No release: the Linux program's download owes "
			"the source of the C library that it carries, which "
			"RELEASE_SOURCE makes beside it: set it on, as the release-linux "
			"preset does.")
	endif()
	if(RELEASE_SOURCE)
		release_source_check("${json}")
	endif()
	if(RELEASE_PUBLISHED)
		release_as_news_says(${record})
	endif()
endfunction()

# record_owner(VAR RECORD ROLE): VAR is "NAME VERSION" of the package that
# holds what the build record RECORD, JSON, names ROLE, and VAR_VERSION
# its version; both empty for none.
function(record_owner var json role)
	string(JSON file ERROR_VARIABLE none GET "${json}" roles ${role})
	if(NOT none)
		string(JSON package ERROR_VARIABLE none GET "${json}" files ${file})
	endif()
	if(NOT none AND package)
		string(JSON version ERROR_VARIABLE none GET "${json}" packages
			${package} version)
		string(REGEX REPLACE ":.*" "" name ${package})
	endif()
	if(none OR NOT package OR NOT version)
		set(${var} "" PARENT_SCOPE)
		set(${var}_VERSION "" PARENT_SCOPE)
	else()
		set(${var} "${name} ${version}" PARENT_SCOPE)
		set(${var}_VERSION "${version}" PARENT_SCOPE)
	endif()
endfunction()

# release_source_check(RECORD): stops unless the build record RECORD, JSON,
# names the C library's source, Debian's glibc-source, at the version of
# the C library that the program links, which is Debian's.
function(release_source_check json)
	string(JSON libc_dir ERROR_VARIABLE none GET "${json}" libc_dir)
	string(JSON libc ERROR_VARIABLE none GET "${json}" roles glibc)
	if(libc_dir)
		message(FATAL_ERROR "No source release: the Linux program is linked "
			"with the C library in LIBC_DIR, ${libc_dir}, whose source is "
			"its builder's to offer; a source release holds Debian's.")
	endif()
	record_owner(libc6 "${json}" glibc)
	record_owner(source "${json}" glibc-source)
	set(glibc ${libc6_VERSION})
	set(glibc-source ${source_VERSION})
	if(NOT glibc)
		message(FATAL_ERROR "No source release: the version of the C library "
			"that the Linux program links is unknown: no Debian package "
			"holds ${libc}.")
	elseif(NOT glibc-source STREQUAL glibc)
		if(glibc-source)
			set(have "glibc-source ${glibc-source} is installed")
		else()
			set(have "glibc-source is not installed")
		endif()
		message(FATAL_ERROR "No source release: the Linux program links the "
			"GNU C Library of libc6-dev ${glibc}, but ${have}.  Install both "
			"at one version (apt-get install libc6-dev glibc-source takes "
			"both to the newest), then configure and build again.")
	endif()
endfunction()

# release_as_news_says(RECORD): stops unless the newest entry of NEWS
# names, for this build's download (its lines "    Linux-x86_64: NAME
# VERSION", or "    win32: ...", as the download's name ends), exactly the
# Debian packages of the build record, the file RECORD: a version once
# published never gets other bytes, such as those of a C library that
# Debian has fixed since.  The message gives the lines that would name
# this build's.
function(release_as_news_says record)
	string(REPLACE "${PROJECT_NAME}-${RELEASE_VERSION}-" "" download
		${RELEASE_NAME})
	execute_process(COMMAND ${Python3_EXECUTABLE}
			${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian.py packages ${record}
		OUTPUT_VARIABLE built OUTPUT_STRIP_TRAILING_WHITESPACE)
	string(REPLACE "\n" ";" built "${built}")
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
	list(REMOVE_DUPLICATES built)
	list(SORT built)
	list(SORT named)
	if(NOT named STREQUAL built)
		# CMake indents each line of a message by two spaces more: the
		# lines come out as NEWS has them.
		list(JOIN built "\n  ${download}: " lines)
		message(FATAL_ERROR "No release: the newest entry of NEWS does not "
			"name the Debian packages that this build of the ${download} "
			"download of ${PROJECT_VERSION} is made with.  Cutting "
			"${PROJECT_VERSION}, give its entry these lines under "
			"\"Built with\", in place of the ${download} ones:\n"
			"  ${download}: ${lines}\n"
			"Once published, a version never gets other bytes: after Debian "
			"has updated these packages, make the next version, with these "
			"lines in its entry.")
	endif()
endfunction()

# release_source_archives(FAILED SOURCE DIST NAME RECORD GLIBC_DIR PYTHON
# KEY): writes in DIST, with archive.py, both source archives or neither:
# NAME.tar.gz, the commit of SOURCE, and glibc-source-VERSION.tar.gz,
# GLIBC_DIR as the C library's version that RECORD, JSON, names; each with
# its checksum and, with KEY, its signature.  FAILED is what archive.py
# said if it failed, else empty.
function(release_source_archives failed source dist name json glibc_dir python key)
	record_owner(libc6 "${json}" glibc)
	set(glibc glibc-source-${libc6_VERSION})
	if(key)
		set(sign --sign ${key})
	endif()
	execute_process(COMMAND ${python}
			${CMAKE_CURRENT_FUNCTION_LIST_DIR}/archive.py --sha256 ${sign}
			--commit ${source} ${dist}/${name}.tar.gz ${name}
			${dist}/${glibc}.tar.gz ${glibc} ${glibc_dir}
		RESULT_VARIABLE status ERROR_VARIABLE why)
	string(STRIP "${why}" why)
	if(status)
		string(REGEX REPLACE "^archive\\.py: " "" why "${why}")
		set(${failed} "No source release: ${why}" PARENT_SCOPE)
	else()
		if(why)
			message(STATUS "${why}")
		endif()
		set(${failed} "" PARENT_SCOPE)
	endif()
endfunction()
