#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The import unit's helper (packaging/import/mirvale-import), built with a
# stand-in for mirvale that prints who ran it, where and with what.  A
# configuration that lacks the user or the folder, names root or no such
# user, or gives a relative folder is refused before anything runs; a good
# one runs the program as that user, with the user's HOME, in that folder,
# with --device /dev/NAME --skip-existing and the configured options.
#   import_helper.sh HELPER
# HELPER runs the stand-in, which prints "uid U gid G home HOME in FOLDER:
# ARGS".  Exit status 77 (skipped) unless run as root (the helper changes
# user) with a user "nobody".
set -uo pipefail
helper=$1
[ "$(id -u)" -eq 0 ] || { echo "skipped: the helper changes user, which needs root"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "skipped: no user nobody"; exit 77; }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
chown nobody "$folder"
failures=0

# Each case: the settings, and the start of the one line the helper says.
while IFS='|' read -r user dir options expected; do
    said=$(env -i PATH="$PATH" ${user:+MIRVALE_IMPORT_USER="$user"} ${dir:+MIRVALE_IMPORT_FOLDER="${dir/FOLDER/$folder}"} \
        "$helper" ttyUSB0 2>&1)
    status=$?
    if [ "$status" -ne 1 ] || [[ $said != "mirvale-import: $expected"* ]]; then
        echo "user '$user' folder '$dir': status $status, said '$said'; expected status 1 and '$expected'"
        failures=$((failures + 1))
    fi
done <<'CASES'
|FOLDER||MIRVALE_IMPORT_USER is not set
nobody|||MIRVALE_IMPORT_FOLDER is not set
root|FOLDER||MIRVALE_IMPORT_USER must not be root
no-such-user-here|FOLDER||no such user
nobody|relative/folder||MIRVALE_IMPORT_FOLDER must be an absolute path
CASES

got=$(env -i PATH="$PATH" HOME=/root MIRVALE_IMPORT_USER=nobody MIRVALE_IMPORT_FOLDER="$folder" \
    MIRVALE_IMPORT_OPTIONS="--no-flow-control --list" "$helper" ttyUSB0 2>&1)
home=$(getent passwd nobody | cut -d: -f6)
expected="uid $(id -u nobody) gid $(id -g nobody) home $home in $folder: --device /dev/ttyUSB0 --skip-existing --no-flow-control --list"
if [ "$got" != "$expected" ]; then
    printf 'a good configuration:\n  expected: %s\n  got:      %s\n' "$expected" "$got"
    failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "import helper: refuses the five bad configurations, runs the good one as nobody"
exit $((failures > 0))
