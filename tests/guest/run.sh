#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mirvale through the kernel's own serial drivers: a QEMU guest (TCG) runs a
# statically linked mirvale on an emulated FTDI USB serial adapter (ftdi_sio,
# /dev/ttyUSB*) and on an emulated 8250 UART (/dev/ttyS1), each connected to
# a simulated camera that serves a pseudo-terminal on the host.  The cases
# are in tests/guest/cases; each is judged on the host against the same case
# over a plain pseudo-terminal.  One line per case, then "N passed, M failed".
#
#   tests/guest/run.sh [BUILD_DIR]      (default: build; works in BUILD_DIR/guest)
#
# Installs what is missing (qemu-system-x86, busybox-static; apt-get) and
# keeps the kernel it fetched (Debian's generic amd64 kernel package) in
# BUILD_DIR/guest/cache, so a second run fetches nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build}")
guest=$build_dir/guest
cache=$guest/cache
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# Far from UTC: a picture's name comes from its own UTC time stamp.
tz=XST-13
disk=$source_dir/tools/camera/samples/disk.txt
first_run_arguments="4 1"  # the run whose pictures a second run starts with
guest_timeout=600  # seconds for the whole guest, boot included

# The kernel modules the guest loads, in this order: the xHCI controller and
# the FTDI driver; virtio and 9p for the shared folder.
modules=(
    drivers/usb/common/usb-common drivers/usb/core/usbcore drivers/usb/host/xhci-hcd
    drivers/usb/host/xhci-pci drivers/usb/serial/usbserial drivers/usb/serial/ftdi_sio
    drivers/virtio/virtio_ring drivers/virtio/virtio drivers/virtio/virtio_pci_modern_dev
    drivers/virtio/virtio_pci_legacy_dev drivers/virtio/virtio_pci fs/netfs/netfs
    fs/fscache/fscache net/9p/9pnet net/9p/9pnet_virtio fs/9p/9p
)

say() { echo "guest: $*" >&2; }

install_missing() {
    local need=()
    command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
    dpkg -s busybox-static >/dev/null 2>&1 || need+=(busybox-static)
    command -v gzip >/dev/null || need+=(gzip)
    command -v strace >/dev/null || need+=(strace)
    if [ ${#need[@]} -gt 0 ]; then
        say "installing ${need[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q >/dev/null
        apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
    fi
}

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1
}

# Debian's generic kernel: its compressed image and the modules above, taken
# out of the package once.
fetch_kernel() {
    [ -f "$cache/kernel/vmlinuz" ] && return
    local package deb unpacked
    rm -rf "$cache/download" "$cache/kernel"
    mkdir -p "$cache/download"
    # The package that the meta package names; package lists that are
    # missing, or older than the mirror (which then no longer has the
    # version they name), are brought up to date first.
    package=$(kernel_package)
    if [ -z "$package" ] || ! (cd "$cache/download" && apt-get download -q "$package" >/dev/null 2>&1); then
        apt-get update -q >/dev/null
        package=$(kernel_package)
        (cd "$cache/download" && apt-get download -q "$package" >/dev/null)
    fi
    say "fetched $package"
    deb=$(ls "$cache/download"/*.deb)
    unpacked=$cache/download/unpacked
    dpkg -x "$deb" "$unpacked"
    mkdir -p "$cache/kernel.new/modules"
    cp "$unpacked"/boot/vmlinuz-* "$cache/kernel.new/vmlinuz"
    local module
    for module in "${modules[@]}"; do
        cp "$unpacked"/lib/modules/*/kernel/"$module".ko "$cache/kernel.new/modules/"
    done
    basename "$deb" > "$cache/kernel.new/package"
    rm -rf "$cache/download"
    mv "$cache/kernel.new" "$cache/kernel"
}

# mirvale linked statically, to run in a guest that has no C library; the
# camera from the same build, for the host.
build_programs() {
    local log=$guest/build.log
    if ! { cmake -S "$source_dir" -B "$guest/build" -DMIRVALE_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS=-static &&
        cmake --build "$guest/build" -j "$jobs" --target mirvale mirvale-simulated-camera mirvale-bench; } >"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
}

build_initramfs() {
    local root=$guest/initramfs
    rm -rf "$root"
    mkdir -p "$root/bin" "$root/modules"
    cp /bin/busybox "$root/bin/busybox"
    cp "$here/init" "$root/init"
    chmod +x "$root/init"
    cp "$cache"/kernel/modules/*.ko "$root/modules/"
    # strace, for the cases that count mirvale's system calls, with the
    # libraries and the loader it needs, where it looks for them.
    local strace file
    strace=$(command -v strace)
    mkdir -p "$root/usr/bin"
    cp "$strace" "$root/usr/bin/strace"
    for file in $(ldd "$strace" | grep -o '/[^ ]*'); do
        mkdir -p "$root$(dirname "$file")"
        cp -L "$file" "$root$file"
    done
    local module
    for module in "${modules[@]}"; do basename "$module"; done >"$root/modules/order"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$guest/initramfs.gz"
}

# The table, without comments: name, line, kind, camera options, arguments.
declare -a case_name case_line case_kind case_camera case_arguments
read_cases() {
    local name line kind options arguments trim='s/^ *//; s/ *$//'
    while IFS='|' read -r name line kind options arguments; do
        [[ "$name" =~ ^[[:space:]]*(#|$) ]] && continue
        case_name+=("$(sed "$trim" <<<"$name")")
        case_line+=("$(sed "$trim" <<<"$line")")
        case_kind+=("$(sed "$trim" <<<"$kind")")
        options=$(sed "$trim" <<<"$options")
        [ "$options" = - ] && options=
        case_camera+=("$options")
        case_arguments+=("$(sed "$trim" <<<"$arguments")")
    done <"$here/cases"
}

camera=
declare -A line_camera line_pid line_pty
start_cameras() {
    local i line
    for i in "${!case_name[@]}"; do line_camera[${case_line[$i]}]=${case_camera[$i]}; done
    for line in "${!line_camera[@]}"; do
        local dir=$guest/cameras/$line
        mkdir -p "$dir"
        # shellcheck disable=SC2086 # the camera options are split on purpose
        (cd "$dir" && exec "$camera" --disk "$disk" ${line_camera[$line]} --wakeup-within "$guest_timeout" \
            --report report --events events --received received --sent sent --timeline timeline --log log >pty) &
        line_pid[$line]=$!
    done
    for line in "${!line_camera[@]}"; do
        local tries=0
        while [ ! -s "$guest/cameras/$line/pty" ] && [ $tries -lt 100 ]; do
            sleep 0.05
            tries=$((tries + 1))
        done
        line_pty[$line]=$(head -n 1 "$guest/cameras/$line/pty")
    done
}

# A case of kind pulled asks for its adapter to be pulled out by a file
# in the share (pull-usbN); the host removes the emulated device through
# QEMU's monitor, as pulling it out of its socket does.
pull_adapters() {
    local request line
    for _ in $(seq 1 $((guest_timeout * 20))); do
        for request in "$1"/pull-*; do
            [ -e "$request" ] || continue
            line=${request##*/pull-}
            rm -f "$request"
            python3 - "$guest/monitor.sock" "$line" <<'PY' || say "device_del $line failed"
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(("device_del " + sys.argv[2] + "\n").encode())
time.sleep(0.2)
s.close()
PY
        done
        sleep 0.05
    done
}

run_guest() {
    local share=$guest/share
    rm -rf "$share"
    mkdir -p "$share/results"
    cp "$guest/build/mirvale" "$here/guest.sh" "$here/cases" "$share/"
    cp -a "$(first_run)/folder" "$share/prefill"
    echo "$tz" >"$share/tz"
    local args=(
        -accel tcg -m 256 -smp 1 -nodefaults -display none -no-reboot
        -kernel "$cache/kernel/vmlinuz" -initrd "$guest/initramfs.gz"
        -append "console=ttyS0 quiet loglevel=3 panic=-1 8250.nr_uarts=5"
        -chardev "file,id=console,path=$guest/console.log" -serial chardev:console
        -fsdev "local,id=share,path=$share,security_model=none"
        -device virtio-9p-pci,fsdev=share,mount_tag=share
        -device qemu-xhci,id=xhci,p2=11,p3=11
        -monitor "unix:$guest/monitor.sock,server=on,wait=off"
    )
    local line
    for line in "${!line_pty[@]}"; do
        args+=(-chardev "serial,id=$line,path=${line_pty[$line]}")
        case $line in
        usb*) args+=(-device "usb-serial,chardev=$line,bus=xhci.0,port=${line#usb},id=$line") ;;
        uart) args+=(-device "isa-serial,chardev=$line,index=1") ;;
        uart4) args+=(-device "pci-serial,chardev=$line") ;;
        uart*) args+=(-device "isa-serial,chardev=$line,index=${line#uart}") ;;
        esac
    done
    rm -f "$guest/monitor.sock"
    pull_adapters "$share" &
    local puller=$!
    timeout "$guest_timeout" qemu-system-x86_64 "${args[@]}" </dev/null >"$guest/qemu.log" 2>&1 ||
        say "QEMU ended with status $? (console: $guest/console.log)"
    kill "$puller" 2>/dev/null || true
    wait "$puller" 2>/dev/null || true
    # The cameras see the line end when QEMU lets go of their terminals.
    for line in "${!line_pid[@]}"; do
        local tries=0
        while kill -0 "${line_pid[$line]}" 2>/dev/null && [ $tries -lt 100 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill "${line_pid[$line]}" 2>/dev/null || true
        wait "${line_pid[$line]}" 2>/dev/null || true
    done
}

# The same cases over a plain pseudo-terminal, with the camera running
# mirvale itself; one run for each camera options, arguments and folder at
# the start (empty, or "prefilled" with the first run's pictures).
reference_of() { echo "$guest/reference/$(printf '%s|%s|%s' "$1" "$2" "$3" | md5sum | cut -c1-12)"; }
run_reference() {
    local dir
    dir=$(reference_of "$1" "$2" "$3")
    [ -d "$dir" ] && return
    mkdir -p "$dir/folder"
    [ "$3" = prefilled ] && cp -a "$(first_run)/folder/." "$dir/folder/"
    # shellcheck disable=SC2086 # options and arguments are split on purpose
    (cd "$dir/folder" && "$camera" --disk "$disk" $1 --report ../report --events ../events \
        --received ../received --sent ../sent --timeline ../timeline --log ../log -- env TZ="$tz" MIRVALE_QUIET=1 XDG_STATE_HOME="$dir/state" \
        "$guest/build/mirvale" $2 >../trace 2>../stderr; echo $? >../status) || true
}
# A second run starts with the pictures a first run leaves: those of the
# sample disk's run at the default speed.
first_run() { reference_of "" "$first_run_arguments" ""; }
start_of() { if [ "${case_kind[$1]}" = exact-rerun ]; then echo prefilled; fi; }
run_references() {
    local i
    for i in "${!case_name[@]}"; do
        [[ ${case_kind[$i]} == cts-low* ]] && continue
        run_reference "${case_camera[$i]}" "${case_arguments[$i]}" "$(start_of "$i")"
    done
}

# The judging.  Each check adds a reason to `why` when it fails.
why=()
fail() { why+=("$*"); }
same_file() { cmp -s "$1" "$2" || fail "$3 differs from the pseudo-terminal's ($1, $2)"; }
expect_status() { [ "$(cat "$1/status" 2>/dev/null)" = "$2" ] || fail "status $(cat "$1/status" 2>/dev/null), expected $2"; }
# Hundredths of a second in file $2 of the case at most $3.
expect_within() {
    local took
    took=$(cat "$1/$2" 2>/dev/null || echo 999999)
    [ "$took" -le "$3" ] || fail "$2 $(awk -v t="$took" 'BEGIN { printf "%.2f", t / 100 }') s, more than $(($3 / 100)) s"
}
expect_restored() {
    cmp -s "$1/stty.before" "$1/stty.after" || fail "stty -g before $(cat "$1/stty.before"), after $(cat "$1/stty.after")"
    cmp -s "$1/latency.before" "$1/latency.after" ||
        fail "latency timer before $(cat "$1/latency.before"), after $(cat "$1/latency.after")"
}
expect_clean_report() { [ ! -s "$1/report" ] || fail "the camera saw: $(head -n 3 "$1/report" | tr '\n' ';')"; }
expect_no_temporary() {
    ! compgen -G "$1/folder/.mirvale-*" >/dev/null || fail "a temporary file was left: $(ls -a "$1/folder" | tr '\n' ' ')"
}
# Every picture left is whole: the same as the pseudo-terminal run's file of
# that name.  A picture cut off by the line going away is kept as
# NAME.damaged.jpg, which no name of a picture is.
expect_whole_files() {
    local file
    for file in "$1"/folder/*; do
        [ -e "$file" ] || continue
        case "$file" in *.damaged.jpg | *.damaged-[0-9]*.jpg) continue ;; esac
        cmp -s "$file" "$2/folder/$(basename "$file")" || fail "$(basename "$file") is not the whole picture"
    done
}
expect_same_folder() {
    diff -r "$1/folder" "$2/folder" >/dev/null || fail "the folder differs: $(diff -rq "$1/folder" "$2/folder" | head -n 3 | tr '\n' ';')"
}
# A second run leaves the first run's pictures as they were: the same names,
# bytes and modification times, and nothing new.
expect_untouched() {
    local first
    first=$(first_run)
    expect_status "$first" 0
    expect_same_folder "$1" "$first"
    [ "$(cd "$1/folder" && stat -c '%n %s %Y' -- *)" = "$(cd "$first/folder" && stat -c '%n %s %Y' -- *)" ] ||
        fail "the files were written again: $(cd "$1/folder" && stat -c '%n %Y' -- * | tr '\n' ' ')"
}
# Each picture already in the folder costs its first chunk only: as many
# chunk requests as pictures, each for a file of its own.
expect_one_chunk_each() {
    local pictures events chunks
    pictures=$(find "$(first_run)/folder" -type f | wc -l)
    for events in "$@"; do
        chunks=$(awk '$1 == "request" && $2 == "chunk" { n++; h[$4] = 1 }
            END { printf "%d requests for %d files", n, length(h) }' "$events")
        [ "$chunks" = "$pictures requests for $pictures files" ] ||
            fail "chunk requests in $events: $chunks, expected one for each of $pictures pictures"
    done
}
expect_in() { grep -qF -- "$2" "$1" || fail "$(basename "$1") lacks \"$2\""; }
expect_not_in() { ! grep -qF -- "$2" "$1" || fail "$(basename "$1") says \"$2\""; }

# The figures of the speed and calls cases.  The run's time on the line,
# from the camera's timeline: from the first bytes it received (the wake-up
# sequence) to the last (the closing sequence), as the least time counts it.
line_span() { awk '$2 == "received" { if (first == "") first = $1; last = $1 } END { printf "%.6f", last - first }' "$1"; }
# "least S s, frames N, turns T" of the run in the camera's records.
line_model() { "$guest/build/mirvale-bench" --least-time "$1/received" "$1/sent"; }
speed_figure() {
    local least span reference
    least=$(line_model "$1" | awk '{ print $2 }')
    span=$(line_span "$1/timeline")
    reference=$(line_span "$2/timeline")
    [ -n "$least" ] || return
    awk -v s="$span" -v r="$reference" -v l="$least" 'BEGIN {
        printf "ratio %.4f to the least time (%.3f s on the line, least %.3f s); over a pseudo-terminal %.4f", s / l, s, l, r / l }'
}
calls_figure() {
    local calls frames
    calls=$(awk '$NF == "total" { print $4 }' "$1/calls" 2>/dev/null)
    frames=$(line_model "$2" | awk '{ sub(",", "", $5); print $5 }')
    [ -n "$calls" ] && [ -n "$frames" ] || return
    awk -v c="$calls" -v f="$frames" 'BEGIN { printf "%d system calls, %.2f a frame received (%d frames)", c, c / f, f }'
}

figure=
judge() {
    local i=$1 name=${case_name[$1]} kind=${case_kind[$1]}
    local out=$guest/share/results/$name cam=$guest/cameras/${case_line[$1]} ref
    ref=$(reference_of "${case_camera[$i]}" "${case_arguments[$i]}" "$(start_of "$i")")
    why=()
    figure=
    if [ ! -f "$out/status" ]; then
        fail "the guest did not run it ($(cat "$out/device" 2>/dev/null || echo "no result"))"
        return
    fi
    # An adapter that went away has no settings left to look at.
    [ "$kind" = unplug ] || [ "$kind" = vanish ] || [ "$kind" = pulled ] || expect_restored "$out"
    # The real driver lowers an adapter's latency timer to 1 ms while the
    # program's low-latency request holds.
    if [[ $(cat "$out/latency.before") =~ ^[0-9]+$ ]] && [[ $kind != cts-low* ]]; then
        [ "$(cat "$out/latency.during" 2>/dev/null)" = 1 ] ||
            fail "latency timer during the run $(cat "$out/latency.during" 2>/dev/null || echo "not read"), expected 1"
    fi
    case $kind in
    exact | exact-rerun | speed | calls)
        expect_status "$out" 0
        expect_status "$ref" 0
        same_file "$out/trace" "$ref/trace" trace
        expect_same_folder "$out" "$ref"
        same_file "$cam/received" "$ref/received" "the bytes the camera received"
        same_file "$cam/sent" "$ref/sent" "the bytes the camera sent"
        expect_clean_report "$cam"
        if [ "$kind" = exact-rerun ]; then
            expect_untouched "$out"
            expect_one_chunk_each "$cam/events" "$ref/events"
        fi
        if [ "$kind" = speed ]; then
            figure=$(speed_figure "$cam" "$ref")
            [ -n "$figure" ] || fail "no least time from the camera's records in $cam"
        fi
        if [ "$kind" = calls ]; then
            figure=$(calls_figure "$out" "$cam")
            [ -n "$figure" ] || fail "no count of system calls in $out/calls"
        fi
        ;;
    interrupt-mid)
        # The stop reads the chunk answer to its end (one of its frames
        # comes 3 s late), releases the file and ends the session in step.
        expect_status "$out" 130
        expect_within "$out" after-event 500
        expect_no_temporary "$out"
        expect_whole_files "$out" "$ref"
        expect_clean_report "$cam"
        expect_in "$cam/events" closing
        expect_in "$out/stderr" "was not finished; its partial download was removed"
        ;;
    interrupt-early)
        expect_status "$out" 130
        expect_within "$out" after-event 200
        expect_clean_report "$cam"
        expect_in "$cam/events" closing
        expect_in "$out/stderr" "stopped: no picture was in progress"
        expect_not_in "$out/stderr" "download was removed"
        [ -z "$(ls -A "$out/folder")" ] || fail "files were left: $(ls -A "$out/folder" | tr '\n' ' ')"
        ;;
    unplug | vanish)
        # Every wait ends at once on a port that has gone; a run that
        # waited out its time-outs would take 5 s for each of them.
        if [ "$kind" = unplug ]; then expect_within "$out" after-event 600; else expect_within "$out" elapsed 1000; fi
        expect_no_temporary "$out"
        expect_whole_files "$out" "$ref"
        [ "$(cat "$out/stty.after")" = gone ] || fail "the adapter is still there"
        ;;
    pulled)
        # The session ends at the first read or write after the device went
        # away: no repeat after it, and what came whole before it is kept.
        expect_status "$out" 1
        expect_within "$out" after-event 600
        expect_no_temporary "$out"
        expect_whole_files "$out" "$ref"
        expect_in "$out/stderr" "the serial device /dev/ttyUSB"
        expect_in "$out/stderr" "went away"
        expect_in "$out/stderr" "not fetched: "
        expect_not_in "$out/stderr" "again (attempt"
        expect_not_in "$out/stderr" "time-out"
        [ "$(cat "$out/stty.after")" = gone ] || fail "the adapter is still there"
        figure=$(awk -v a="$(cat "$out/after-event")" -v e="$(cat "$out/elapsed")" 'BEGIN {
            printf "ended %.2f s after the adapter was pulled out, %.2f s in all", a / 100, e / 100 }')
        ;;
    switched-off)
        # The camera's last byte to the closing sequence, on the camera's
        # own clock: within the limit of 60 s, the closing sequence the last
        # thing it received.
        expect_status "$out" 1
        expect_in "$out/stderr" "the camera stopped answering"
        expect_in "$out/stderr" "not fetched: "
        expect_in "$cam/events" closing
        expect_whole_files "$out" "$ref"
        expect_no_temporary "$out"
        local silence
        silence=$(awk '$2 == "sent" { sent = $1 } $2 == "received" { received = $1 }
            END { printf "%d", (received - sent) * 100 }' "$cam/timeline")
        [ "$silence" -le 6000 ] || fail "the closing sequence came $((silence / 100)) s after the camera's last byte"
        figure=$(awk -v s="$silence" -v e="$(cat "$out/elapsed")" 'BEGIN {
            printf "the closing sequence %.2f s after the camera'"'"'s last byte, %.2f s in all", s / 100, e / 100 }')
        ;;
    cts-low | cts-low-crtscts)
        expect_status "$out" 255
        expect_within "$out" elapsed 800
        expect_in "$out/stderr" "CTS is low"
        expect_in "$out/stderr" "--no-flow-control"
        ;;
    *) fail "unknown kind $kind" ;;
    esac
    # The line's camera in the guest's extra checks.
    if [ "$name" = usb-default ]; then expect_in "$cam/events" "camera-speed 115200"; fi
}

main() {
    local started=$SECONDS
    install_missing
    mkdir -p "$cache"
    fetch_kernel
    build_programs
    camera=$guest/build/mirvale-simulated-camera
    build_initramfs
    read_cases
    rm -rf "$guest/cameras" "$guest/reference"
    start_cameras
    run_reference "" "$first_run_arguments" ""  # the guest needs its pictures
    run_references &
    local references=$!
    run_guest
    wait "$references"
    local i passed=0 failed=0
    for i in "${!case_name[@]}"; do
        judge "$i"
        if [ ${#why[@]} -eq 0 ]; then
            echo "pass ${case_name[$i]}${figure:+: $figure}"
            passed=$((passed + 1))
        else
            echo "FAIL ${case_name[$i]}: $(printf '%s; ' "${why[@]}")"
            failed=$((failed + 1))
        fi
    done
    say "$((SECONDS - started)) s; results in $guest/share/results, cameras in $guest/cameras"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

main
