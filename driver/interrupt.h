// Ctrl-C, SIGTERM and a hang-up end the run cleanly: the partial download is
// removed, the camera gets its closing sequence, the port its settings.
#pragma once

void install_interrupt_handlers();
