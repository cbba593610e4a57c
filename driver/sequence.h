// SPDX-License-Identifier: MIT
// The fixed sequence of requests after the speed negotiation, up to the
// root picture folder's listing, and the reply exchanges shared with the walk.
#pragma once

#include "protocol/requests.h"

extern const char root_folder[];  // "REMOVABLE_1:\DC97"

// The handle of the folder or file being worked on.
extern unsigned char current_handle[handle_size];

// The two frame counts of one reply pair: the reply frame (n) and the sum
// with the camera's acknowledgement frame (n + m).
struct frame_counts {
    int n = 0;
    int total = 0;
};

// Prints the four handle bytes as signed numbers after `label`.
void print_handle(const char* label);

void run_main_sequence();
