// SPDX-License-Identifier: MIT
// What a crash (SIGKILL or a power cut) may leave of an import, and what the
// next run must make of it.  An import here is one run with the download
// record, --subfolders and --report:
//
//     mirvale --output-dir out --subfolders %Y/%m --record record.sqlite3
//             --report run.json 4
//
// What it left is checked against:
//   - under each final name, a whole picture of the camera (or nothing);
//   - in the record, no picture whose file could still be lost: every row
//     names a file that holds that picture whole;
//   - beside the pictures, at most temporary files (which the next run
//     sweeps);
//   - in the report, every line whole JSON (the last one may be missing, or
//     cut by a power cut), and no picture reported saved that is not there.
// After a re-run with --skip-existing each picture is there whole exactly
// once; after a re-run with --new-only too, but for a picture that was on
// disk without its row in the record, which is fetched a second time (the
// one cost of a record behind the pictures); the record then knows every
// picture.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace crash {

// A working folder's files: path relative to it -> bytes.
using Files = std::map<std::string, std::string>;

struct Picture {
    std::string camera_path;  // as the camera names it
    std::string folder;       // its folder in the working folder, "out/2003/06/"
    std::string base;         // its name without ".jpg", "aut_20030614-102133"
    std::string content;
};

struct Import {
    std::string disk_text;  // the camera's disk description
    std::vector<Picture> pictures;
};

// Ten pictures in three camera folders, taken in four months; three of them
// span three chunks.
Import ten_pictures();
// Four pictures, one of three chunks, in three months.
Import four_pictures();

constexpr char record_file[] = "record.sqlite3";
constexpr char report_file[] = "run.json";

// mirvale's arguments for an import: the folders and the record, then
// `extra` (e.g. {"--report", report_file}), then the speed.
std::vector<std::string> import_arguments(const std::vector<std::string>& extra);

// The import run by `sh -c script` with mirvale's path as $0 and the
// import's arguments (with `extra`) after it; on a camera whose listings
// take several frames.
e2e::Run import_run(const Import& import, const std::string& script, const std::vector<std::string>& extra);

// A script for import_run that runs mirvale under strace with `options`
// (-y always); LeakSanitizer, which cannot work under ptrace, is left out.
std::string under_strace(const std::string& options);

// A row of the download record, its path relative to the working folder of
// the run that saved it.
struct Row {
    std::string saved_as;
    std::string sha256;
};

// The record that `files` hold (record.sqlite3 and its write-ahead log, as
// the crash left them), read as the next run finds it; empty without one.
std::vector<Row> record_rows(const Files& files);

std::string sha256(const std::string& bytes);

// What is wrong with the files a crash left: one text per broken invariant.
// `rows`: the record as the next run finds it.  `cut_last_line`: whether the
// report's last line may be cut (a power cut may keep part of a write; a
// kill cannot).
std::vector<std::string> crash_problems(const Import& import, const Files& files,
                                        const std::vector<Row>& rows, bool cut_last_line);

// What is wrong after the re-run `rerun` (with --new-only when `new_only`,
// else with --skip-existing) from the files `before`, whose record held
// `rows_before`.
std::vector<std::string> rerun_problems(const Import& import, const Files& before,
                                        const std::vector<Row>& rows_before, const e2e::Result& rerun,
                                        bool new_only);

// The run that re-runs an import from the files a crash left.
e2e::Run rerun_of(const Import& import, const Files& before, bool new_only);

// The copies of each picture under a final name in `files`.
std::vector<int> copies(const Import& import, const Files& files);

// In short, for the test's output: "4 named, 1 temporary, 3 in the record,
// 4 report lines".
std::string summary(const Import& import, const Files& files, const std::vector<Row>& rows);

}  // namespace crash
