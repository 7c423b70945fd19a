# Cross build for 64-bit Windows on a Debian machine, with the MinGW-w64 compiler of its POSIX
# thread model (g++-mingw-w64-x86-64-posix: std::thread and std::mutex need it):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
#         -DONDREL_DSP_ONLY=ON -DONDREL_GTEST_SOURCE_DIR=/usr/src/googletest
#
# Only the framework-free part builds this way (ONDREL_DSP_ONLY). Programs are linked statically
# (the compiler's runtime, libstdc++ and winpthread inside each .exe), so they run under wine64
# without a path to the cross compiler's DLLs; ctest runs them under wine64 too, which wants a
# WINEPREFIX of its own (scripts/windows-check.sh sets one up).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDREL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONDREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONDREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ONDREL_MINGW_PREFIX}-windres)
# The binutils of the target, for the symbol and instruction checks of the tests.
set(CMAKE_NM ${ONDREL_MINGW_PREFIX}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${ONDREL_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ONDREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 keeps its loader out of PATH.
find_program(ONDREL_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ONDREL_WINE64 NAMES wine64)
if(ONDREL_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ONDREL_WINE64})
endif()
