// SPDX-License-Identifier: MIT
// Ctrl-C, SIGTERM, a hang-up and a closed standard output (SIGPIPE: the
// reader of the trace went away, as `mirvale 4 1 | head` does) end the run
// cleanly: the partial download is removed, the camera gets its closing
// sequence, the port its settings, and the process ends with the signal.
#pragma once

void install_interrupt_handlers();
