// SPDX-License-Identifier: MIT
// Moving the line to the fastest speed at which the camera answers.
#pragma once

#include "link/serial_port.h"

struct speed_row {
    unsigned char command[2];  // the speed switch command sent to the camera
    data_rate rate;            // the port's data rate for it
};

constexpr int speed_count = 5;
extern const speed_row speed[speed_count];

// Let a person's view follow the attempts without the protocol knowing it.
extern void (*on_speed_attempt)(int index);
extern void (*on_speed_answered)(int index);

// The protocol's pauses: they run their whole length even when a signal
// comes meanwhile (a stop lets the exchange in progress end as usual).
void pause_seconds(int seconds);

// Writes the ping message and reads and tests the camera's answer: 1 when
// the camera answered properly, 0 otherwise.
int ping();

// One attempt at row `index`: 1 when the camera answered the ping there.
int set_speed(int index);

// From `start_index` downwards until an attempt succeeds; `count` is the same
// afterwards as before.
void negotiate_speed(int start_index);

// What the attempts heard, for a person's advice when none was answered: a
// ping's answer that came damaged (the line garbles bytes), or one that was
// no proper answer (something other than the camera at that speed).  Neither:
// the line stayed silent.
bool speed_answer_came_damaged();
bool speed_answer_came_improper();
