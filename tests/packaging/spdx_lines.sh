#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file that git tracks carries the licence's SPDX line in its
# first comment (within its first three lines): C++, CMake, shell, Python,
# manual pages, the unit, the udev rule and the configuration.  Prints each
# file without one.  Data (fixtures, corpora, samples) and Markdown are not
# source.
#   spdx_lines.sh SOURCE_DIR
# Exit status 77 (skipped) outside a git checkout.
set -uo pipefail
cd "$1" || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 77; }

missing=0
while IFS= read -r file; do
    if ! head -n 3 -- "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
        echo "no SPDX line in the first comment: $file"
        missing=$((missing + 1))
    fi
done < <(git ls-files -- '*.cpp' '*.h' '*.cmake' '*CMakeLists.txt' '*.sh' '*.py' '*.1' '*.bash' \
    '*.service' '*.rules' '*.conf' '.ci/run' 'tests/guest/init' 'packaging/completion/_mirvale' \
    'packaging/import/mirvale-import' | grep -v -e '/corpus/' -e '/fixtures/')
[ "$missing" -eq 0 ] && echo "every source file has its SPDX line"
exit $((missing > 0))
