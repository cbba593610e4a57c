#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The options of mirvale as four places name them: --help, the manual
# page's OPTIONS section, the bash completion and the zsh completion.  Each
# gives a set of "NAME flag" or "NAME value" lines (an option that takes a
# value, such as --device PATH); the four sets must be equal.  Every
# difference is printed, then the test fails.
#   options_agree.sh MIRVALE MAN_PAGE BASH_COMPLETION ZSH_COMPLETION
# Exit status 77 (skipped) when bash-completion is not installed.
set -euo pipefail
mirvale=$1 man_page=$2 bash_completion=$3 zsh_completion=$4
bash_completion_library=${BASH_COMPLETION_LIBRARY:-/usr/share/bash-completion/bash_completion}
if [ ! -f "$bash_completion_library" ]; then
    echo "skipped: $bash_completion_library is missing (apt-get install bash-completion)"
    exit 77
fi

# "  -h, --help    text" and "      --device PATH   text" in the Options
# section of the help text; lines that go on with the text start with blanks
# only.
from_help() {
    # The whole text first: awk stops reading at the end of the options, and
    # a help text longer than one buffer would meet a closed pipe.
    local help
    help=$("$mirvale" --help)
    printf '%s\n' "$help" | awk '
        /^Options:/ { in_options = 1; next }
        in_options && /^$/ { exit }
        in_options && /^ +-/ {
            sub(/^ +/, "")
            while (match($0, /^-[-a-z0-9]+/)) {
                name = substr($0, 1, RLENGTH)
                $0 = substr($0, RLENGTH + 1)
                kind = ($0 ~ /^[ =][A-Z]/) ? "value" : "flag"
                print name, kind
                if (!sub(/^, /, "")) break
            }
        }'
}

# The tag line after each .TP of the OPTIONS section: ".BR \-h , \-\-help",
# ".BI \-\-device " path"".  A word after an option that is not an option
# is its value.
from_man() {
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$man_page" | awk '
        tag { tag = 0
              gsub(/\\f[BIRP]/, ""); gsub(/\\-/, "-"); gsub(/"/, " "); gsub(/,/, " ")
              n = split($0, word, " ")
              for (i = 2; i <= n; i++) {
                  if (word[i] !~ /^-/) continue
                  kind = (i < n && word[i + 1] !~ /^-/) ? "value" : "flag"
                  print word[i], kind
              }
              next }
        /^\.TP/ { tag = 1 }'
}

# What the bash completion does: the options it offers for "-", and for
# each, whether it offers options again after it (a flag) or not (a value).
from_bash() {
    bash -c '
        source "$1"
        source "$2"
        complete_words() {
            COMP_WORDS=("$@")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="${COMP_WORDS[*]}"
            COMP_POINT=${#COMP_LINE}
            COMPREPLY=()
            _mirvale mirvale "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        }
        complete_words mirvale -
        options=("${COMPREPLY[@]}")
        for option in "${options[@]}"; do
            complete_words mirvale "$option" --
            kind=value
            for offered in "${COMPREPLY[@]}"; do
                [[ $offered == --* ]] && kind=flag
            done
            echo "$option $kind"
        done' bash "$bash_completion_library" "$bash_completion"
}

# The option entries of _arguments, such as '--device=[text]:message:action',
# with {-h,--help} for two names of one option and a leading * for one that
# may be repeated; an entry with ":" after its description takes a value.
from_zsh() {
    sed -n "s/^ *\(.*\)\\\\$/\1/p; s/^ *\('.*'\)$/\1/p" "$zsh_completion" | awk '
        /^\x27[0-9]+:/ { next }
        /\[/ {
            entry = $0
            gsub(/\x27/, "", entry)
            sub(/^\([^)]*\)/, "", entry)
            names = entry; sub(/\[.*/, "", names)
            rest = entry; sub(/^[^[]*\[[^]]*\]/, "", rest)
            kind = (rest ~ /^:/) ? "value" : "flag"
            gsub(/[{}=*]/, "", names); gsub(/,/, " ", names)
            n = split(names, name, " ")
            for (i = 1; i <= n; i++) if (name[i] ~ /^-/) print name[i], kind
        }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
from_help | sort -u >"$work/help"
from_man | sort -u >"$work/man"
from_bash | sort -u >"$work/bash"
from_zsh | sort -u >"$work/zsh"

status=0
if [ ! -s "$work/help" ]; then
    echo "--help: no options found"
    status=1
fi
for place in man bash zsh; do
    if ! diff_lines=$(diff "$work/help" "$work/$place"); then
        echo "--help and $place differ (< only in --help, > only in $place):"
        echo "$diff_lines" | grep '^[<>]'
        status=1
    fi
done
[ "$status" -ne 0 ] || echo "the four agree on $(wc -l <"$work/help") options: $(tr '\n' ' ' <"$work/help")"
exit "$status"
