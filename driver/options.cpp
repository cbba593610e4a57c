// SPDX-License-Identifier: MIT

#include "driver/options.h"

#include <cstdio>
#include <cstring>

// Turns the command line into the global `options` and prints the help and version texts.
// parse_options() resets `options`, then walks the arguments from the front and hands each long
// one to take_long_option(), which stores a value, sets a flag or asks for help or the version.
// The walk ends at the first argument that is no option, and the rest are recorded as positional.
// The flag table built from the header's list serves both the lookup and the help text. The
// strings in `options` point into `argv`, which must outlive them.
option_values options;

namespace {

struct flag_option {
    const char* name;
    bool option_values::*field;
    const char* help;
};

// A line added to the header's list creates the field, its lookup here and its help line together.
#define MIRVALE_FLAG_ENTRY(field, name, help) {name, &option_values::field, help},
const flag_option flag_options[] = {MIRVALE_FLAG_OPTIONS(MIRVALE_FLAG_ENTRY)};
#undef MIRVALE_FLAG_ENTRY

const char usage_head[] =
    "Usage: mirvale [OPTION]... [SPEED [PORT]]\n"
    "Copies the pictures stored in a serial-line digital still camera into the\n"
    "current folder.\n"
    "\n"
    "Arguments (only the first character of each counts):\n"
    "  SPEED  the starting speed: 0 (9600), 1 (19200), 2 (38400), 3 (57600) or\n"
    "         4 (115200 bps, also for any other character); the run falls back\n"
    "         one speed at a time until the camera answers\n"
    "  PORT   the port number, 1 to 4 (default 1)\n"
    "\n"
    "Options:\n"
    "  -h, --help           show this text and exit\n"
    "      --version        show the version and exit\n"
    "      --device PATH    use the serial device PATH instead of the port's device\n"
    "      --retries N      give a damaged picture, listing or reply up after N\n"
    "                       attempts in a row that repair nothing (default 4;\n"
    "                       at most 16 attempts in all)\n";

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
    "the name is taken; no file is ever replaced.  The trace of the exchange with\n"
    "the camera goes to standard output, the progress to standard error.\n"
    "\n"
    "Exit status: 0 every picture arrived whole (or was already here); 1 a picture\n"
    "did not arrive or could not be written; 2 a usage error; 255 the camera could\n"
    "not be reached (bad port argument, a port that does not open, no greeting);\n"
    "128+N signal N stopped the run (130 Ctrl-C): the answer in progress is read,\n"
    "open files released, then the session closed; a second Ctrl-C stops at once.\n";

// One line: what is wrong with which argument, and where to read more.
void usage_error(const char* problem, const char* argument) {
    std::fprintf(stderr, "mirvale: %s '%s'; see 'mirvale --help'\n", problem, argument);
}

const flag_option* find_flag(const char* name) {
    for (const flag_option& flag : flag_options)
        if (std::strcmp(flag.name, name) == 0) return &flag;
    return nullptr;
}

// The value of --retries: a whole number from 0 to the attempt limit.
bool take_retries(const char* value) {
    // The two messages below spell this limit out, so they must change with it.
    constexpr int most = 16;
    if (value == nullptr || value[0] == '\0') {
        usage_error("a number must follow", "--retries");
        return false;
    }
    int number = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
        // Testing `number` before the next digit is added keeps it at 169 or less (16 * 10 + 9),
        // so no length of input overflows it. "170" stops at its third character, when `number` is
        // 17.
        if (*digit < '0' || *digit > '9' || number > most) {
            usage_error("--retries takes a number from 0 to 16, not", value);
            return false;
        }
        number = number * 10 + (*digit - '0');
    }
    // Catches what the last digit pushed over the limit: "17" leaves the loop as 17, untested
    // until here.
    if (number > most) {
        usage_error("--retries takes a number from 0 to 16, not", value);
        return false;
    }
    // Stored only once the whole text has passed; when the option is repeated, the last value
    // stands.
    options.retries = number;
    return true;
}

// One "--NAME" or "--NAME=VALUE" argument; `next` is the argument after it,
// which --device and --retries take as their value.  False after a usage error.
bool take_long_option(const char* argument, char** next, int* used, command_line* outcome) {
    const char* name = argument + 2;
    const char* equals = std::strchr(name, '=');
    size_t name_length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
    char bare[64];
    // A name of 63 characters still leaves room for the terminator; a longer one is refused before
    // the copy.
    if (name_length >= sizeof bare) {
        usage_error("unknown option", argument);
        return false;
    }
    std::memcpy(bare, name, name_length);
    bare[name_length] = '\0';

    if (std::strcmp(bare, "retries") == 0) {
        // After the last argument `*next` is the null that ends `argv`, which take_retries()
        // refuses like an empty value.
        const char* value = equals ? equals + 1 : *next;
        if (!take_retries(value)) return false;
        // The value was an argument of its own, so the caller must step over two; with "=" it
        // steps over one.
        if (!equals) *used = 2;
        return true;
    }
    if (std::strcmp(bare, "device") == 0) {
        // The next argument is taken as it stands, even one that begins with "--".
        const char* value = equals ? equals + 1 : *next;
        if (value == nullptr || value[0] == '\0') {
            usage_error("a device path must follow", "--device");
            return false;
        }
        options.device = value;
        if (!equals) *used = 2;
        return true;
    }
    const flag_option* flag = find_flag(bare);
    bool help = std::strcmp(bare, "help") == 0;
    bool version = std::strcmp(bare, "version") == 0;
    if (flag == nullptr && !help && !version) {
        usage_error("unknown option", argument);
        return false;
    }
    // Tested after the name, so "--list=yes" gets this message while an unknown name with a value
    // is reported as unknown.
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
    // A second call starts from the defaults again, with nothing left from the first.
    options = option_values{};
    int i = 1;
    while (i < argc) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-h") == 0) return command_line::help;
        // A single dash does not make an option: "-x" ends the walk and becomes the first
        // positional argument.
        if (std::strncmp(argument, "--", 2) != 0) break;
        if (argument[2] == '\0') {
            // Steps over the "--" itself, so that in "-- --list" the positional argument is
            // "--list".
            ++i;
            break;
        }
        int used = 1;
        command_line outcome = command_line::run;
        if (!take_long_option(argument, argv + i + 1, &used, &outcome)) return command_line::usage_error;
        // Help and version end the walk at once: what follows them is not checked, but a mistake
        // before them is still a usage error.
        if (outcome != command_line::run) return outcome;
        i += used;
    }
    // For "mirvale --retries 3 2 1", `argc` is 5 and `i` goes from 1 to 3, which leaves two
    // positional arguments, "2" and "1". `i` never passes `argc`, since a missing value was
    // refused above.
    options.positional_count = argc - i;
    options.positional = argv + i;
    return command_line::run;
}

void print_usage() {
    std::fputs(usage_head, stdout);
    for (const flag_option& flag : flag_options) {
        char name[64];
        // "--skip-existing" has exactly 15 characters and stays on its line; "--no-flow-control"
        // has 17 and wraps. The help starts at column 23 either way: 6 spaces, 15 for the name and
        // 2 more.
        std::snprintf(name, sizeof name, "--%s", flag.name);
        // A name too long for its column puts the help on the next line.
        if (std::strlen(name) > 15)
            std::printf("      %s\n%23s%s\n", name, "", flag.help);
        else
            std::printf("      %-15s  %s\n", name, flag.help);
    }
    std::fputs(usage_tail, stdout);
}

void print_version() { std::printf("mirvale %s\n", MIRVALE_VERSION); }
