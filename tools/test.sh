#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the build and the tests need (tools/install-deps.sh), then
# builds and runs the whole test suite in BUILD_DIR (default build).  The
# end-to-end tests mostly wait on the protocol's pauses: three tests a core.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build="${1:-build}"
bash tools/install-deps.sh build test
jobs=$(nproc)
cmake -S . -B "$build" && cmake --build "$build" -j "$jobs" &&
    ctest --test-dir "$build" -j "$((jobs * 3))" --output-on-failure
