#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mirvale on the small ARM boards: cross-builds it for arm64 and armhf with
# Debian's toolchains (cmake/toolchain-aarch64.cmake, toolchain-armhf.cmake)
# and runs end-to-end tests of the host build BUILD_DIR with each ARM mirvale
# under qemu-user in place of the host's (MIRVALE_E2E_MIRVALE), against the
# host's simulated camera on a pseudo-terminal.
#
#   tests/cross/run.sh [BUILD_DIR [LABEL]]
#
# BUILD_DIR (default: build) is a configured host build with its tests; the
# ARM builds go to BUILD_DIR/cross/arm64 and BUILD_DIR/cross/armhf.  LABEL is
# ctest's label expression (-L) for the tests to run: `e2e-cross` (default,
# the subset CI runs, named in tests/e2e/CMakeLists.txt) or `e2e` (the whole
# end-to-end suite).
# The builds take CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one a core), ctest
# runs CTEST_PARALLEL_LEVEL tests at once (default: three a core).
# Installs what is missing (tools/install-deps.sh build test cross: the cross
# compilers, qemu-user-static).
#
# Then it makes the .deb packages of each target (BUILD_DIR/cross/ARCH-package: Release, /usr, Debian's build
# flags for that architecture) and checks them with it (lintian).
# dpkg-shlibdeps works out their dependencies from the target's own C and C++
# libraries (libc6:ARCH, libstdc++6:ARCH, libgcc-s1:ARCH), which it installs
# with dpkg --add-architecture when missing; the cross compilers' copies
# belong to other packages.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build}")
label=${2:-e2e-cross}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(($(nproc) * 3))}

# Debian architecture, toolchain file, the machine readelf names.
targets=(
    "arm64 aarch64 AArch64"
    "armhf armhf ARM"
)

say() { echo "cross: $*" >&2; }

# The host's tests and simulated camera, up to date.
build_host() {
    [ -f "$build_dir/CMakeCache.txt" ] || cmake -S "$source_dir" -B "$build_dir" >/dev/null
    cmake --build "$build_dir" >/dev/null
}

# The whole program and its tools for one target; the tests stay on the host.
cross_build() {
    local arch=$1 toolchain=$2 machine=$3 dir=$build_dir/cross/$1
    cmake -S "$source_dir" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-$toolchain.cmake" \
        -DMIRVALE_TESTS=OFF >/dev/null
    cmake --build "$dir" >/dev/null
    # The suite must run this build's code, not the host's.
    if ! readelf -h "$dir/mirvale" | grep -q "Machine: *$machine"; then
        say "$arch: $dir/mirvale is not an $machine program"
        return 1
    fi
    "$dir/mirvale-emulated" --version >/dev/null
}

# The --exec hooks are left out under the emulator: the emulated program's
# /bin/sh child (a host binary) never comes back to it there, and the run
# waits out its time, or the child ends by signal 11 (seen under qemu-user
# 7.2 for both targets).  Every case that runs a hook is named here.
not_emulated='Importer\.(ExecRuns|FailingHook|StoppedRunRecordsWhatItSavedAndEndsTheReport|HookThatDidNotRunThroughIsRunByTheNextRun)|Losses\..*/HookFailed|LocalPathsWithControlCharacters\..*/AHookThatFails'

# Prints ctest's summary line and its time for one target.
run_suite() {
    local arch=$1 dir=$build_dir/cross/$1 log=$build_dir/cross/$1-$label.log start status=0
    start=$(date +%s)
    MIRVALE_E2E_MIRVALE=$dir/mirvale-emulated ctest --test-dir "$build_dir" -L "$label" -E "$not_emulated" \
        --output-on-failure >"$log" 2>&1 || status=$?
    echo "cross: $arch, label $label: $(grep -E 'tests passed' "$log" || echo 'no summary') in $(($(date +%s) - start)) s"
    if [ "$status" -ne 0 ]; then
        grep -E '\*\*\*|Failed|Timeout' "$log" | grep -E '^ *[0-9]+/[0-9]+ Test' || true
        say "$arch: the whole log is $log"
    fi
    return "$status"
}

# The target's libraries as Debian's packages of that architecture: what
# mirvale links (SQLite, libcrypto) and, for dpkg-shlibdeps, the C and C++
# runtimes.
install_foreign_libraries() {
    local arch=$1 need=() package
    for package in libc6 libstdc++6 libgcc-s1 libsqlite3-dev libssl-dev; do
        dpkg -s "$package:$arch" >/dev/null 2>&1 || need+=("$package:$arch")
    done
    [ ${#need[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        say "missing: ${need[*]}; as root: dpkg --add-architecture $arch && apt-get update && apt-get install ${need[*]}"
        return 1
    fi
    say "installing ${need[*]}"
    dpkg --add-architecture "$arch"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
}

# The .deb packages of one target, checked by packaging/check.sh.
make_packages() {
    local arch=$1 toolchain=$2 dir=$build_dir/cross/$1-package start
    start=$(date +%s)
    bash "$source_dir/tools/install-deps.sh" package
    install_foreign_libraries "$arch"
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(DEB_HOST_ARCH=$arch dpkg-buildflags --get CXXFLAGS) $(DEB_HOST_ARCH=$arch dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(DEB_HOST_ARCH=$arch dpkg-buildflags --get LDFLAGS)" \
        cmake -S "$source_dir" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-$toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DMIRVALE_TESTS=OFF >/dev/null
    cmake --build "$dir" >/dev/null
    rm -f "$dir"/*.deb
    (cd "$dir" && cpack -G DEB >/dev/null)
    bash "$source_dir/packaging/check.sh" "$dir" "$dir"/*.deb >"$dir/check.log" 2>&1 || {
        cat "$dir/check.log"
        return 1
    }
    echo "cross: $arch packages in $(($(date +%s) - start)) s: $(cd "$dir" && echo *.deb), $(tail -n 1 "$dir/check.log")"
}

bash "$source_dir/tools/install-deps.sh" build test cross
build_host
status=0
for target in "${targets[@]}"; do
    # shellcheck disable=SC2086
    set -- $target
    start=$(date +%s)
    install_foreign_libraries "$1" || status=1
    cross_build "$@"
    echo "cross: $1 built in $(($(date +%s) - start)) s"
    run_suite "$1" || status=1
    make_packages "$1" "$2" || status=1
done
exit "$status"
