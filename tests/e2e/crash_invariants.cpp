// SPDX-License-Identifier: MIT
#include "tests/e2e/crash_invariants.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdexcept>

#include "tests/e2e/expected_trace.h"

namespace crash {

namespace {

// Builds test imports whose camera description and expected pictures come from the same list of
// shots, then checks the files a stopped run left against them. The path is ten_pictures or
// four_pictures, import_run, record_rows, crash_problems, then rerun_of and rerun_problems, which
// applies crash_problems again to the second run's files. File maps are keyed by path relative to
// the working folder, so paths from the record and the report are cut down to that form before
// lookup. Checks add a text per problem to a list instead of stopping at the first, so an empty
// list means that the invariants held.
struct Shot {
    const char* camera_folder;
    const char* name;
    std::size_t size;
    const char* time;  // UTC, as the disk description takes it
};

// Derives both the disk text and the expected files from each shot, so the simulated camera and
// the checks cannot drift apart.
Import import_of(const std::vector<Shot>& shots) {
    Import import;
    std::string folder;
    for (const Shot& shot : shots) {
        // A folder line is written only when the camera folder changes, so shots of one folder
        // must stand next to each other; otherwise that folder would be declared twice.
        if (folder != shot.camera_folder) {
            folder = shot.camera_folder;
            import.disk_text += "folder " + folder + "\n";
        }
        import.disk_text += std::string("file ") + shot.name + " size=" + std::to_string(shot.size) +
                            " timestamp=" + shot.time + "\n";
        tm when{};
        // strptime gives null when the text does not fit the format, so a mistyped time in a table
        // stops the test here instead of yielding a wrong file name.
        if (strptime(shot.time, "%Y-%m-%dT%H:%M:%S", &when) == nullptr)
            throw std::invalid_argument(shot.time);
        // timegm reads the fields as UTC; mktime would apply the machine's time zone and shift the
        // stamp that the expected content is made from.
        time_t stamp = timegm(&when);
        char month[16];
        char base[32];
        // For 2003-06-14T10:21:33 this gives "2003/06/" and the next call "aut_20030614-102133".
        // The layout must agree with the --subfolders pattern in import_arguments, or no saved
        // file would match its picture.
        std::strftime(month, sizeof month, "%Y/%m/", &when);
        std::strftime(base, sizeof base, "aut_%Y%m%d-%H%M%S", &when);
        import.pictures.push_back(
            {std::string(R"(REMOVABLE_1:\DC97\)") + folder + "\\" + shot.name, std::string("out/") + month,
             base, e2e::expect::counter_content(shot.size, static_cast<std::uint32_t>(stamp))});
    }
    return import;
}

// A prefix match at the start of the path, so "record.sqlite3-wal" counts along with the database
// itself, while a file of that name under "out/" does not.
bool is_record_file(const std::string& path) { return path.rfind(record_file, 0) == 0; }

// ".mirvale-<process>-<number>.part"
bool is_temporary(const std::string& name) {
    static const std::string prefix = ".mirvale-", suffix = ".part";
    // The length test comes first and is strict: prefix and suffix take 9 + 5 = 14 characters, so
    // a name must have at least 15. That keeps the two from overlapping and the lengths computed
    // below from wrapping around.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // For ".mirvale-123-4.part" the middle is "123-4", split at its first dash into "123" and "4".
    // A second dash, as in "1-2-3", leaves "2-3" as the number and is refused, as is an empty
    // half.
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::size_t dash = middle.find('-');
    auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

// Whether `name` is one the naming rule gives `base`: "<base>.jpg" or
// "<base>-<k>.jpg", k from 2 up.
bool named_for(const std::string& name, const std::string& base) {
    if (name == base + ".jpg") return true;
    // The 6 is the shortest tail after the base: a dash, one digit and ".jpg". It also keeps the
    // length subtracted in the next line from going below one.
    if (name.rfind(base + "-", 0) != 0 || name.size() < base.size() + 6) return false;
    std::string number = name.substr(base.size() + 1, name.size() - base.size() - 5);
    return name.compare(name.size() - 4, 4, ".jpg") == 0 && !number.empty() && number[0] >= '2' &&
           number.find_first_not_of("0123456789") == std::string::npos;
}

// The folder keeps its trailing slash, as Picture::folder does, so the two compare directly; a
// path without a slash gets an empty folder.
void split(const std::string& path, std::string* folder, std::string* name) {
    std::size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns a pointer into import.pictures, or null when folder or name fits none. copies compares
// that address, so the import must outlive the result and its vector must not change meanwhile.
const Picture* picture_named(const Import& import, const std::string& path) {
    std::string folder, name;
    split(path, &folder, &name);
    for (const Picture& picture : import.pictures)
        if (picture.folder == folder && named_for(name, picture.base)) return &picture;
    return nullptr;
}

// An absolute path of a run's working folder ("/tmp/mirvale-e2e.X/work/out/a.jpg")
// relative to it ("out/a.jpg"), whichever run it was.
std::string relative(const std::string& absolute) {
    // Searches from the end, so a "/work/" higher up in the path is not taken for the working
    // folder. A path without one, such as one already relative, comes back unchanged.
    std::size_t at = absolute.rfind("/work/");
    return at == std::string::npos ? absolute : absolute.substr(at + 6);
}

void check_report(const Files& files, bool cut_last_line, std::vector<std::string>& problems) {
    auto report = files.find(report_file);
    // A run without a report, or one stopped before it made the file, breaks no invariant.
    if (report == files.end()) return;
    const std::string& text = report->second;
    std::size_t start = 0;
    int number = 0;
    // Only text ended by a newline is parsed here; whatever follows the last newline is left from
    // `start` on for the check after the loop.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        ++number;
        // With exceptions turned off, bad text gives a discarded value, so one broken line becomes
        // a problem and the later lines are still read.
        nlohmann::json line = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
        start = end + 1;
        if (line.is_discarded() || !line.is_object() || !line.contains("event")) {
            problems.push_back("report line " + std::to_string(number) + " is not whole JSON");
            continue;
        }
        if (line["event"] != "saved") continue;
        std::string path = relative(line.value("path", ""));
        auto file = files.find(path);
        // The missing-file test must come first, since the iterator may be followed only when the
        // file was found. A saved line without a path or digest falls back to an empty string and
        // is reported too.
        if (file == files.end() || sha256(file->second) != line.value("sha256", ""))
            problems.push_back("the report has " + path + " saved, but it is not there whole");
    }
    if (start < text.size() && !cut_last_line)
        problems.push_back("the report ends in a line cut short: " + text.substr(start));
}

}  // namespace

// The capture times all differ, so each picture has a base of its own and picture_named, which
// returns the first match, cannot mix two up.
Import ten_pictures() {
    return import_of({{"CTG_0001", "AUT_0001.JPG", 3000, "2003-06-14T10:21:33"},
                      {"CTG_0001", "AUT_0002.JPG", 20000, "2003-06-14T11:00:00"},
                      {"CTG_0001", "AUT_0003.JPG", 3000, "2003-06-20T08:00:00"},
                      {"CTG_0001", "AUT_0004.JPG", 3000, "2003-07-01T09:00:00"},
                      {"CTG_0002", "AUT_0005.JPG", 3000, "2004-01-02T03:04:05"},
                      {"CTG_0002", "AUT_0006.JPG", 20000, "2004-01-03T03:04:05"},
                      {"CTG_0002", "AUT_0007.JPG", 3000, "2004-01-04T03:04:05"},
                      {"CTG_0003", "AUT_0008.JPG", 3000, "2004-02-01T12:00:00"},
                      {"CTG_0003", "AUT_0009.JPG", 20000, "2004-02-02T12:00:00"},
                      {"CTG_0003", "AUT_0010.JPG", 3000, "2004-02-03T12:00:00"}});
}

Import four_pictures() {
    return import_of({{"CTG_0001", "AUT_0001.JPG", 3000, "2003-06-14T10:21:33"},
                      {"CTG_0001", "AUT_0002.JPG", 20000, "2003-06-14T11:00:00"},
                      {"CTG_0001", "AUT_0003.JPG", 3000, "2003-07-01T09:00:00"},
                      {"CTG_0002", "AUT_0004.JPG", 3000, "2004-01-02T03:04:05"}});
}

std::vector<std::string> import_arguments(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--output-dir", "out", "--subfolders", "%Y/%m", "--record", record_file};
    // The extra options go in before the speed, which stays the last argument.
    args.insert(args.end(), extra.begin(), extra.end());
    args.emplace_back("4");
    return args;
}

e2e::Run import_run(const Import& import, const std::string& script, const std::vector<std::string>& extra) {
    e2e::Run run;
    run.disk_text = import.disk_text;
    run.camera = {"--listing-body", "40"};
    run.program = "/bin/sh";
    // After `-c script`, sh takes the next argument as $0 and the rest as $1 onwards, so a script
    // starts the program with "$0" "$@".
    run.args = {"-c", script, e2e::mirvale()};
    std::vector<std::string> args = import_arguments(extra);
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.timeout_seconds = 90;
    return run;
}

std::string under_strace(const std::string& options) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Settings already in the environment are kept, with detect_leaks=0 put last so that it
    // overrides an earlier value.
    std::string sanitizer =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    // `exec` puts strace in the shell's place, so no shell stays between it and whoever started
    // the script. `options` is pasted in unquoted for the shell to split into words, while the
    // quoted "$0" and "$@" keep the import's arguments intact.
    return "exec strace -qq -y -E '" + sanitizer + "' " + options + " \"$0\" \"$@\"";
}

std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0xA3 becomes "a3". Digests are compared as text with those
        // of the report and the record, so the lower-case letters matter.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

std::vector<Row> record_rows(const Files& files) {
    std::vector<Row> rows;
    if (files.count(record_file) == 0) return rows;
    // A copy of its own, so that SQLite's recovery of the log changes nothing
    // of what the crash left.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/mirvale-crash-record.XXXXXX";
    // mkdtemp writes the chosen name over the Xs, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::string folder = buffer.data();
    const std::string path = folder + "/" + record_file;
    // SQLite looks for the log at the database's path plus "-wal", so both copies keep their names
    // side by side. Without the log, rows committed but not yet moved into the database would be
    // missing.
    for (const char* suffix : {"", "-wal"}) {
        auto file = files.find(std::string(record_file) + suffix);
        if (file == files.end()) continue;
        FILE* out = std::fopen((path + suffix).c_str(), "wb");
        if (out == nullptr) throw std::runtime_error("cannot write " + path + suffix);
        std::fwrite(file->second.data(), 1, file->second.size(), out);
        std::fclose(out);
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // Opened for writing because recovering the log may change the database, but without the
    // create flag. If the open or the prepare fails, for instance because the table does not exist
    // yet, the result is an empty list.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT saved_as, sha256 FROM pictures ORDER BY id", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto text = [statement](int column) {
                // The pointer is fetched before the length, the order SQLite advises. A NULL or
                // empty column gives a null pointer and so an empty string.
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
                return bytes ? std::string(bytes,
                                           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                             : std::string();
            };
            rows.push_back({relative(text(0)), text(1)});
        }
    }
    // The statement goes first, since sqlite3_close refuses a connection that still has one. Both
    // calls accept null, which covers a failed open or prepare.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::filesystem::remove_all(folder);
    return rows;
}

std::vector<std::string> crash_problems(const Import& import, const Files& files,
                                        const std::vector<Row>& rows, bool cut_last_line) {
    std::vector<std::string> problems;
    for (const auto& [path, content] : files) {
        if (path == report_file || is_record_file(path)) continue;
        std::string folder, name;
        split(path, &folder, &name);
        // This test precedes the one for temporary files, so a temporary file is tolerated only
        // below "out/".
        if (path.rfind("out/", 0) != 0) {
            problems.push_back("a file outside the output folder: " + path);
        } else if (is_temporary(name)) {
            continue;
        } else if (const Picture* picture = picture_named(import, path)) {
            // A suffixed name such as "<base>-2.jpg" is held to the same content. Extra copies are
            // no problem here; rerun_problems counts them.
            if (content != picture->content)
                problems.push_back(path + " holds " + std::to_string(content.size()) +
                                   " bytes that are not its picture whole");
        } else {
            problems.push_back("a file that is no picture: " + path);
        }
    }
    for (const Row& row : rows) {
        // Looked up by the exact path in the row, so a whole copy under another name does not make
        // up for a missing file.
        auto file = files.find(row.saved_as);
        if (file == files.end())
            problems.push_back("the record has " + row.saved_as + ", which is not there");
        else if (sha256(file->second) != row.sha256)
            problems.push_back("the record has " + row.saved_as + ", which does not hold that picture");
    }
    check_report(files, cut_last_line, problems);
    return problems;
}

// The counts stand in the order of import.pictures, which rerun_problems relies on to pair them by
// index. A file counts only if its bytes are whole, so a damaged one under the right name adds
// nothing.
std::vector<int> copies(const Import& import, const Files& files) {
    std::vector<int> counts;
    for (const Picture& picture : import.pictures) {
        int n = 0;
        for (const auto& [path, content] : files)
            if (picture_named(import, path) == &picture && content == picture.content) ++n;
        counts.push_back(n);
    }
    return counts;
}

e2e::Run rerun_of(const Import& import, const Files& before, bool new_only) {
    e2e::Run run;
    run.disk_text = import.disk_text;
    run.files_before = before;
    // No --report is passed, so this run is not told to write over the first run's report.
    run.args = import_arguments({new_only ? "--new-only" : "--skip-existing"});
    run.timeout_seconds = 90;
    return run;
}

std::vector<std::string> rerun_problems(const Import& import, const Files& before,
                                        const std::vector<Row>& rows_before, const e2e::Result& rerun,
                                        bool new_only) {
    const std::string which = new_only ? "the re-run with --new-only" : "the re-run with --skip-existing";
    std::vector<std::string> problems;
    if (rerun.timed_out || rerun.exit_status != 0)
        problems.push_back(which + " ended with status " + std::to_string(rerun.exit_status) + ": " +
                           rerun.err);
    if (!rerun.violations.empty()) problems.push_back(which + ": the camera saw " + rerun.report());
    // A copy, because the report has to be taken out and the result is const. With it gone,
    // check_report returns at once and the `false` passed below has no effect.
    Files after = rerun.files;
    after.erase(report_file);  // the crashed run's, left as it was
    std::vector<Row> rows_after = record_rows(after);
    for (const std::string& problem : crash_problems(import, after, rows_after, false))
        problems.push_back(which + ": " + problem);
    // crash_problems lets temporary files below "out/" pass, but a finished re-run must have swept
    // them, so they are looked for separately.
    for (const auto& [path, content] : after) {
        std::string folder, name;
        split(path, &folder, &name);
        if (is_temporary(name)) problems.push_back(which + " left the temporary file " + path);
    }
    std::vector<int> had = copies(import, before);
    std::vector<int> has = copies(import, after);
    for (std::size_t i = 0; i < import.pictures.size(); ++i) {
        const Picture& picture = import.pictures[i];
        std::string digest = sha256(picture.content);
        bool recorded = false;
        // Matched by digest, not by path: what counts is whether the record knew these bytes,
        // wherever they were saved.
        for (const Row& row : rows_before) recorded = recorded || row.sha256 == digest;
        bool in_record_after = false;
        for (const Row& row : rows_after) in_record_after = in_record_after || row.sha256 == digest;
        // --new-only fetches what the record does not know, wherever a copy
        // is, but saves no second copy beside one in its folder (the crashed
        // run left its copies there); --skip-existing fetches what is not in
        // its folder.
        int expected = new_only && recorded ? had[i] : (had[i] == 0 ? 1 : had[i]);
        // Checked before the count, because `expected` can itself be 0: with --new-only, a picture
        // that was recorded but had no copy gives had = 0 and expected = 0, and would otherwise
        // pass as correct. Without a row, had = 0 expects 1 and had = 1 expects 1.
        if (has[i] == 0)
            problems.push_back(which + ": " + picture.camera_path + " is lost");
        else if (has[i] != expected)
            problems.push_back(which + ": " + picture.camera_path + " is there " + std::to_string(has[i]) +
                               " times, not " + std::to_string(expected));
        // --skip-existing records only what it saves.
        if (new_only && !in_record_after)
            problems.push_back(which + ": the record lacks " + picture.camera_path);
    }
    return problems;
}

std::string summary(const Import& import, const Files& files, const std::vector<Row>& rows) {
    int named = 0, temporary = 0;
    for (const auto& [path, content] : files) {
        std::string folder, name;
        split(path, &folder, &name);
        if (is_temporary(name)) ++temporary;
        // Goes by name alone, so unlike copies it also counts a file whose content is not whole.
        if (picture_named(import, path) != nullptr) ++named;
    }
    auto report = files.find(report_file);
    // Counts newlines, so a last line cut short is left out: four full lines and a fragment give
    // 4. Without a report it stays 0.
    std::size_t lines = 0;
    if (report != files.end())
        for (char c : report->second) lines += c == '\n';
    return std::to_string(named) + " named, " + std::to_string(temporary) + " temporary, " +
           std::to_string(rows.size()) + " in the record, " + std::to_string(lines) + " report lines";
}

}  // namespace crash
