# Cross-builds the program as a 32-bit Windows console program with
# Debian's MinGW-w64 (package g++-mingw-w64-i686), and runs it under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The win32 thread model needs no libwinpthread-1.dll.
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Wine runs the tests, unless the builder named an emulator, or none
# (-DCMAKE_CROSSCOMPILING_EMULATOR=, which leaves out the tests that run
# the program).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
	find_program(WINE wine)
	if(WINE)
		set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE})
	endif()
endif()
