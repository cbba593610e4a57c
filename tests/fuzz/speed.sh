#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the memory-port fuzzers' speed: each runs alone (one process) for
# SECONDS (default 20) from the committed corpus, into a scratch corpus, and
# its inputs run and inputs a second are printed.  The downloads land under
# TMPDIR (default /tmp): give TMPDIR=/dev/shm to see what the disk costs.
#
#     tests/fuzz/speed.sh [BUILD_DIR [SECONDS [TARGET...]]]
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(cd "${1:-$source_dir/build-fuzz}" && pwd)"
seconds="${2:-20}"
shift $(($# < 2 ? $# : 2)) || true
targets=("${@:-listing_walk chunks whole_walk}")
read -r -a targets <<<"${targets[*]}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
echo "TMPDIR=${TMPDIR:-/tmp} $(basename "$build_dir"), ${seconds} s each"
for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    log="$scratch/$target.log"
    "$build_dir/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -seed=1 \
        "$scratch/$target" "$source_dir/tests/fuzz/corpus/$target" >"$log" 2>&1
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "fuzz_$target: $units inputs, $rate inputs/s"
done
