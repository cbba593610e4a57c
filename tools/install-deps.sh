#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, from Debian's packages, what the named parts of the project need
# and this machine lacks; prints nothing and changes nothing when all is
# there.  Without root it names the packages and the command, and fails.
#
#     tools/install-deps.sh GROUP...
#
#   build  cmake, g++ and make: mirvale, the simulated camera, the benchmark;
#          SQLite (the download record), OpenSSL's libcrypto (the digests)
#          and nlohmann's JSON (the report), whose static archives also
#          link the guest's static program
#   test   GoogleTest, and what the end-to-end tests start: strace (the
#          durability cases), tzdata (every run is in Pacific/Chatham),
#          setpriv and prlimit (the fault matrix); bash-completion and zsh
#          (the completion tests)
#   package  what packaging/check.sh builds and checks the packages with:
#          dpkg-dev (dpkg-shlibdeps, dpkg-buildflags), pkg-config, rpm,
#          lintian, man-db
#   ci     the rest of .ci/run: clang with its libFuzzer and sanitizer
#          runtimes, clang-format and clang-tidy
#   cross  the arm64 and armhf builds and their runs (tests/cross/run.sh):
#          Debian's cross compilers, qemu-user-static, readelf
set -euo pipefail

need=()
want_command() { command -v "$1" >/dev/null || need+=("$2"); }
want_file() { [ -e "$1" ] || need+=("$2"); }
want_package() { dpkg -s "$1" >/dev/null 2>&1 || need+=("$1"); }

for group in "$@"; do
    case "$group" in
    build)
        want_command cmake cmake
        want_command g++ g++
        want_command make make
        want_file /usr/include/sqlite3.h libsqlite3-dev
        want_file /usr/include/openssl/evp.h libssl-dev
        want_file /usr/include/nlohmann/json.hpp nlohmann-json3-dev
        ;;
    test)
        want_file /usr/include/gtest/gtest.h libgtest-dev
        want_file /usr/include/gmock/gmock.h libgmock-dev
        want_command strace strace
        want_file /usr/share/zoneinfo/Pacific/Chatham tzdata
        { command -v setpriv >/dev/null && command -v prlimit >/dev/null; } || need+=(util-linux)
        want_file /usr/share/bash-completion/bash_completion bash-completion
        want_command zsh zsh
        ;;
    package)
        want_command dpkg-shlibdeps dpkg-dev
        want_command pkg-config pkg-config
        want_command rpmbuild rpm
        want_command lintian lintian
        want_command man man-db
        ;;
    ci)
        want_command clang++ clang
        want_package libclang-rt-14-dev
        want_command clang-format clang-format
        want_command clang-tidy clang-tidy
        ;;
    cross)
        want_command aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
        want_command arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
        { command -v qemu-aarch64-static >/dev/null && command -v qemu-arm-static >/dev/null; } ||
            need+=(qemu-user-static)
        want_command readelf binutils
        ;;
    *)
        echo "install-deps: unknown group '$group' (build, test, ci, package, cross)" >&2
        exit 2
        ;;
    esac
done

[ ${#need[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing: ${need[*]}" >&2
    echo "install-deps: install them with: sudo apt-get install ${need[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
