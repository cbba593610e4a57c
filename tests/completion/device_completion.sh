#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the completions offer after --device, in a private mount namespace
# whose /dev holds a chosen set of devices: the USB, ACM and built-in serial
# ports and the adapters by id, not the other terminals; the bash
# completion also for "--device=..." and a prefix; the zsh one also with no
# such device at all (its globs must not fail when nothing matches).
#   device_completion.sh BASH_COMPLETION ZSH_COMPLETION
# Exit status 77 (skipped) without bash-completion, zsh or a mount
# namespace (unshare needs root or user namespaces).
set -euo pipefail
bash_completion=$(realpath "$1") zsh_completion=$(realpath "$2")
bash_completion_library=${BASH_COMPLETION_LIBRARY:-/usr/share/bash-completion/bash_completion}
skip() {
    echo "skipped: $*"
    exit 77
}
[ -f "$bash_completion_library" ] || skip "$bash_completion_library is missing (apt-get install bash-completion)"
command -v zsh >/dev/null || skip "zsh is missing (apt-get install zsh)"
if [ "${1:-}" != --inside ] && [ -z "${MIRVALE_DEVICE_COMPLETION_INSIDE:-}" ]; then
    unshare -rm true 2>/dev/null || unshare -m true 2>/dev/null || skip "no mount namespace here"
    flags=-m
    [ "$(id -u)" -eq 0 ] || flags=-rm
    exec env MIRVALE_DEVICE_COMPLETION_INSIDE=1 unshare $flags --propagation private \
        bash "${BASH_SOURCE[0]}" "$@"
fi

# Inside: a /dev of our own, with the real /dev/null in it.
real_dev=$(mktemp -d)
mount --bind /dev "$real_dev"
mount -t tmpfs none /dev
touch /dev/null
mount --bind "$real_dev/null" /dev/null
make_devices() {
    rm -rf /dev/serial /dev/tty?*
    for device in "$@"; do
        mkdir -p "$(dirname "$device")"
        touch "$device"
    done
}

# The words typed, the last one being completed (LINE: the line as typed,
# when bash splits it into other words).
bash_offers() {
    bash -c '
        source "$1"; source "$2"; shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=${LINE:-${COMP_WORDS[*]}}
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _mirvale mirvale "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$bash_completion_library" "$bash_completion" "$@"
}

# _wanted and compadd as the completion system would run them, printing
# what would be offered; _files stands for any path.
zsh_offers() {
    zsh -c '
        _arguments() { :; }
        _wanted() { shift 3; "$@"; }
        compadd() { [[ $1 == -a ]] && print -rl -- ${(P)2}; }
        _files() { print -r -- "(any path)"; }
        source "$1" && _mirvale_devices | sort' zsh "$zsh_completion"
}

failures=0
expect() {
    local what=$1 expected=$2 got=$3
    if [ "$got" != "$expected" ]; then
        printf '%s:\n  expected: %s\n  got:      %s\n' "$what" "$(echo $expected)" "$(echo $got)"
        failures=$((failures + 1))
    fi
}

make_devices /dev/ttyUSB0 /dev/ttyUSB1 /dev/ttyACM0 /dev/ttyS0 /dev/tty5 /dev/ttyprintk \
    /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0
all=$(printf '%s\n' /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 /dev/ttyACM0 /dev/ttyS0 \
    /dev/ttyUSB0 /dev/ttyUSB1 | sort)
expect "bash: mirvale --device" "$all" "$(bash_offers mirvale --device '')"
expect "bash: mirvale --device /dev/ttyU" "$(printf '%s\n' /dev/ttyUSB0 /dev/ttyUSB1)" \
    "$(bash_offers mirvale --device /dev/ttyU)"
expect "bash: mirvale --skip-existing --device /dev/serial/" \
    /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 \
    "$(bash_offers mirvale --skip-existing --device /dev/serial/)"
# bash splits "--device=/dev/ttyA" into three words at the "=".
expect "bash: mirvale --device=/dev/ttyA" /dev/ttyACM0 \
    "$(LINE="mirvale --device=/dev/ttyA" bash_offers mirvale --device = /dev/ttyA)"
expect "zsh: the devices" "$all" "$(zsh_offers)"
make_devices
expect "zsh: no serial device" "(any path)" "$(zsh_offers)"

[ "$failures" -eq 0 ] && echo "device completion: as expected in bash and zsh"
exit $((failures > 0))
