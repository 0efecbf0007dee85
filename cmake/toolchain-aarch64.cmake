# Cross-builds for arm64 (Debian's aarch64-linux-gnu compiler) against a sysroot of Debian's
# arm64 packages, as tools/cross-arm64.sh sets it up. Give the sysroot as -DQUILLNEST_SYSROOT=
# or in the environment variable of that name. Programs built here run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT QUILLNEST_SYSROOT)
    set(QUILLNEST_SYSROOT "$ENV{QUILLNEST_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${QUILLNEST_SYSROOT}/usr/lib/aarch64-linux-gnu")
    message(FATAL_ERROR "QUILLNEST_SYSROOT does not name an arm64 sysroot: '${QUILLNEST_SYSROOT}'")
endif()
# try_compile() projects read this file again and need the same sysroot.
set(ENV{QUILLNEST_SYSROOT} "${QUILLNEST_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLNEST_SYSROOT)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${QUILLNEST_SYSROOT}")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../tools/cross/run-arm64.sh;${QUILLNEST_SYSROOT}")

# Libraries, headers and CMake packages come from the sysroot; programs (moc, pkg-config)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH "${QUILLNEST_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
