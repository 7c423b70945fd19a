# Cross build for 64-bit Arm Linux on a Debian machine:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DONDREL_DSP_ONLY=ON -DONDREL_GTEST_SOURCE_DIR=/usr/src/googletest
#
# g++-aarch64-linux-gnu by default; -DONDREL_AARCH64_CLANG=clang++-19 builds with clang for the
# same target instead (it links against the same cross libraries). Programs run under
# qemu-aarch64 with the cross libraries as the root (qemu-user), which ctest uses too.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ONDREL_AARCH64_SYSROOT /usr/aarch64-linux-gnu)

if(ONDREL_AARCH64_CLANG)
    string(REPLACE "clang++" "clang" ondrel_aarch64_cc "${ONDREL_AARCH64_CLANG}")
    set(CMAKE_C_COMPILER ${ondrel_aarch64_cc})
    set(CMAKE_CXX_COMPILER ${ONDREL_AARCH64_CLANG})
    set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
    set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
else()
    set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
    set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
endif()
# The binutils of the target, for the symbol and instruction checks of the tests.
set(CMAKE_NM aarch64-linux-gnu-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP aarch64-linux-gnu-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH ${ONDREL_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${ONDREL_AARCH64_SYSROOT})

# Seen again by every try_compile of the configure step.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ONDREL_AARCH64_CLANG)
