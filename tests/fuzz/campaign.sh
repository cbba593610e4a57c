#!/usr/bin/env bash
# A fuzzing campaign: the memory-port fuzzers side by side, each with FORKS
# worker processes for SECONDS, from the committed corpus.  The binaries are
# copied first, so the build folder can be rebuilt while the campaign runs.
# Each target logs to BUILD_DIR/campaign/<target>.log (its last "#N" lines
# give the inputs run and the coverage), grows BUILD_DIR/campaign/<target>/,
# and leaves what it finds in BUILD_DIR/campaign/artifacts/.
#
#     tests/fuzz/campaign.sh [BUILD_DIR [SECONDS [FORKS [TARGET...]]]]
#
# Defaults: build-fuzz, 1800 s, 4 forks, listing_walk chunks whole_walk.
# Afterwards, add to the committed corpus the fewest of the campaign's
# inputs that reach all it reached beyond the corpus (libFuzzer's -merge=1):
#
#     tests/fuzz/campaign.sh merge [BUILD_DIR [TARGET...]]
set -euo pipefail
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
merge=false
if [ "${1:-}" = merge ]; then
    merge=true
    shift
fi
build_dir="$(cd "${1:-$source_dir/build-fuzz}" && pwd)"
campaign="$build_dir/campaign"

if $merge; then
    shift || true
    targets=("${@:-listing_walk chunks whole_walk}")
    read -r -a targets <<<"${targets[*]}"
    for target in "${targets[@]}"; do
        committed="$source_dir/tests/fuzz/corpus/$target"
        merged="$campaign/merged-$target"
        rm -rf "$merged"
        cp -r "$committed" "$merged"
        # Of the campaign's inputs, only those that reach what the committed
        # corpus does not; libFuzzer names them by their SHA-1.
        "$campaign/bin/fuzz_$target" -merge=1 "$merged" "$campaign/$target" >"$campaign/merge-$target.log" 2>&1
        added=0
        for input in "$merged"/*; do
            name="$(basename "$input")"
            [ -e "$committed/$name" ] && continue
            cp "$input" "$committed/campaign-$name"
            added=$((added + 1))
        done
        echo "fuzz_$target: $added campaign inputs added, $(ls "$committed" | wc -l) in the corpus"
    done
    exit 0
fi

seconds="${2:-1800}"
forks="${3:-4}"
shift $(($# < 3 ? $# : 3)) || true
targets=("${@:-listing_walk chunks whole_walk}")
read -r -a targets <<<"${targets[*]}"
mkdir -p "$campaign/bin" "$campaign/artifacts"
for target in "${targets[@]}"; do
    cp "$build_dir/fuzz_$target" "$campaign/bin/"
    mkdir -p "$campaign/$target"
    echo "fuzz_$target: $seconds s on $forks workers, log $campaign/$target.log"
    setsid nohup "$campaign/bin/fuzz_$target" -fork="$forks" -ignore_crashes=1 -max_total_time="$seconds" \
        -timeout=30 -print_final_stats=1 -artifact_prefix="$campaign/artifacts/$target-" \
        "$campaign/$target" "$source_dir/tests/fuzz/corpus/$target" >"$campaign/$target.log" 2>&1 </dev/null &
done
