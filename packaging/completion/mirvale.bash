# SPDX-License-Identifier: MIT
# bash completion for mirvale: its options, serial devices for --device.
# Options that take a value are those of the case below; the others are
# flags.  tests/completion/ checks that this file, --help and the manual
# page name the same options.

# The serial devices that a camera's cable is likely to be on.
_mirvale_devices() {
    local device
    for device in /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/serial/by-id/*; do
        [[ -e $device && $device == "$1"* ]] && printf '%s\n' "$device"
    done
}

_mirvale() {
    local cur prev words cword split
    _init_completion -s || return

    # An option that takes a folder completes with "_filedir -d", one that
    # takes a file with "_filedir".
    case $prev in
    --device)
        local IFS=$'\n'
        # shellcheck disable=SC2207 # one device a line
        COMPREPLY=($(_mirvale_devices "$cur"))
        # Any other path: a pseudo-terminal, a link of one's own.
        [[ ${#COMPREPLY[@]} -gt 0 ]] || _filedir
        return
        ;;
    --retries)
        # shellcheck disable=SC2207 # numbers have no blanks
        COMPREPLY=($(compgen -W '0 1 2 4 8 15 16' -- "$cur"))
        return
        ;;
    --output-dir)
        _filedir -d
        return
        ;;
    --record | --report)
        _filedir
        return
        ;;
    --subfolders)
        # shellcheck disable=SC2207 # patterns have no blanks
        COMPREPLY=($(compgen -W '%Y %Y/%m %Y/%m/%d %Y-%m-%d' -- "$cur"))
        return
        ;;
    --exec)
        # A command of one's own: nothing to offer.
        return
        ;;
    --pick | --since | --until)
        # Numbers of the camera's pictures, or dates: nothing known here
        # without asking the camera.
        return
        ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        # shellcheck disable=SC2207 # option names have no blanks
        COMPREPLY=($(compgen -W '-h --help --version --device --retries --output-dir --subfolders
            --record --exec --report --skip-existing --list --no-flow-control --no-shot-time
            --new-only --no-record --pick --since --until --thumbnails' -- "$cur"))
    fi
}
complete -F _mirvale mirvale
