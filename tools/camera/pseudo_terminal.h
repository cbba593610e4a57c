// SPDX-License-Identifier: MIT
// The camera's end of the cable: the master side of a pseudo-terminal.
// The program opens the slave side by its path.
#pragma once

#include <termios.h>

#include <string>

namespace camera {

class PseudoTerminal {
public:
    // Opens a master, makes the slave raw and keeps a slave descriptor open
    // so that the master sees no hang-up while the program is between opens.
    // Throws std::runtime_error.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }

    // The settings the program made on the slave side (on Linux the master
    // reports the slave's termios).
    termios slave_settings() const;

    // Lets go of the camera's own slave descriptor, so that the master sees
    // a hang-up once the program closes its side.
    void release_slave();
    // Closes everything: the camera is gone from the line.
    void close_all();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

}  // namespace camera
