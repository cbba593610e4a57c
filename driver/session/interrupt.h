// SPDX-License-Identifier: MIT
// Ctrl-C, SIGTERM, a hang-up and a closed standard output (SIGPIPE: the
// reader of the trace went away, as `mirvale 4 1 | head` does) stop the run:
// the first one asks for a stop that the program's flow carries out
// (driver/session/stop.h); a second one (not the same request passed on, see
// stop_record) ends the run at once: the partial download
// is removed, the camera gets its closing sequence, the port its settings,
// and the process ends with the signal.  A change of the terminal's size
// (SIGWINCH) is passed on to the view.
#pragma once

void install_interrupt_handlers();
