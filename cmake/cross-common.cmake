# SPDX-License-Identifier: MIT
# What the two ARM toolchain files share; MIRVALE_CROSS_TRIPLET names the
# target as Debian's cross packages do.
set(CMAKE_CXX_COMPILER ${MIRVALE_CROSS_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${MIRVALE_CROSS_TRIPLET}-gcc)
# The target's C library and headers, as Debian's cross packages install them.
set(MIRVALE_CROSS_ROOT /usr/${MIRVALE_CROSS_TRIPLET})
# The target's own libraries are Debian's packages of its architecture
# (libsqlite3-dev:arm64 and the like), in the multiarch folders under /usr;
# nlohmann's JSON, headers only, is the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${MIRVALE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${MIRVALE_CROSS_ROOT} /)
# Programs (the build's tools) come from this machine, libraries and headers
# from the target only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (which FindOpenSSL asks first) must name the target's
# libraries, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MIRVALE_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
