// SPDX-License-Identifier: MIT
// The command line: options first, then up to two positional arguments of
// which only the first character counts (the starting speed index, then the
// port number).  Every option is declared here.
#pragma once

// The flags, one line each: the field in `options`, the name after "--",
// and the line of the help text.
#define MIRVALE_FLAG_OPTIONS(FLAG)                                                          \
    FLAG(skip_existing, "skip-existing", "do not transfer a picture already in the folder") \
    FLAG(list, "list", "list the camera's pictures and sizes, download nothing")            \
    FLAG(no_flow_control, "no-flow-control", "no RTS/CTS flow control, for a cable without those lines")

struct option_values {
#define MIRVALE_FLAG_FIELD(field, name, help) bool field = false;
    MIRVALE_FLAG_OPTIONS(MIRVALE_FLAG_FIELD)
#undef MIRVALE_FLAG_FIELD
    const char* device = nullptr;  // --device PATH: used in place of the port number's device
    // --retries N: attempts in a row that bring nothing new before a unit
    // (a picture, a folder listing, a reply pair) is given up.
    int retries = 4;
    // The positional arguments after the options.
    int positional_count = 0;
    char** positional = nullptr;
};

extern option_values options;

enum class command_line { run, help, version, usage_error };

// Reads the options into `options`.  An argument that begins with "--" is an
// option, and so is "-h"; the first other argument and everything after it
// are positional.  "--" alone ends the options.  A usage error has been
// reported on standard error (one line) when this returns usage_error.
command_line parse_options(int argc, char** argv);

// The usage text for --help, and the version line for --version.
void print_usage();
void print_version();
