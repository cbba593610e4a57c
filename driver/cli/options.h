// SPDX-License-Identifier: MIT
// The command line: options, and up to two positional arguments of which
// only the first character counts (the starting speed index, or a speed in
// bits per second, then the port number), with more options after them.
// Every option is declared here.
#pragma once

// The flags, one line each: the field in `options`, the name after "--",
// and the line of the help text.
#define MIRVALE_FLAG_OPTIONS(FLAG)                                                                       \
    FLAG(skip_existing, "skip-existing", "do not transfer a picture already in the folder")              \
    FLAG(list, "list", "list the camera's pictures and sizes, download nothing")                         \
    FLAG(no_flow_control, "no-flow-control", "no RTS/CTS flow control, for a cable without those lines") \
    FLAG(no_shot_time, "no-shot-time", "keep the download time as each file's modification time")        \
    FLAG(new_only, "new-only", "do not transfer a picture that the download record has")                 \
    FLAG(no_record, "no-record", "neither read nor write a download record")                             \
    FLAG(thumbnails, "thumbnails", "fetch only the thumbnails (thm_ files)")

// The options with a value ("--NAME VALUE" or "--NAME=VALUE"): the field,
// the name, the value's name, what the value is (for a usage error without
// one), the check of a value given (null: any that is not empty; a check
// reports its own usage error) and the line of the help text.
#define MIRVALE_VALUE_OPTIONS(VALUE)                                                            \
    VALUE(device, "device", "PATH", "a device path", nullptr,                                   \
          "use the serial device PATH instead of the port's device")                            \
    VALUE(output_dir, "output-dir", "DIR", "a folder", nullptr,                                 \
          "put the pictures into DIR, made when missing")                                       \
    VALUE(subfolders, "subfolders", "PATTERN", "a pattern", take_subfolders,                    \
          "folders by each picture's time stamp (UTC), e.g. %Y/%m/%d")                          \
    VALUE(record, "record", "FILE", "a file name", nullptr, "keep the download record in FILE") \
    VALUE(exec, "exec", "COMMAND", "a command", nullptr,                                        \
          "run COMMAND for each picture saved, after the session")                              \
    VALUE(report, "report", "FILE", "a file name", nullptr,                                     \
          "write each picture's outcome to FILE as JSON lines")                                 \
    VALUE(pick, "pick", "LIST", "a list of pictures", take_pick_list,                           \
          "fetch only the pictures LIST names (1-5,9 or 'AUT_00*')")                            \
    VALUE(since, "since", "DATE", "a date", take_since_date,                                    \
          "fetch only the pictures shot at DATE (UTC) or later")                                \
    VALUE(until, "until", "DATE", "a date", take_until_date,                                    \
          "fetch only the pictures shot at DATE (UTC) or before")                               \
    VALUE(retries_text, "retries", "N", "a number", take_retries,                               \
          "ask a picture, listing or reply again up to N times\n"                               \
          "                       in a row while nothing new comes (default 15)")

struct option_values {
#define MIRVALE_FLAG_FIELD(field, name, help) bool field = false;
    MIRVALE_FLAG_OPTIONS(MIRVALE_FLAG_FIELD)
#undef MIRVALE_FLAG_FIELD
    // Each null when not given; --device is used in place of the port number's device.
#define MIRVALE_VALUE_FIELD(field, name, value, missing, check, help) const char* field = nullptr;
    MIRVALE_VALUE_OPTIONS(MIRVALE_VALUE_FIELD)
#undef MIRVALE_VALUE_FIELD
    // --retries N: how many times in a row a unit (a picture, a folder
    // listing, a reply pair) is asked again while its attempts bring nothing
    // new (driver/session/patience.h).
    int retries = 15;
    // The positional arguments (the first two count).
    int positional_count = 0;
    char** positional = nullptr;
};

extern option_values options;

enum class command_line { run, help, version, usage_error };

// Reads the options into `options`.  An argument that begins with "--" is an
// option, and so is "-h"; any other that begins with '-' is a usage error.
// The first argument that does not begin with '-' and everything after it
// are positional; of them the first two are the speed and the port whatever
// they begin with, and after those an option is read as an option again,
// while a word that begins with no '-' is passed over.  "--" alone ends the
// options.  A usage error has been reported on standard error (one line)
// when this returns usage_error.
command_line parse_options(int argc, char** argv);

// The usage text for --help, and the version line for --version.
void print_usage();
void print_version();
