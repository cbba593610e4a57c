// SPDX-License-Identifier: MIT

#include "driver/session/interrupt.h"

#include <csignal>

#include "driver/cli/view.h"
#include "driver/picture/output_file.h"
#include "driver/session/closing_sequence.h"
#include "driver/session/stop.h"
#include "link/serial_port.h"

namespace {

// Only async-signal-safe calls: unlink, write, tcsetattr, close, raise.
void end_at_once(int signal_number) {
    view_interrupted_from_signal(signal_number == SIGPIPE, output_discard_from_signal());
    write_closing_sequence();
    serial.RestoreFromSignal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// The process that sent a signal with kill (or the like); 0 for the
// kernel: a terminal's Ctrl-C, a write to a closed pipe.
pid_t sender_of(const siginfo_t* info) {
    if (info == nullptr) return 0;
    bool sent = info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
    return sent ? info->si_pid : 0;
}

void on_ending_signal(int signal_number, siginfo_t* info, void* /*context*/) {
    if (!stop_record(signal_number, sender_of(info))) end_at_once(signal_number);
}

void on_size_change(int /*signal_number*/) { view_width_changed_from_signal(); }

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_sigaction = on_ending_signal;
    // The handler returns now: reads and writes of the trace and the view
    // that it interrupts go on (SA_RESTART) instead of failing half done.
    // The port's waits see the interruption and go on themselves.  Who sent
    // the signal (SA_SIGINFO) tells one request sent twice from two.
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    const int endings[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    // One signal at a time: a second signal waits for the first to finish.
    for (int signal_number : endings) sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : endings) sigaction(signal_number, &action, nullptr);
    struct sigaction size_change {};
    size_change.sa_handler = on_size_change;
    size_change.sa_flags = SA_RESTART;
    sigemptyset(&size_change.sa_mask);
    sigaction(SIGWINCH, &size_change, nullptr);
    // A closed standard output must end the run even where the caller
    // blocked SIGPIPE: otherwise every later write of the trace would fail
    // unseen while the run goes on.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    // A file size limit must show as a failed write, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
}
