#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs each fuzzer for SECONDS (default 60) from its committed corpus
# (tests/fuzz/corpus/<target>), growing a scratch corpus under the build
# folder.  Fails when a fuzzer finds a crash, a sanitizer report, a leak, a
# hang or a broken promise; the input that did it is left in
# BUILD_DIR/fuzz-artifacts/ (keep it in tests/fuzz/corpus/<target> as a
# regression case once the program is fixed).
#
#     tests/fuzz/run.sh [BUILD_DIR [SECONDS]]
#
# BUILD_DIR is a build with -DMIRVALE_FUZZ=ON (clang), default build-fuzz.
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(cd "${1:-$source_dir/build-fuzz}" && pwd)"
seconds="${2:-60}"
artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$artifacts"

status=0
for target in frame_reader listing_walk chunks whole_walk; do
    corpus="$build_dir/fuzz-corpus/$target"
    log="$build_dir/fuzz-$target.log"
    mkdir -p "$corpus"
    echo "fuzz_$target: ${seconds} s"
    if "$build_dir/fuzz_$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "$corpus" "$source_dir/tests/fuzz/corpus/$target" >"$log" 2>&1; then
        grep -E "^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" || true
    else
        status=1
        echo "fuzz_$target FAILED; the end of $log:"
        tail -n 60 "$log"
    fi
done
exit "$status"
