#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the project's sources against .clang-format (clang-format
# --dry-run -Werror) and .clang-tidy (clang-tidy with the build's
# compile_commands.json).  Changes nothing; prints what it finds, a count per
# check, and exits 1 when anything was found.
#
#     tools/check-style.sh [BUILD_DIR]      (default: build)
#
# BUILD_DIR must be configured (cmake -S . -B BUILD_DIR), which writes
# compile_commands.json.  CLANG_FORMAT and CLANG_TIDY pick other binaries.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build="${1:-build}"
clang_format="${CLANG_FORMAT:-clang-format}"
clang_tidy="${CLANG_TIDY:-clang-tidy}"
for tool in "$clang_format" "$clang_tidy"; do
    command -v "$tool" >/dev/null || { echo "check-style: $tool is not installed" >&2; exit 2; }
done
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-style: no $build/compile_commands.json; configure first: cmake -S . -B $build" >&2
    exit 2
fi

# The project's own C++ sources: what git tracks, or everything outside the
# build folders when this is not a git checkout.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t sources < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi

status=0

echo "== clang-format"
format_log="$(mktemp)"
trap 'rm -rf "$format_log" "${tidy_logs:-}"' EXIT
"$clang_format" --dry-run -Werror "${sources[@]}" 2>"$format_log"
format_files=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' "$format_log" | cut -d: -f1 | sort -u | wc -l)
format_places=$(grep -cE '^[^:]+:[0-9]+:[0-9]+: error' "$format_log")
if [ "$format_places" -gt 0 ]; then
    grep -oE '^[^:]+:[0-9]+:[0-9]+: error' "$format_log" | cut -d: -f1 | sort | uniq -c | sort -rn
    echo "clang-format: $format_places places in $format_files of ${#sources[@]} files differ from .clang-format"
    status=1
else
    echo "clang-format: all ${#sources[@]} files as .clang-format has them"
fi

echo "== clang-tidy"
# Only translation units the build knows; headers are checked through them.
units=()
for file in "${sources[@]}"; do
    [[ "$file" == *.cpp ]] || continue
    if grep -qF "$(pwd)/$file\"" "$build/compile_commands.json"; then
        units+=("$file")
    else
        echo "clang-tidy: $file is not in $build/compile_commands.json, not checked"
    fi
done
# One log per clang-tidy run, so that parallel runs do not mix their lines.
tidy_logs="$(mktemp -d)"
export clang_tidy build tidy_logs
printf '%s\n' "${units[@]}" |
    xargs -P "$(nproc)" -n 4 sh -c '"$clang_tidy" -p "$build" --quiet "$@" >"$(mktemp "$tidy_logs/XXXXXX")" 2>/dev/null' sh
# A diagnostic seen through several translation units counts once.
diagnostics=$(cat "$tidy_logs"/* | grep -E '^/[^:]+:[0-9]+:[0-9]+: (warning|error):' | sort -u)
if [ -n "$diagnostics" ]; then
    printf '%s\n' "$diagnostics"
    echo "-- by check:"
    printf '%s\n' "$diagnostics" | grep -oE '\[[a-z0-9.,-]+\]$' | sort | uniq -c | sort -rn
    count=$(printf '%s\n' "$diagnostics" | wc -l)
    files=$(printf '%s\n' "$diagnostics" | cut -d: -f1 | sort -u | wc -l)
    echo "clang-tidy: $count diagnostics in $files files (${#units[@]} translation units checked)"
    status=1
else
    echo "clang-tidy: nothing found in ${#units[@]} translation units"
fi
exit "$status"
