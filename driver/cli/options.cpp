// SPDX-License-Identifier: MIT

#include "driver/cli/options.h"

#include <cstdio>
#include <cstring>

#include "driver/cli/subfolder_pattern.h"

option_values options;

namespace {

struct flag_option {
    const char* name;
    bool option_values::*field;
    const char* help;
};

#define MIRVALE_FLAG_ENTRY(field, name, help) {name, &option_values::field, help},
const flag_option flag_options[] = {MIRVALE_FLAG_OPTIONS(MIRVALE_FLAG_ENTRY)};
#undef MIRVALE_FLAG_ENTRY

const char usage_head[] =
    "Usage: mirvale [OPTION]... [SPEED [PORT]]\n"
    "Copies the pictures stored in a serial-line digital still camera into the\n"
    "current folder, or the folder that --output-dir names.\n"
    "\n"
    "Arguments (only the first character of each counts):\n"
    "  SPEED  the starting speed: 0 (9600), 1 (19200), 2 (38400), 3 (57600) or\n"
    "         4 (115200 bps, also for any other character); the run falls back\n"
    "         one speed at a time until the camera answers\n"
    "  PORT   the port number, 1 to 4 (default 1)\n"
    "\n"
    "Options:\n"
    "  -h, --help           show this text and exit\n"
    "      --version        show the version and exit\n";

const char usage_tail[] =
    "\n"
    "Environment:\n"
    "  MIRVALE_SERIAL1 ... MIRVALE_SERIAL4\n"
    "                       the device of port 1 to 4, for example /dev/ttyUSB0;\n"
    "                       unset or empty: /dev/ttyS0 to /dev/ttyS3\n"
    "  MIRVALE_QUIET        set and not empty: nothing on standard error\n"
    "\n"
    "The pictures go into the current folder, named after the time stamp in each\n"
    "picture: aut_YYYYMMDD-HHMMSS.jpg (thm_ for a thumbnail), with -2, -3, ... when\n"
    "the name is taken; no file is ever replaced.  A picture still not whole after\n"
    "its attempts (--retries) keeps what came as aut_YYYYMMDD-HHMMSS.damaged.jpg.\n"
    "One that fails three times the same way, the same bytes arriving, is given\n"
    "up: that is the camera's fault, not the line's.\n"
    "Each file gets that time stamp as its modification time, and each picture\n"
    "saved whole goes into the download record,\n"
    "$XDG_STATE_HOME/mirvale/downloads.sqlite3 (~/.local/state/... when\n"
    "XDG_STATE_HOME is unset).  --subfolders takes %Y %m %d %H %j and %%, folder\n"
    "levels separated by /.  COMMAND of --exec runs through /bin/sh -c and finds\n"
    "the picture in MIRVALE_FILE, MIRVALE_CAMERA_PATH, MIRVALE_SIZE and\n"
    "MIRVALE_TIME.  The trace of the exchange with the camera goes to standard\n"
    "output, the progress to standard error.\n"
    "\n"
    "Exit status: 0 every picture arrived whole (or was already here); 1 a picture\n"
    "did not arrive or could not be written, or a command of --exec failed; 2 a\n"
    "usage error; 255 the camera could not be reached (bad port argument, a port\n"
    "that does not open, no greeting); 128+N signal N stopped the run (130\n"
    "Ctrl-C): the answer in progress is read, open files released, then the\n"
    "session closed; a second Ctrl-C stops at once.\n";

// One line: what is wrong with which argument, and where to read more.
void usage_error(const char* problem, const char* argument) {
    std::fprintf(stderr, "mirvale: %s '%s'; see 'mirvale --help'\n", problem, argument);
}

// --retries: 0 to 16 (the hard limit of attempts a unit gets).
bool take_retries(const char* value) {
    constexpr int most = 16;
    int number = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || number > most) {
            usage_error("--retries takes a number from 0 to 16, not", value);
            return false;
        }
        number = number * 10 + (*digit - '0');
    }
    if (number > most) {
        usage_error("--retries takes a number from 0 to 16, not", value);
        return false;
    }
    options.retries = number;
    return true;
}

// --subfolders: a pattern that subfolder_pattern_refused takes; a refusal
// says which part is wrong.
bool take_subfolders(const char* value) {
    char why[512];
    if (!subfolder_pattern_refused(value, why, sizeof why)) return true;
    std::fprintf(stderr, "mirvale: --subfolders '%s': %s; see 'mirvale --help'\n", value, why);
    return false;
}

struct value_option {
    const char* name;
    const char* value_name;
    const char* missing;  // what the value is, for a usage error without one
    const char* option_values::*field;
    bool (*check)(const char* value);
    const char* help;
};

#define MIRVALE_VALUE_ENTRY(field, name, value, missing, check, help) \
    {name, value, missing, &option_values::field, check, help},
const value_option value_options[] = {MIRVALE_VALUE_OPTIONS(MIRVALE_VALUE_ENTRY)};
#undef MIRVALE_VALUE_ENTRY

const value_option* find_value_option(const char* name) {
    for (const value_option& option : value_options)
        if (std::strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

// The value of a value option; false after a usage error.
bool take_value(const value_option& option, const char* value) {
    char shown_name[64];
    std::snprintf(shown_name, sizeof shown_name, "--%s", option.name);
    if (value == nullptr || value[0] == '\0') {
        char problem[64];
        std::snprintf(problem, sizeof problem, "%s must follow", option.missing);
        usage_error(problem, shown_name);
        return false;
    }
    if (option.check != nullptr && !option.check(value)) return false;
    options.*(option.field) = value;
    return true;
}

const flag_option* find_flag(const char* name) {
    for (const flag_option& flag : flag_options)
        if (std::strcmp(flag.name, name) == 0) return &flag;
    return nullptr;
}

// One "--NAME" or "--NAME=VALUE" argument; `next` is the argument after it,
// which --device takes as its value.  False after a usage error.
bool take_long_option(const char* argument, char** next, int* used, command_line* outcome) {
    const char* name = argument + 2;
    const char* equals = std::strchr(name, '=');
    size_t name_length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
    char bare[64];
    if (name_length >= sizeof bare) {
        usage_error("unknown option", argument);
        return false;
    }
    std::memcpy(bare, name, name_length);
    bare[name_length] = '\0';

    if (const value_option* option = find_value_option(bare)) {
        if (!equals) *used = 2;
        return take_value(*option, equals ? equals + 1 : *next);
    }
    const flag_option* flag = find_flag(bare);
    bool help = std::strcmp(bare, "help") == 0;
    bool version = std::strcmp(bare, "version") == 0;
    if (flag == nullptr && !help && !version) {
        usage_error("unknown option", argument);
        return false;
    }
    if (equals) {
        usage_error("a value is not taken by the option", argument);
        return false;
    }
    if (help) *outcome = command_line::help;
    if (version) *outcome = command_line::version;
    if (flag) options.*(flag->field) = true;
    return true;
}

}  // namespace

command_line parse_options(int argc, char** argv) {
    options = option_values{};
    int i = 1;
    while (i < argc) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-h") == 0) return command_line::help;
        if (std::strncmp(argument, "--", 2) != 0) break;
        if (argument[2] == '\0') {
            ++i;
            break;
        }
        int used = 1;
        command_line outcome = command_line::run;
        if (!take_long_option(argument, argv + i + 1, &used, &outcome)) return command_line::usage_error;
        if (outcome != command_line::run) return outcome;
        i += used;
    }
    if (options.no_record && (options.record != nullptr || options.new_only)) {
        usage_error("--no-record cannot go with --record or --new-only", "--no-record");
        return command_line::usage_error;
    }
    options.positional_count = argc - i;
    options.positional = argv + i;
    return command_line::run;
}

namespace {

// One option's line: a name too long for its column puts the help on the
// next line.
void print_option(const char* name, const char* help) {
    if (std::strlen(name) > 15)
        std::printf("      %s\n%23s%s\n", name, "", help);
    else
        std::printf("      %-15s  %s\n", name, help);
}

}  // namespace

void print_usage() {
    std::fputs(usage_head, stdout);
    for (const value_option& option : value_options) {
        char name[64];
        std::snprintf(name, sizeof name, "--%s %s", option.name, option.value_name);
        print_option(name, option.help);
    }
    for (const flag_option& flag : flag_options) {
        char name[64];
        std::snprintf(name, sizeof name, "--%s", flag.name);
        print_option(name, flag.help);
    }
    std::fputs(usage_tail, stdout);
}

void print_version() { std::printf("mirvale %s\n", MIRVALE_VERSION); }
