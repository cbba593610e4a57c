// SPDX-License-Identifier: MIT
#include "driver/importer/run_report.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "driver/cli/options.h"
#include "driver/cli/picture_choice.h"
#include "driver/picture/picture_folder.h"

namespace {

// Null without --report and again after report_summary; write_line then drops the event, while the
// counters still go up.
FILE* report = nullptr;

// Totals for the summary line. Skipped pictures and items that name nothing have no counter, so
// only their own lines tell of them.
struct event_counts {
    int downloaded = 0;
    int already_here = 0;
    int imported_before = 0;
    int damaged = 0;
    int failed = 0;
    int exec_failed = 0;
    int left_out = 0;
    int listed = 0;
};
event_counts counts;

using json = nlohmann::ordered_json;

// The library's own check, as it makes when it writes a string.
bool valid_utf8(const std::string& text) {
    // Building the json value does not check the bytes; dump() does, and throws type_error on
    // invalid UTF-8.
    try {
        (void)json(text).dump();
        return true;
    } catch (const json::type_error&) {
        return false;
    }
}

// Each byte as the character of its number.
std::string latin1_to_utf8(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        // Where char is signed, 0xE9 would be -23, pass the test below as ASCII and go out
        // unconverted.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // 0xE9 becomes 0xC3 (0xC0 | 3) and then 0xA9 (0x80 | 0x29), which is é in UTF-8.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// Converted even when the bytes happen to be valid UTF-8: 0xC3 0xA9 comes out as two characters,
// so a reader can always get the camera's exact bytes back.
json camera_text(const char* camera_path) { return report_text(camera_path, false); }

json local_path(const char* path) {
    // A missing path is written as JSON null, not as an empty string.
    if (path == nullptr || path[0] == '\0') return nullptr;
    return report_text(path, true);
}

// Each line is on disk before the run goes on: a power cut takes at most
// the line being written, never one before it, and leaves no gap of zeros
// where a line was.
void write_line(const json& line) {
    if (report == nullptr) return;
    // dump() without an indent escapes line breaks inside strings, so each event stays on one
    // line. It throws on invalid UTF-8, which is why paths and reasons pass through report_text
    // first.
    std::string text = line.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), report);
    // fdatasync sees only what the kernel already has, so stdio's buffer must be emptied before
    // it.
    std::fflush(report);
    fdatasync(fileno(report));
}

}  // namespace

// Gives text that dump() accepts for whatever bytes come in; null counts as empty. The choice is
// made for the whole string: a single invalid byte has all of it converted, its valid UTF-8
// sequences included.
std::string report_text(const char* bytes, bool keep_utf8) {
    std::string text = bytes != nullptr ? bytes : "";
    if (keep_utf8 && valid_utf8(text)) return text;
    return latin1_to_utf8(text);
}

// True without --report as well; false only when the file cannot be opened.
bool report_open() {
    if (options.report == nullptr) return true;
    counts = event_counts{};
    // "w" empties an older report, and "e" closes the file on exec, so that an --exec command does
    // not inherit it.
    report = std::fopen(options.report, "we");
    if (report == nullptr) return false;
    // The report's name, and the emptying of an older report of that name,
    // are on disk before its first line.
    fdatasync(fileno(report));
    sync_entry(options.report);
    return true;
}

void report_saved(const char* camera_path, const char* path, int64_t size, const char* time,
                  const char* sha256) {
    ++counts.downloaded;
    // The list of pairs becomes a JSON object, and ordered_json keeps the keys in the order
    // written here. `time` and `sha256` go in as they are, so they must be non-null, valid UTF-8.
    write_line({{"event", "saved"},
                {"camera_path", camera_text(camera_path)},
                {"path", local_path(path)},
                {"size", size},
                {"time", time},
                {"sha256", sha256}});
}

void report_already_here(const char* camera_path, const char* path) {
    ++counts.already_here;
    write_line(
        {{"event", "already_here"}, {"camera_path", camera_text(camera_path)}, {"path", local_path(path)}});
}

void report_imported_before(const char* camera_path, const char* path) {
    ++counts.imported_before;
    write_line({{"event", "imported_before"},
                {"camera_path", camera_text(camera_path)},
                {"path", local_path(path)}});
}

void report_damaged(const char* camera_path, const char* path, int64_t received, int64_t reported) {
    ++counts.damaged;
    // "size" is what the camera reported, "received" what came whole.
    write_line({{"event", "damaged"},
                {"camera_path", camera_text(camera_path)},
                {"path", local_path(path)},
                {"received", received},
                {"size", reported}});
}

void report_failed(const char* camera_path, const char* reason) {
    // Counts folders not listed and pictures never fetched too, since outcome.cpp reports both
    // through here.
    ++counts.failed;
    write_line({{"event", "failed"},
                {"camera_path", camera_text(camera_path)},
                {"reason", report_text(reason, true)}});
}

void report_skipped(const char* camera_path) {
    write_line({{"event", "skipped"}, {"camera_path", camera_text(camera_path)}, {"size", 0}});
}

// Numbers start at 1; zero or less is written as null. Both branches are made json so that the
// conditional has one type.
json picture_number(int number) { return number > 0 ? json(number) : json(nullptr); }

void report_left_out(const char* camera_path, int number, const char* reason) {
    ++counts.left_out;
    write_line({{"event", "left_out"},
                {"camera_path", camera_text(camera_path)},
                {"number", picture_number(number)},
                {"reason", report_text(reason, true)}});
}

void report_names_nothing(const char* item, const char* reason) {
    write_line({{"event", "names_nothing"},
                {"pick", report_text(item, true)},
                {"reason", report_text(reason, true)}});
}

void report_listed(int number, const char* camera_path, int64_t size) {
    ++counts.listed;
    write_line({{"event", "listed"},
                {"number", picture_number(number)},
                {"camera_path", camera_text(camera_path)},
                {"size", size}});
}

void report_exec_failed(const char* camera_path, const char* path, const char* reason) {
    // Can exceed the downloaded count, because commands owed from earlier runs are reported here
    // too.
    ++counts.exec_failed;
    write_line({{"event", "exec_failed"},
                {"camera_path", camera_text(camera_path)},
                {"path", local_path(path)},
                {"reason", report_text(reason, true)}});
}

// Must come after the hooks and every other event: it writes the totals and closes the file.
void report_summary(int status) {
    json summary = {{"event", "summary"},
                    {"downloaded", counts.downloaded},
                    {"already_here", counts.already_here},
                    {"imported_before", counts.imported_before},
                    {"damaged", counts.damaged},
                    {"failed", counts.failed}};
    // Only then: the summary of a run without a failed command stays as it was.
    if (counts.exec_failed > 0) summary["exec_failed"] = counts.exec_failed;
    // Written even at 0 when a choice was given, unlike exec_failed above.
    if (choice_given()) summary["left_out"] = counts.left_out;
    if (options.list) summary["listed"] = counts.listed;
    summary["status"] = status;
    write_line(summary);
    if (report != nullptr) std::fclose(report);
    // Turns any later event into a no-op instead of a write to a closed file.
    report = nullptr;
}
