#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs inside the guest (busybox sh): every case of /share/cases on its line,
# with the results in /share/results/<case>/ for the host to judge:
#   device, status, elapsed (hundredths of a second from the start to the
#   end), after-event (hundredths from the signal or the unplugging to the
#   end), trace (standard output), stderr, stty.before/stty.after (stty -g),
#   latency.before/latency.during/latency.after (the adapter's latency
#   timer before the run, once the greeting is in, after the run; "none" for
#   a port without one, "gone" after the adapter went away), folder/ (every
#   file the run left, hidden ones too), calls (strace -c's summary, for a
#   case of kind calls).  A case of kind exact-rerun starts
#   in a folder with the pictures of /share/prefill, as a first run left them.
share=/share
results=$share/results
export TZ="$(cat $share/tz)"
# The download record of the guest's runs, in the guest's own memory.
export XDG_STATE_HOME=/tmp/mirvale-state
cp $share/mirvale /bin/mirvale

now() { awk '{ printf "%d\n", $1 * 100 }' /proc/uptime; }

# usbN: the ttyUSB device of the adapter on the xhci controller's port N.
usb_tty() {
    for tty in /sys/bus/usb-serial/devices/ttyUSB*; do
        case "$(readlink -f "$tty")" in
        */1-"$1":1.0/*) basename "$tty"; return 0 ;;
        esac
    done
    return 1
}

device_of() {
    case "$1" in
    uart) echo /dev/ttyS1 ;;
    uart*) echo "/dev/ttyS${1#uart}" ;;
    usb*) tty=$(usb_tty "${1#usb}") && echo "/dev/$tty" ;;
    esac
}

latency_of() {
    if [ ! -e "$1" ]; then
        echo gone
    elif [ -r "/sys/bus/usb-serial/devices/${1#/dev/}/latency_timer" ]; then
        cat "/sys/bus/usb-serial/devices/${1#/dev/}/latency_timer"
    else
        echo none
    fi
}

stty_of() { stty -F "$1" -g 2>/dev/null || echo gone; }

# wait_until PID COMMAND...: waits (at most 60 s) until COMMAND succeeds;
# false when the run PID ended first.  Used for a run that has begun writing
# a picture, or whose trace shows the greeting.
wait_until() {
    waited=$1
    shift
    tries=0
    while [ $tries -lt 1200 ]; do
        "$@" && return 0
        kill -0 "$waited" 2>/dev/null || return 1
        usleep 50000
        tries=$((tries + 1))
    done
    return 1
}
part_written() { ls .mirvale-*.part >/dev/null 2>&1; }
greeted() { grep -q 'Read BSerial' "$1" 2>/dev/null; }
wait_for_part() { wait_until "$1" part_written; }
wait_for_greeting() { wait_until "$1" greeted "$2"; }

run_case() {
    name=$1 line=$2 kind=$3 arguments=$4
    out=$results/$name
    work=/tmp/work/$name
    mkdir -p "$out" "$work"
    cd "$work" || return
    [ "$kind" = exact-rerun ] && cp -a "$share/prefill/." "$work/"
    device=$(device_of "$line")
    if [ -z "$device" ] || [ ! -e "$device" ]; then
        echo "no device for $line" > "$out/device"
        return
    fi
    echo "$device" > "$out/device"
    [ "$kind" = cts-low-crtscts ] && stty -F "$device" crtscts
    # QEMU's adapter starts at 0 ms; real ones mostly at 16 ms, which the
    # low-latency request lowers to 1 ms for the run.
    timer=/sys/bus/usb-serial/devices/${device#/dev/}/latency_timer
    [ -w "$timer" ] && echo 16 > "$timer"
    stty_of "$device" > "$out/stty.before"
    latency_of "$device" > "$out/latency.before"
    start=$(now)
    mark=
    # shellcheck disable=SC2086 # the arguments are split on purpose
    if [ "$kind" = calls ]; then
        # strace gives the exit status of the program it ran.
        MIRVALE_SERIAL1=$device /usr/bin/strace -f -c -o "$out/calls" /bin/mirvale $arguments \
            > "$out/trace" 2> "$out/stderr" &
    else
        MIRVALE_SERIAL1=$device mirvale $arguments > "$out/trace" 2> "$out/stderr" &
    fi
    pid=$!
    # The latency timer once the greeting is in (for an interrupt then,
    # read before the signal).
    sampler=
    if [ "$kind" != interrupt-early ]; then
        (wait_for_greeting "$pid" "$out/trace" && latency_of "$device" > "$out/latency.during") &
        sampler=$!
    fi
    # A bound for a run that would never end.
    # (Not on the share's log, which it would keep busy after the cases.)
    (sleep 120; kill -KILL "$pid") > /dev/null 2>&1 &
    watchdog=$!
    case $kind in
    interrupt-mid)
        if wait_for_part "$pid"; then mark=$(now); kill -INT "$pid"; fi ;;
    interrupt-early)
        if wait_for_greeting "$pid" "$out/trace"; then
            latency_of "$device" > "$out/latency.during"
            mark=$(now)
            kill -INT "$pid"
        fi ;;
    pulled)
        # The host watches the share for the request and removes the
        # emulated adapter through QEMU's monitor.
        if wait_for_part "$pid"; then
            mark=$(now)
            touch "$share/pull-$line"
        fi ;;
    unplug)
        if wait_for_part "$pid"; then
            mark=$(now)
            # .../usb1/1-N/1-N:1.0/ttyUSBk: deauthorizing 1-N disconnects
            # its drivers, as pulling the adapter out does.
            usb=$(readlink -f "/sys/bus/usb-serial/devices/${device#/dev/}")
            echo 0 > "$(dirname "$(dirname "$usb")")/authorized"
        fi ;;
    esac
    wait "$pid"
    echo "$?" > "$out/status"
    end=$(now)
    kill "$watchdog" 2>/dev/null
    [ -n "$sampler" ] && wait "$sampler"
    echo $((end - start)) > "$out/elapsed"
    [ -n "$mark" ] && echo $((end - mark)) > "$out/after-event"
    stty_of "$device" > "$out/stty.after"
    latency_of "$device" > "$out/latency.after"
    [ "$kind" = cts-low-crtscts ] && stty -F "$device" -crtscts
    mkdir -p "$out/folder"
    cp -a "$work/." "$out/folder/"
    cd /
}

# The adapters come up one by one after the modules load.
wanted=$(grep -v '^#' $share/cases | awk -F'|' '{ gsub(/ /, "", $2); print $2 }' | grep '^usb' | sort -u | wc -l)
tries=0
while [ "$(ls /sys/bus/usb-serial/devices 2>/dev/null | wc -l)" -lt "$wanted" ] && [ $tries -lt 300 ]; do
    usleep 100000
    tries=$((tries + 1))
done
ls -l /sys/bus/usb-serial/devices/

grep -v '^#' $share/cases | grep -v '^ *$' | while IFS='|' read -r name line kind camera arguments; do
    name=$(echo $name) line=$(echo $line) kind=$(echo $kind)
    echo "guest: case $name"
    run_case "$name" "$line" "$kind" "$(echo $arguments)" < /dev/null
done
echo "guest: done"
