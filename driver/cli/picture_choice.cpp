// SPDX-License-Identifier: MIT

#include "driver/cli/picture_choice.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fnmatch.h>

namespace {

// Decides which of the camera's pictures a run fetches, through one state object that option
// parsing, the walk and the summary share. The option values are parsed into it after
// choice_reset, and choice_options_agree then refuses combinations that cannot work. During the
// walk choice_takes_picture numbers each picture and tests it against the list, while
// choice_takes_first_chunk tests what the first chunk tells. List items are marked as they match,
// so that after choice_walk_finished the summary can name those that matched nothing.
struct choice_state {
    std::vector<pick_item> items;
    bool pick = false;
    bool since = false;
    bool until = false;
    int64_t since_seconds = 0;
    int64_t until_seconds = 0;
    std::string since_text;
    std::string until_text;
    bool thumbnails = false;
    // Pictures met by the walk; the count when the numbers were lost (-1: never).
    int met = 0;
    int known_until = -1;
    int left_out = 0;
    bool walk_finished = false;
};
choice_state choice;

constexpr long largest_number = 999999999;
// The latest time stamp a picture can carry: 32 bits unsigned.
constexpr int64_t latest_stamp = 0xFFFFFFFFLL;

bool numbered_text(const std::string& item) {
    for (char c : item)
        if ((c < '0' || c > '9') && c != '-') return false;
    return true;
}

// Digits from `at` to the end or a hyphen; false for none or too many.
bool read_number(const std::string& text, size_t* at, long* number) {
    long value = 0;
    size_t start = *at;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
        value = value * 10 + (text[*at] - '0');
        if (value > largest_number) return false;
        ++*at;
    }
    *number = value;
    // An unmoved position means no digit was there, which catches the missing number in "-5" or
    // "5-".
    return *at > start;
}

// "N" or "N-M"; `why` for anything else.
bool parse_numbered(const std::string& text, pick_item* item, std::string* why) {
    size_t at = 0;
    bool good = read_number(text, &at, &item->first);
    item->last = item->first;
    // numbered_text lets only digits and hyphens through, so what ended the first number is a
    // hyphen. In "3-7" the second read ends at 3, the end of the text; in "1-2-3" it stops at the
    // second hyphen and the item is refused.
    if (good && at < text.size()) {
        ++at;  // the hyphen
        good = read_number(text, &at, &item->last) && at == text.size();
    }
    if (!good) {
        *why = "is neither a number nor a range of two numbers (1-5)";
        return false;
    }
    // Refusing 0 keeps first == 0 free to mark a pattern, which item_names relies on.
    if (item->first == 0) {
        *why = "names picture 0: the first is 1";
        return false;
    }
    if (item->first > item->last) {
        *why = "is a range that goes down: write the smaller number first";
        return false;
    }
    return true;
}

// Two digits (or `count` digits) at `text`, no more than `most`.
bool digits(const char* text, int count, int most, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        // The terminating null is no digit, so a short text ends the loop before anything past it
        // is read.
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return v <= most;
}

// The seconds since 1970-01-01 00:00:00 UTC of a time of day in UTC
// (hour, minute and second in their ranges); false for a day that its
// month does not have, which timegm would carry into the next month.
bool utc_seconds(int year, int month, int day, int hour, int minute, int second, int64_t* seconds) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    time_t start = timegm(&when);
    // timegm normalizes `when`: 2003-02-30 comes back as 2 March, and the changed day gives it
    // away.
    if (when.tm_mday != day) return false;
    *seconds = start;
    return true;
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (or "-"): the seconds to subtract for UTC.
bool parse_offset(const char* text, int64_t* offset) {
    *offset = 0;
    if (*text == '\0') return true;
    if (std::strcmp(text, "Z") == 0) return true;
    if (*text != '+' && *text != '-') return false;
    int sign = *text == '-' ? -1 : 1;
    int hours = 0;
    int minutes = 0;
    if (!digits(text + 1, 2, 23, &hours)) return false;
    // Two digits matched after the sign, so this is at worst the terminator. "+05:30" and "+0530"
    // both give 19800.
    const char* rest = text + 3;
    if (*rest == ':') ++rest;
    if (*rest != '\0' && (!digits(rest, 2, 59, &minutes) || rest[2] != '\0')) return false;
    *offset = sign * (hours * 3600LL + minutes * 60LL);
    return true;
}

bool take_date(const char* value, const char* option, bool last_second, int64_t* seconds) {
    if (parse_choice_date(value, last_second, seconds)) return true;
    std::fprintf(stderr,
                 "mirvale: %s takes an ISO 8601 date or date and time (UTC), such as 2003-06-14 or "
                 "2003-06-14T10:21:33, not '%s'; see 'mirvale --help'\n",
                 option, value);
    return false;
}

bool item_names(const pick_item& item, int number, const char* file_name) {
    // A pattern needs no number and still matches once the numbers are lost; a range then gets 0
    // and matches nothing.
    if (item.first == 0) return fnmatch(item.pattern.c_str(), file_name, 0) == 0;
    return number > 0 && item.first <= number && number <= item.last;
}

}  // namespace

bool parse_pick_list(const char* list, std::vector<pick_item>* items, std::string* why) {
    items->clear();
    std::string text = list;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        pick_item item;
        // Commas split first, so a pattern cannot hold one. In "3," the second item starts at 2,
        // the length of the text, where substr gives the empty string that is refused below.
        item.text = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.text.empty()) {
            *why = "an empty item (two commas, or one at an end)";
            return false;
        }
        if (numbered_text(item.text)) {
            std::string item_why;
            if (!parse_numbered(item.text, &item, &item_why)) {
                *why = "'" + item.text + "' " + item_why;
                return false;
            }
        } else {
            item.pattern = item.text;
        }
        items->push_back(item);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool parse_choice_date(const char* text, bool last_second, int64_t* seconds) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (std::strlen(text) < 10 || !digits(text, 4, 9999, &year) || text[4] != '-' ||
        !digits(text + 5, 2, 12, &month) || text[7] != '-' || !digits(text + 8, 2, 31, &day))
        return false;
    if (month < 1 || day < 1) return false;
    const char* rest = text + 10;
    // The span the text names, in seconds: a day, a minute or a second.
    int64_t span = 86400;
    int64_t offset = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // An offset is read only after a time: in "2003-06-14Z" the Z is neither T nor a space, so the
    // text is refused.
    if (*rest != '\0') {
        if ((*rest != 'T' && *rest != ' ') || !digits(rest + 1, 2, 23, &hour) || rest[3] != ':' ||
            !digits(rest + 4, 2, 59, &minute))
            return false;
        rest += 6;
        span = 60;
        if (*rest == ':') {
            if (!digits(rest + 1, 2, 59, &second)) return false;
            rest += 3;
            span = 1;
        }
        if (!parse_offset(rest, &offset)) return false;
    }
    int64_t start = 0;
    // The offset is subtracted to reach UTC: "2003-06-14T10:21+02:00" gives 08:21:00, or 08:21:59
    // with `last_second`, its span being 60. A bare date then ends 86399 seconds after its start.
    if (!utc_seconds(year, month, day, hour, minute, second, &start)) return false;
    *seconds = start - offset + (last_second ? span - 1 : 0);
    return true;
}

bool take_pick_list(const char* value) {
    std::string why;
    // Parsing clears the items first, so a repeated --pick replaces the earlier list.
    if (!parse_pick_list(value, &choice.items, &why)) {
        std::fprintf(stderr, "mirvale: --pick '%s': %s; see 'mirvale --help'\n", value, why.c_str());
        return false;
    }
    choice.pick = true;
    return true;
}

bool take_since_date(const char* value) {
    choice.since = take_date(value, "--since", false, &choice.since_seconds);
    choice.since_text = value;
    return choice.since;
}

bool take_until_date(const char* value) {
    // Taking the last second lets --since and --until with the same date select that whole day.
    choice.until = take_date(value, "--until", true, &choice.until_seconds);
    choice.until_text = value;
    return choice.until;
}

// The option checks write into `choice` while the command line is read, so this has to run before
// the first of them.
void choice_reset() { choice = choice_state{}; }

bool choice_options_agree(bool list, bool thumbnails) {
    choice.thumbnails = thumbnails;
    if (list && choice_reads_first_chunk()) {
        std::fprintf(stderr,
                     "mirvale: --list reads no picture's first chunk, which tells its time stamp and "
                     "whether it is a thumbnail: it cannot go with --since, --until or --thumbnails; "
                     "see 'mirvale --help'\n");
        return false;
    }
    if (choice.since && choice.until && choice.since_seconds > choice.until_seconds) {
        std::fprintf(stderr, "mirvale: --since '%s' is after --until '%s': no picture is in between\n",
                     choice.since_text.c_str(), choice.until_text.c_str());
        return false;
    }
    // One limit beyond the range of stamps rules out every picture, while a --since before 1970
    // excludes nothing and passes.
    if ((choice.until && choice.until_seconds < 0) || (choice.since && choice.since_seconds > latest_stamp)) {
        std::fprintf(stderr,
                     "mirvale: a picture's time stamp lies from 1970 to 2106: --since '%s' --until '%s' "
                     "names none\n",
                     choice.since_text.c_str(), choice.until_text.c_str());
        return false;
    }
    return true;
}

bool choice_given() { return choice.pick || choice_reads_first_chunk(); }

bool choice_reads_first_chunk() { return choice.since || choice.until || choice.thumbnails; }

bool choice_takes_picture(const char* file_name) {
    // Pictures that the list leaves out are counted too, or the numbers of those after them would
    // slip.
    ++choice.met;
    if (!choice.pick) return true;
    int number = choice_number();
    bool taken = false;
    // There is no early exit: with "1-5,3" picture 3 has to mark both items, or the second could
    // be reported as naming nothing.
    for (pick_item& item : choice.items) {
        if (!item_names(item, number, file_name)) continue;
        item.named = true;
        taken = true;
    }
    return taken;
}

int choice_number() { return choice.known_until >= 0 ? 0 : choice.met; }

void choice_numbers_lost() {
    // Only the first loss is kept, as the numbers hold just up to there: lost after 12 pictures,
    // it stays 12 whatever is lost later.
    if (choice.known_until < 0) choice.known_until = choice.met;
}

bool choice_takes_first_chunk(uint32_t stamp, bool thumbnail, std::string* why) {
    // The comparison is made in 64 signed bits, so a limit before 1970 stays negative. A stamp
    // equal to a limit is taken.
    if (choice.since && stamp < choice.since_seconds) {
        *why = "shot before --since " + choice.since_text;
        return false;
    }
    if (choice.until && stamp > choice.until_seconds) {
        *why = "shot after --until " + choice.until_text;
        return false;
    }
    if (choice.thumbnails && !thumbnail) {
        *why = "not a thumbnail (--thumbnails)";
        return false;
    }
    return true;
}

void choice_left_out() { ++choice.left_out; }

int choice_left_out_count() { return choice.left_out; }

void choice_walk_finished() { choice.walk_finished = true; }

std::vector<std::pair<std::string, std::string>> choice_unnamed_items() {
    std::vector<std::pair<std::string, std::string>> unnamed;
    // A walk cut short proves nothing about items not yet matched, so none is reported.
    if (!choice.walk_finished) return unnamed;
    for (const pick_item& item : choice.items) {
        if (item.named) continue;
        char why[160];
        // The last case is reached only with the numbers intact: had they been lost after 12
        // pictures, an item ending at 12 or lower would already have been matched.
        if (item.first == 0)
            std::snprintf(why, sizeof why, "no file name on the camera matches it");
        else if (choice.known_until >= 0 && item.last > choice.known_until)
            std::snprintf(why, sizeof why,
                          "a folder before it was not listed, so which picture has that number is not known");
        else
            std::snprintf(why, sizeof why, "the camera has %d picture%s", choice.met,
                          choice.met == 1 ? "" : "s");
        unnamed.emplace_back(item.text, why);
    }
    return unnamed;
}
