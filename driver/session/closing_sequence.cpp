// SPDX-License-Identifier: MIT

#include "driver/session/closing_sequence.h"

#include "link/serial_port.h"

namespace {
const unsigned char closing_sequence[4] = {0x00, 0x01, 0x00, 0x00};
}  // namespace

// The length comes from the array, so its zero bytes are sent too.
void write_closing_sequence() { serial.Write(closing_sequence, sizeof closing_sequence); }
