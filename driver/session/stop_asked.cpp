// SPDX-License-Identifier: MIT
#include "driver/session/stop_asked.h"

namespace {

// Keeps the installed callbacks that answer whether a stop was asked for and act on it, plus the
// flag for a picture being fetched.
bool (*asked_hook)() = nullptr;
void (*boundary_hook)() = nullptr;
bool fetching = false;

}  // namespace

void stop_asked_install(bool (*asked)(), void (*at_boundary)()) {
    asked_hook = asked;
    boundary_hook = at_boundary;
}

// Before the install this answers false.
bool stop_asked() { return asked_hook != nullptr && asked_hook(); }

void stop_before_trying_again() {
    if (boundary_hook != nullptr) boundary_hook();
}

void stop_picture_fetch_begins() { fetching = true; }
void stop_picture_settled() { fetching = false; }
bool stop_picture_fetching() { return fetching; }
