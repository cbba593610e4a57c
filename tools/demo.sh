#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds mirvale and the simulated camera, serves the sample pictures on a
# pseudo-terminal and lets mirvale download them into a fresh temporary
# folder, then lists what it downloaded.  Arguments go to mirvale (speed
# index, port number).  MIRVALE_BUILD_DIR picks another build folder.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${MIRVALE_BUILD_DIR:-build}"
cd "$source_dir"

bash tools/install-deps.sh build

cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target mirvale mirvale-simulated-camera -j "$(nproc)" >/dev/null
build_dir="$(cd "$build_dir" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/mirvale-demo.XXXXXX")"
echo "Downloading the sample pictures into $work"

# mirvale's trace holds raw frame dumps: it goes to a file, not the terminal.
# Its download record stays in the demo's folder.
status=0
(cd "$work" && "$build_dir/mirvale-simulated-camera" \
    --disk "$source_dir/tools/camera/samples/disk.txt" \
    --report camera-report.txt --events camera-events.txt --log camera-log.txt \
    -- env XDG_STATE_HOME="$work/state" "$build_dir/mirvale" "$@" > trace.log) || status=$?

echo "mirvale exited with status $status; its trace is in $work/trace.log"
if [ -s "$work/camera-report.txt" ]; then
    echo "The camera saw protocol violations:"
    cat "$work/camera-report.txt"
else
    echo "The camera saw no protocol violation."
fi
echo "Pictures downloaded:"
(cd "$work" && ls -l -- *.jpg 2>/dev/null) || echo "  none"
exit "$status"
