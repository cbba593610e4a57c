// SPDX-License-Identifier: MIT

#include "driver/cli/options.h"

#include <cstdio>
#include <cstring>

#include "driver/cli/picture_choice.h"
#include "driver/cli/subfolder_pattern.h"
#include "driver/cli/visible_text.h"

// Turns the command line into the one global `options`, and prints the help from the same tables.
// The option macros of the header are expanded here into flag_options and value_options, whose
// member pointers say which field a name sets. parse_options resets `options`, hands each "--"
// argument to take_long_option, and keeps what is left as positional. Values are pointers into
// argv, not copies, so argv has to outlive their use.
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
    "Arguments (only the first character of each counts, but for a speed in bps):\n"
    "  SPEED  the starting speed: 0 (9600), 1 (19200), 2 (38400), 3 (57600) or\n"
    "         4 (115200 bps, also for any other character), or the speed itself\n"
    "         (9600 ... 115200); the run falls back one speed at a time until\n"
    "         the camera answers\n"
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
    "--pick, --since, --until and --thumbnails choose together: a picture comes\n"
    "when it passes each one given.  Picture N is the Nth line of --list.  LIST\n"
    "holds numbers, ranges (1-5) and shell patterns of the camera's file names\n"
    "('AUT_00[1-3]*'), separated by commas; a picture it does not name is never\n"
    "opened.  A DATE is 2003-06-14, 2003-06-14T10:21 or 2003-06-14T10:21:33, UTC\n"
    "as the names are (or with Z or an offset such as +02:00); --until takes in\n"
    "the whole day, or minute, that it names.  A picture's time stamp, and whether\n"
    "it is a thumbnail, are in its first chunk: with --since, --until or\n"
    "--thumbnails each picture costs its open and first chunk, as with\n"
    "--skip-existing, and one left out is not written.  The summary counts the\n"
    "pictures left out.\n"
    "\n"
    "Exit status: 0 every picture arrived whole (or was already here); 1 a picture\n"
    "did not arrive or could not be written, or a command of --exec failed; 2 a\n"
    "usage error; 255 the camera could not be reached (bad port argument, a port\n"
    "that does not open, no greeting); 128+N signal N stopped the run (130\n"
    "Ctrl-C): the answer in progress is read, open files released, then the\n"
    "session closed; a second Ctrl-C stops at once.\n";

// One line: what is wrong with which argument (no control byte of it
// reaches a terminal), and where to read more.
void usage_error(const char* problem, const char* argument) {
    std::fprintf(stderr, "mirvale: %s '%s'; see 'mirvale --help'\n", problem, shown_local(argument).text);
}

// --retries: 0 to 16 (the hard limit of attempts a unit gets).
bool take_retries(const char* value) {
    // The two messages below spell out this number too, so they change together with it.
    constexpr int most = 16;
    int number = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
        // The limit is tested before each further digit is added, so a long number is refused
        // before the int can overflow: at the third digit of 170, number is already 17.
        if (*digit < '0' || *digit > '9' || number > most) {
            usage_error("--retries takes a number from 0 to 16, not", value);
            return false;
        }
        number = number * 10 + (*digit - '0');
    }
    // Catches a number that passes the limit with its last digit, such as 17, where no further
    // digit runs the test above.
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
    std::fprintf(stderr, "mirvale: --subfolders '%s': %s; see 'mirvale --help'\n", shown_local(value).text,
                 shown_local(why).text);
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

// Names match whole, so "--rec" does not stand for "--record".
const value_option* find_value_option(const char* name) {
    for (const value_option& option : value_options)
        if (std::strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

// The value of a value option; false after a usage error.
bool take_value(const value_option& option, const char* value) {
    char shown_name[64];
    std::snprintf(shown_name, sizeof shown_name, "--%s", option.name);
    // The value is null when the option is the last argument, as argv ends in a null pointer.
    // Otherwise the next argument is taken whatever it looks like: in "--record --list" the file
    // name is "--list".
    if (value == nullptr || value[0] == '\0') {
        char problem[64];
        std::snprintf(problem, sizeof problem, "%s must follow", option.missing);
        usage_error(problem, shown_name);
        return false;
    }
    // The check comes before the store, so a refused value leaves the field as it was.
    // take_retries has by then set options.retries itself; the field gets the text.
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
    // One byte of bare is kept for the ending null, so names up to 63 bytes get through to the
    // lookup.
    if (name_length >= sizeof bare) {
        usage_error("unknown option", argument);
        return false;
    }
    std::memcpy(bare, name, name_length);
    bare[name_length] = '\0';

    // For "--retries=4" bare is "retries" and the value "4"; for "--retries 4" the value is *next
    // and *used becomes 2, so that the caller steps over both.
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
    // A flag is on by its presence alone: "--list=yes" is refused.
    if (equals) {
        usage_error("a value is not taken by the option", argument);
        return false;
    }
    if (help) *outcome = command_line::help;
    if (version) *outcome = command_line::version;
    if (flag) options.*(flag->field) = true;
    return true;
}

// What the argument at argv[*i] was to the option loop.
enum class argument_kind {
    option,          // an option, taken (*i is past it and its value)
    not_an_option,   // it does not begin with '-' (*i is unchanged)
    end_of_options,  // "--" (*i is past it)
    last,            // help, version or a usage error: `*outcome` says which
};

argument_kind take_argument(char** argv, int* i, command_line* outcome) {
    const char* argument = argv[*i];
    if (std::strcmp(argument, "-h") == 0) {
        *outcome = command_line::help;
        return argument_kind::last;
    }
    if (argument[0] != '-') return argument_kind::not_an_option;
    *outcome = command_line::usage_error;
    // No speed or port begins with '-': "-v" would otherwise be taken
    // for the speed argument and start a whole run.
    if (argument[1] == '\0') {
        std::fputs("mirvale: '-' is no option, and no speed or port; see 'mirvale --help'\n", stderr);
        return argument_kind::last;
    }
    if (argument[1] != '-') {
        usage_error("unknown option", argument);
        return argument_kind::last;
    }
    *outcome = command_line::run;
    if (argument[2] == '\0') {
        ++*i;
        return argument_kind::end_of_options;
    }
    int used = 1;
    if (!take_long_option(argument, argv + *i + 1, &used, outcome)) {
        *outcome = command_line::usage_error;
        return argument_kind::last;
    }
    if (*outcome != command_line::run) return argument_kind::last;
    *i += used;
    return argument_kind::option;
}

}  // namespace

command_line parse_options(int argc, char** argv) {
    options = option_values{};
    choice_reset();
    command_line outcome = command_line::run;
    argument_kind kind = argument_kind::end_of_options;
    int i = 1;
    while (i < argc && (kind = take_argument(argv, &i, &outcome)) == argument_kind::option) {
    }
    if (kind == argument_kind::last) return outcome;
    int first_positional = i;
    // The speed and the port are read as they stand, whatever they begin
    // with; after them, an option counts as it does before them (a command
    // line that ends in "--list" lists), while a word that is no option is
    // passed over as ever.  After "--" nothing is an option.
    if (kind == argument_kind::not_an_option) {
        for (i = first_positional + 2; i < argc;) {
            kind = take_argument(argv, &i, &outcome);
            if (kind == argument_kind::last) return outcome;
            if (kind == argument_kind::end_of_options) break;
            if (kind == argument_kind::not_an_option) ++i;
        }
    }
    if (options.no_record && (options.record != nullptr || options.new_only)) {
        const char* others = options.record == nullptr ? "--new-only"
                             : options.new_only        ? "--record or --new-only"
                                                       : "--record";
        std::fprintf(stderr, "mirvale: --no-record cannot go with %s; see 'mirvale --help'\n", others);
        return command_line::usage_error;
    }
    if (!choice_options_agree(options.list, options.thumbnails)) return command_line::usage_error;
    options.positional_count = argc - first_positional;
    options.positional = argv + first_positional;
    return command_line::run;
}

namespace {

// One option's line: a name too long for its column puts the help on the
// next line.
void print_option(const char* name, const char* help) {
    // The help starts after 23 columns: 6 spaces, 15 for the name, 2 more. "--skip-existing" fills
    // the 15 exactly; "--output-dir DIR" has 16 and wraps.
    if (std::strlen(name) > 15)
        std::printf("      %s\n%23s%s\n", name, "", help);
    else
        std::printf("      %-15s  %s\n", name, help);
}

}  // namespace

// --help and --version stand in usage_head by hand, as they are in neither table; the other
// options are listed in the order of the macros, those with a value first.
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
