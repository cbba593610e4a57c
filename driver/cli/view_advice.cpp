// SPDX-License-Identifier: MIT
// The advice that names what to type or whom to ask: the command line as
// the user gave it, quoted for the shell; the port's label; who may use a
// device after a permission denied.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>

#include "driver/cli/options.h"
#include "driver/cli/view.h"
#include "driver/cli/view_parts.h"
#include "driver/cli/visible_text.h"

using namespace view_parts;

namespace {

// The groups that own serial ports on the usual systems.  Joining one
// gives the serial ports and nothing more; joining root, tty (every
// terminal) or another device's group would give far more.
const char* const serial_groups[] = {"dialout", "uucp", "dialer"};

bool serial_group(const char* name) {
    for (const char* serial : serial_groups)
        if (std::strcmp(name, serial) == 0) return true;
    return false;
}

// The serial group of this system, for the advice to give a device to it.
const char* usual_serial_group() {
    for (const char* serial : serial_groups)
        if (getgrnam(serial) != nullptr) return serial;
    return serial_groups[0];
}

// Who may use a device, for the advice after a permission denied.
struct device_owner {
    bool known = false;
    char user[64] = "";
    char group[64] = "";
    unsigned mode = 0;
    bool group_may_use = false;  // the group may read and write it
};

device_owner owner_of(const char* device) {
    device_owner owner;
    struct stat info {};
    if (stat(device, &info) != 0) return owner;
    owner.known = true;
    const passwd* user = getpwuid(info.st_uid);
    const group* g = getgrgid(info.st_gid);
    if (user != nullptr)
        std::snprintf(owner.user, sizeof owner.user, "%s", user->pw_name);
    else
        std::snprintf(owner.user, sizeof owner.user, "%u", static_cast<unsigned>(info.st_uid));
    if (g != nullptr)
        std::snprintf(owner.group, sizeof owner.group, "%s", g->gr_name);
    else
        std::snprintf(owner.group, sizeof owner.group, "%u", static_cast<unsigned>(info.st_gid));
    owner.mode = static_cast<unsigned>(info.st_mode) & 07777U;
    owner.group_may_use = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return owner;
}

// Whether every character of `argument` is shown as it is: valid UTF-8
// without a control character.
bool shown_whole(const char* argument) {
    for (const char* c = argument; *c != '\0';) {
        size_t length = shown_character_length(c);
        if (length == 0) return false;
        c += length;
    }
    return true;
}

// `argument` in $'...', which a shell turns back into the same bytes: the
// backslash and the quote escaped, then each control character and byte of
// no valid UTF-8 as \xHH, as visible_local_text writes them.
void quote_with_escapes(const char* argument, char* text, size_t size) {
    std::string escaped;
    for (const char* c = argument; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '\'') escaped += '\\';
        escaped += *c;
    }
    std::string visible(size - 3, '\0');  // the room left by "$'", "'" and the NUL
    visible_local_text(escaped.c_str(), visible.data(), visible.size());
    std::snprintf(text, size, "$'%s'", visible.c_str());
}

// `argument` as a shell reads it back: as it is when it holds only safe
// characters; in single quotes when every character of it can be shown;
// otherwise in $'...' with its unsafe bytes escaped.
void quote_for_shell(const char* argument, char* text, size_t size) {
    bool plain = argument[0] != '\0';
    for (const char* c = argument; *c != '\0'; ++c)
        plain = plain &&
                (std::isalnum(static_cast<unsigned char>(*c)) || std::strchr("_./=:,@%+-", *c) != nullptr);
    if (plain) {
        std::snprintf(text, size, "%s", argument);
        return;
    }
    if (!shown_whole(argument)) {
        quote_with_escapes(argument, text, size);
        return;
    }
    size_t at = 0;
    text[at++] = '\'';
    for (const char* c = argument; *c != '\0' && at + 6 < size; ++c) {
        if (*c == '\'') {
            std::memcpy(text + at, "'\\''", 4);  // end the quote, a quoted quote, quote again
            at += 4;
        } else {
            text[at++] = *c;
        }
    }
    text[at++] = '\'';
    text[at] = '\0';
}

}  // namespace

namespace view_parts {

char given_command[512] = "mirvale";

// Permission denied: join the device's group only where that group is one
// for serial devices and may use it; otherwise who owns it, and the udev
// rule that gives it to the serial group.
void say_permission_denied(const char* label, const char* device, int error) {
    device_owner owner = owner_of(device);
    if (owner.known && owner.group_may_use && serial_group(owner.group)) {
        say("cannot open %s: %s - join the group '%s' (sudo usermod -aG %s $USER) and log in again", label,
            std::strerror(error), owner.group, owner.group);
    } else if (owner.known) {
        say("cannot open %s: %s - it belongs to user %s, group %s, mode %04o; a udev rule can give it to "
            "the group %s: see PERMISSIONS in 'man mirvale'",
            label, std::strerror(error), owner.user, owner.group, owner.mode, usual_serial_group());
    } else {
        say("cannot open %s: %s - see PERMISSIONS in 'man mirvale'", label, std::strerror(error));
    }
}

// A --new-only run again fetches what is not in the record, wherever the
// pictures saved before are now; --skip-existing instead would fetch again
// every picture moved out of the folder.  So the advice keeps the run's own
// options, and only a run that had neither gets --skip-existing.
const char* fetch_again(fix_first fix) {
    static const char* const first[] = {"", "move what is in the way, then ", "free some space, then ",
                                        "make the folder writable, then "};
    const char* with = "--skip-existing";
    if (options.new_only) with = options.skip_existing ? "--new-only --skip-existing" : "--new-only";
    static char advice[200];
    std::snprintf(advice, sizeof advice, "%srun again with %s to fetch only what is missing",
                  first[static_cast<int>(fix)], with);
    return advice;
}

bool named_device(const char* port, const char* device) { return std::strcmp(port, device) == 0; }

void label_port(const char* port, const char* device, char (&label)[port_label_size]) {
    if (named_device(port, device)) {
        visible_local_text(device, label, sizeof label);
        return;
    }
    char shown_device[port_label_size - 16];  // the room left by "serialN (" and ")"
    visible_local_text(device, shown_device, sizeof shown_device);
    std::snprintf(label, sizeof label, "%s (%s)", port, shown_device);
}

}  // namespace view_parts

void view_command_line(int argc, char** argv) {
    std::snprintf(given_command, sizeof given_command, "mirvale");
    for (int i = 1; i < argc; ++i) {
        char quoted[sizeof given_command];
        quote_for_shell(argv[i], quoted, sizeof quoted);
        size_t used = std::strlen(given_command);
        if (used + 1 + std::strlen(quoted) + 4 >= sizeof given_command) {
            std::snprintf(given_command + used, sizeof given_command - used, " ...");
            return;
        }
        std::snprintf(given_command + used, sizeof given_command - used, " %s", quoted);
    }
}
