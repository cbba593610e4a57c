#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No file of the program includes its includer: among the program's sources
# (link/, protocol/, driver/), a file pair (x.h with x.cpp) never reaches
# itself again through the "..." includes of its two files.  The build's
# libraries keep includes from going up from one folder to another; this
# keeps the files of one folder from including each other.  Prints each ring
# it finds.
#   include_cycles.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1

declare -A edges=() state=()
mapfile -t files < <(find link protocol driver -name '*.cpp' -o -name '*.h' | sort)
declare -A known=()
for file in "${files[@]}"; do known["${file%.*}"]=1; done
for file in "${files[@]}"; do
    pair="${file%.*}"
    while IFS= read -r included; do
        target="${included%.*}"
        [ "$target" != "$pair" ] && [ -n "${known[$target]:-}" ] && edges["$pair"]+=" $target"
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done

rings=0
path=()
visit() {
    local pair="$1" next
    state["$pair"]=open
    path+=("$pair")
    for next in ${edges[$pair]:-}; do
        if [ "${state[$next]:-}" = open ]; then
            local ring="" at
            for at in "${path[@]}"; do
                [ -n "$ring" ] || [ "$at" = "$next" ] && ring+="$at -> "
            done
            echo "include ring: $ring$next"
            rings=$((rings + 1))
        elif [ -z "${state[$next]:-}" ]; then
            visit "$next"
        fi
    done
    unset 'path[${#path[@]}-1]'
    state["$pair"]=done
}
for file in "${files[@]}"; do
    [ -z "${state[${file%.*}]:-}" ] && visit "${file%.*}"
done
[ "$rings" -eq 0 ] && echo "no file pair includes its includer (${#known[@]} pairs)"
exit $((rings > 0))
