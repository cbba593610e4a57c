# SPDX-License-Identifier: MIT
# Cross-build for 32-bit ARM with hardware floating point (armhf) with
# Debian's g++-arm-linux-gnueabihf:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DMIRVALE_TESTS=OFF
# The programs run on this machine under qemu-user (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MIRVALE_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
# GCC notes where its armhf parameter passing differs from GCC 6 and older;
# every part of the build comes from the one compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L ${MIRVALE_CROSS_ROOT})
# The architecture of the packages that CPack makes of this build.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
set(CPACK_RPM_PACKAGE_ARCHITECTURE armv7hl)
