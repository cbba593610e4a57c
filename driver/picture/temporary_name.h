// SPDX-License-Identifier: MIT
// The name of the temporary file a download writes under
// (".mirvale-<process ID>-<serial number>.part"): made by the output file
// (output_file.h), read back by the sweep of the files earlier runs left
// (stale_files.h).
#pragma once

#include <cstddef>

constexpr size_t temporary_name_size = 64;

// The temporary file name of process `pid` with serial number
// `serial_number`, into `name` (`size` bytes).
void format_temporary_name(char* name, size_t size, long pid, unsigned serial_number);

// True when `name` is exactly a temporary file name that output_create
// makes (".mirvale-<process ID>-<serial number>.part"); `pid` then receives
// the process ID of the run that made it.
bool temporary_file_writer(const char* name, long* pid);
