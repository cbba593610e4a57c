// SPDX-License-Identifier: MIT
// mirvale-simulated-camera: the camera at the other end of a pseudo-terminal.
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tools/camera/disk_description.h"
#include "tools/camera/line.h"
#include "tools/camera/options.h"
#include "tools/camera/pseudo_terminal.h"
#include "tools/camera/recorder.h"
#include "tools/camera/served_command.h"
#include "tools/camera/session.h"

using namespace camera;

namespace {
// Runs the simulated camera from its command line to its exit status. main first reads the options
// and the disk contents, so that an error there prints the usage before a terminal has been
// opened. It then builds the recorder, fault plan, terminal, optional command, line and session,
// and session.run carries the exchange. Afterwards it records what is left to report, closes the
// terminal and returns the command's status, or its own when it ran none.
constexpr int usage_status = 2;
constexpr int no_wakeup_status = 1;

Disk load_disk(const Options& options) {
    Disk disk;
    // Descriptions load before trees, whatever their order on the command line.
    for (const std::string& file : options.disk_files) load_description(file, disk);
    for (const std::string& dir : options.trees) load_tree(dir, disk);
    return disk;
}
}  // namespace

int main(int argc, char** argv) {
    Options options;
    Disk disk;
    try {
        options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(usage_text(), stdout);
            return 0;
        }
        disk = load_disk(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirvale-simulated-camera: %s\n%s", e.what(), usage_text());
        return usage_status;
    }

    try {
        // Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the
        // camera.
        std::signal(SIGPIPE, SIG_IGN);
        Recorder recorder(options.record);
        FaultPlan plan;
        for (const Fault& fault : options.faults) plan.add(fault);
        PseudoTerminal pty;
        // Has to be set before the Session below is built from these settings.
        options.settings.serve_mode = options.command.empty();

        std::unique_ptr<ServedCommand> command;
        if (options.command.empty()) {
            std::printf("%s\n", pty.slave_path().c_str());
            // Output to a pipe is buffered in full, so without the flush a script waiting for the
            // path would not get it while the session runs.
            std::fflush(stdout);
        } else {
            command = std::make_unique<ServedCommand>(
                options.command, "MIRVALE_SERIAL" + std::to_string(options.port), pty.slave_path());
        }
        recorder.diagnostic("serving " + pty.slave_path());

        // Paced, the camera wakes every millisecond or less; the default timer
        // slack (50 us) would add up over the turns.  Set after the command was
        // started, which keeps its own.
        if (options.pace) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        Line line(pty, recorder, command ? command->exit_fd() : -1, options.pace);
        line.add_noise(options.noise);
        if (options.wakeup_within_s > 0)
            line.give_up_at(std::chrono::steady_clock::now() + std::chrono::seconds(options.wakeup_within_s));
        Session session(options.settings, disk, plan, line, recorder, pty);
        session.run();
        if (line.gave_up()) {
            recorder.event("no wake-up within " + std::to_string(options.wakeup_within_s) + " s");
            recorder.diagnostic("no wake-up within " + std::to_string(options.wakeup_within_s) +
                                " s; giving up");
        }
        for (const std::string& fault : plan.unused()) {
            recorder.event("fault-unused " + fault);
            recorder.diagnostic("fault never applied: " + fault);
        }
        for (const std::string& summary : line.noise_summaries()) recorder.event(summary);
        recorder.event("end");
        // Closing comes before the wait: a command still reading its terminal sees the hang-up and
        // can end, where the other order could leave both sides waiting.
        pty.close_all();
        if (command) {
            int status = command->wait();
            if (command->interrupts_passed_on() > 0)
                recorder.diagnostic("passed SIGINT on to the command " +
                                    std::to_string(command->interrupts_passed_on()) + " time(s)");
            return status;
        }
        // The give-up status needs no counterpart in the command branch, because parse_options
        // refuses --wakeup-within together with a command.
        return line.gave_up() ? no_wakeup_status : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mirvale-simulated-camera: %s\n", e.what());
        return usage_status;
    }
}
