// SPDX-License-Identifier: MIT
// What the person's view on standard error needs to know about terminals.
#pragma once

// True when `fd` is a terminal.
bool is_terminal(int fd);
// True when both descriptors are the same terminal.
bool same_terminal(int fd, int other_fd);
// The terminal's width in columns, 80 when it cannot be told.
int terminal_columns(int fd);
