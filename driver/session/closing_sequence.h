// SPDX-License-Identifier: MIT
// The closing sequence that ends every run, a normal end, an early one and
// a stop alike.
#pragma once

void write_closing_sequence();
