// SPDX-License-Identifier: MIT
// The command the camera serves: started with the slave's path in its
// environment, watched until it exits.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace camera {

class ServedCommand {
public:
    // Starts `command` with `variable`=`value` added to the environment; it
    // inherits standard input, output, error and the working directory.
    // Throws std::runtime_error.
    ServedCommand(const std::vector<std::string>& command, const std::string& variable,
                  const std::string& value);
    ServedCommand(const ServedCommand&) = delete;
    ServedCommand& operator=(const ServedCommand&) = delete;

    // Becomes readable when the command has exited.
    int exit_fd() const { return exit_pipe_[0]; }
    // Waits for the command: its exit status, or 128 + the signal that ended it.
    int wait();
    // How often a SIGINT was passed on to the command: not the terminal's
    // interrupt key, which reached the command itself.
    int interrupts_passed_on() const;

private:
    pid_t pid_ = -1;
    int exit_pipe_[2] = {-1, -1};
};

}  // namespace camera
