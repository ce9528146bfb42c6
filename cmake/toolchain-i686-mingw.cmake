# Cross-compiling the Windows build on Debian with mingw-w64: a 32-bit (i686)
# executable, since the platform's script control exists for 32-bit processes
# only. The -posix compilers carry std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BRENVIK_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${BRENVIK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRENVIK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BRENVIK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BRENVIK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and probes run under Wine.
find_program(BRENVIK_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BRENVIK_WINE})

# Everything linked in statically, so the executables import system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# -O2 rather than -O3: GCC 12 reports false -Wrestrict overlaps in libstdc++'s
# string code at -O3 for this target. Release executables are stripped.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags of the Windows build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags of the Windows build")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
