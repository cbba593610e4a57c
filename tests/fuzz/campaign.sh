#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A fuzzing campaign: the memory-port fuzzers one after another, each with
# FORKS worker processes (default: one a core) for SECONDS, from the
# committed corpus.  It runs in the background; the binaries are copied
# first, so the build folder can be rebuilt meanwhile.  Each target logs to
# BUILD_DIR/campaign/<target>.log (its last "#N" lines give the inputs run
# and the coverage), grows BUILD_DIR/campaign/<target>/, and leaves what it
# finds in BUILD_DIR/campaign/artifacts/; BUILD_DIR/campaign/done appears
# when the last target has ended.
#
#     tests/fuzz/campaign.sh [BUILD_DIR [SECONDS [FORKS [TARGET...]]]]
#
# Defaults: build-fuzz, 1800 s, $(nproc) forks, listing_walk chunks whole_walk.
# Afterwards, minimise the committed corpus with what the campaign grew:
#
#     tests/fuzz/campaign.sh minimise [BUILD_DIR [TARGET...]]
#
# The seeds (seed-*, tests/fuzz/make_seeds.py) and the regression inputs
# (regression-*) stay as they are; every other input of the committed corpus
# is replaced by the fewest inputs, of the committed corpus and the
# campaign's, that reach everything they reach beyond the seeds and the
# regression inputs (libFuzzer's -merge=1 into a folder that holds only
# those).
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
minimise=false
if [ "${1:-}" = minimise ]; then
    minimise=true
    shift
fi
build_dir="$(cd "${1:-$source_dir/build-fuzz}" && pwd)"
campaign="$build_dir/campaign"

if $minimise; then
    shift || true
    targets=("${@:-listing_walk chunks whole_walk}")
    read -r -a targets <<<"${targets[*]}"
    for target in "${targets[@]}"; do
        committed="$source_dir/tests/fuzz/corpus/$target"
        merged="$campaign/minimised-$target"
        earlier="$campaign/earlier-$target"
        rm -rf "$merged" "$earlier"
        mkdir -p "$merged" "$earlier"
        before=$(ls "$committed" | wc -l)
        for input in "$committed"/*; do
            case "$(basename "$input")" in
            seed-* | regression-*) cp "$input" "$merged/" ;;
            *) cp "$input" "$earlier/" ;;
            esac
        done
        kept=$(ls "$merged" | wc -l)
        "$campaign/bin/fuzz_$target" -merge=1 "$merged" "$earlier" "$campaign/$target" \
            >"$campaign/minimise-$target.log" 2>&1
        find "$committed" -maxdepth 1 -type f ! -name 'seed-*' ! -name 'regression-*' -delete
        added=0
        for input in "$merged"/*; do
            name="$(basename "$input")"
            [ -e "$committed/$name" ] && continue
            cp "$input" "$committed/campaign-$name"
            added=$((added + 1))
        done
        echo "fuzz_$target: $before inputs before; $kept seeds and regression inputs kept, $added others" \
            "($(du -sh "$committed" | cut -f1))"
    done
    exit 0
fi

seconds="${2:-1800}"
forks="${3:-$(nproc)}"
shift $(($# < 3 ? $# : 3)) || true
targets=("${@:-listing_walk chunks whole_walk}")
read -r -a targets <<<"${targets[*]}"
mkdir -p "$campaign/bin" "$campaign/artifacts"
rm -f "$campaign/done"
for target in "${targets[@]}"; do
    cp "$build_dir/fuzz_$target" "$campaign/bin/"
    mkdir -p "$campaign/$target"
    echo "fuzz_$target: $seconds s on $forks workers, log $campaign/$target.log"
done
run_one() {
    "$campaign/bin/fuzz_$1" -fork="$forks" -ignore_crashes=1 -max_total_time="$seconds" \
        -timeout=30 -print_final_stats=1 -artifact_prefix="$campaign/artifacts/$1-" \
        "$campaign/$1" "$source_dir/tests/fuzz/corpus/$1" >"$campaign/$1.log" 2>&1 </dev/null
}
export -f run_one
export campaign forks seconds source_dir
setsid nohup bash -c 'for target; do run_one "$target" || true; done; date >"$campaign/done"' \
    campaign "${targets[@]}" >/dev/null 2>&1 </dev/null &
