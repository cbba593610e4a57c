// SPDX-License-Identifier: MIT
// The summary at the end of a run, and of --list.

#include <cstdio>

#include "driver/cli/options.h"
#include "driver/cli/passed_over.h"
#include "driver/cli/picture_choice.h"
#include "driver/cli/view.h"
#include "driver/cli/view_parts.h"
#include "driver/cli/visible_text.h"

using namespace view_parts;

namespace {

// Prints the closing lines of a run, or of --list, from what the messages of the run left in the
// shared `view`. While the run lasts, remember_failure() counts and stores the failed pictures; at
// the end view_finish() prints the totals, then the stored names with their advice, and
// view_finish_list() prints the shorter form for a listing. Both print nothing in off mode, and
// otherwise clear the live line before they write to standard error directly.
void say_speed_and_time() {
    // speed_index is -1 when no speed was answered, and must not index the table then; the run is
    // at 9600 bps in that case.
    long speed = view.speed_index >= 0 ? bits_per_second[view.speed_index] : 9600;
    std::fprintf(stderr, "mirvale: line speed %ld bps, %.1f s\n", speed, now() - view.started);
    std::fflush(stderr);
}

// With a choice: how many pictures it left out, and each item of --pick
// that named none.
void say_choice() {
    if (!choice_given()) return;
    int left_out = choice_left_out_count();
    std::fprintf(stderr, "mirvale: %d picture%s left out by the choice\n", left_out,
                 left_out == 1 ? "" : "s");
    for (const auto& [item, why] : choice_unnamed_items()) {
        // Four bytes for each byte of the item, the length of "\xHH"; a longer item is cut at a
        // whole character. The name hides the type `shown` inside this loop.
        char shown[4 * 256];
        visible_text(item.c_str(), shown, sizeof shown);
        std::fprintf(stderr, "mirvale: --pick %s names no picture: %s\n", shown, why.c_str());
    }
}

// "and N more ..." for what the summary names only the first `named` of.
void say_more(int count, int named, const char* what) {
    // 40 found and 32 named gives "and 8 more"; when all were named nothing is printed.
    if (count > named) std::fprintf(stderr, "mirvale: and %d more %s\n", count - named, what);
}

}  // namespace

namespace view_parts {

void remember_failure(const char* camera_path, failure_kind kind, fix_first fix) {
    // Counted before the check for room, so the totals stay exact when the list is full.
    ++view.failed[static_cast<int>(kind)];
    if (view.failures_kept == remembered_failures) return;
    failed_file& f = view.failures[view.failures_kept++];
    // Escaped on the way in, so view_finish() can print the stored path as it is.
    visible_text(camera_path, f.camera_path, sizeof f.camera_path);
    f.kind = kind;
    f.fix = fix;
}

}  // namespace view_parts

void view_finish() {
    if (view.mode == view_mode::off) return;
    clear_line();
    char total[32];
    format_size(view.downloaded_bytes, total, sizeof total);
    int pictures_failed = 0;
    // Summed from the counts by kind and not from failures_kept, which stops at 32.
    for (int count : view.failed) pictures_failed += count;
    // A folder not listed is a failure, as in the report and the status.
    int failures = pictures_failed + view.folders_not_listed + view.not_fetched;
    std::fprintf(stderr, "mirvale: %d picture%s downloaded (%s), ", view.downloaded,
                 view.downloaded == 1 ? "" : "s", total);
    // Without --skip-existing, a picture is here already when its whole
    // bytes are, under its name or one of its numbered names.
    if (options.skip_existing || view.already_here > 0)
        std::fprintf(stderr, "%d already here, ", view.already_here);
    if (options.new_only) std::fprintf(stderr, "%d imported before, ", view.imported_before);
    // Damaged pictures have their own number and are not part of `failures`, since a copy of them
    // was kept.
    if (view.damaged > 0) std::fprintf(stderr, "%d damaged, ", view.damaged);
    std::fprintf(stderr, "%d skipped (size 0), %d failed", view.skipped, failures);
    const char* separator = " (";
    for (int kind = 0; kind < failure_kinds; ++kind) {
        // Kinds without a failure are left out: counts of 2, 0, 1, 0 print " (2 time-out, 1 cannot
        // create".
        if (view.failed[kind] == 0) continue;
        std::fprintf(stderr, "%s%d %s", separator, view.failed[kind], failure_names[kind]);
        separator = ", ";
    }
    if (view.folders_not_listed > 0)
        std::fprintf(stderr, "%s%d folder%s not listed", separator, view.folders_not_listed,
                     view.folders_not_listed == 1 ? "" : "s");
    if (view.not_fetched > 0) std::fprintf(stderr, "%s%d not fetched", separator, view.not_fetched);
    std::fputs(failures > 0 ? ")\n" : "\n", stderr);
    // Each failure brings its own advice, as one may need space on the disk first and another
    // nothing. failures_kept never passes the array, so it is the only bound needed.
    for (int i = 0; i < view.failures_kept; ++i)
        std::fprintf(stderr, "mirvale: not downloaded, %s: %s (%s)\n", fetch_again(view.failures[i].fix),
                     view.failures[i].camera_path, failure_names[static_cast<int>(view.failures[i].kind)]);
    say_more(pictures_failed, view.failures_kept, "not downloaded");
    // Both bounds are needed: the count goes on past the 32 entries that the array holds. The
    // loops for copies and folders below follow the same rule.
    for (int i = 0; i < view.damaged && i < remembered_failures; ++i)
        std::fprintf(stderr, "mirvale: damaged, kept as %s, %s: %s\n", view.damaged_files[i].local_name,
                     fetch_again(), view.damaged_files[i].camera_path);
    say_more(view.damaged, remembered_failures, "damaged");
    for (int i = 0; i < view.copies_removed && i < remembered_failures; ++i)
        std::fprintf(stderr, "mirvale: damaged copy of an earlier run removed, whole now as %s: %s\n",
                     view.removed_copies[i].whole_name, view.removed_copies[i].name);
    say_more(view.copies_removed, remembered_failures, "damaged copies of earlier runs removed");
    // Too little of these came to be sure: the person looks and decides.
    for (int i = 0; i < view.copies_left && i < remembered_failures; ++i)
        std::fprintf(
            stderr, "mirvale: most likely a damaged copy of an earlier run, whole now as %s; it can go: %s\n",
            view.left_copies[i].whole_name, view.left_copies[i].name);
    say_more(view.copies_left, remembered_failures, "damaged copies of earlier runs that can go");
    for (int i = 0; i < view.folders_not_listed && i < remembered_failures; ++i)
        std::fprintf(stderr, "mirvale: folder not listed, %s: %s\n", fetch_again(),
                     view.folders[i].camera_path);
    say_more(view.folders_not_listed, remembered_failures, "folders not listed");
    say_passed_over();
    say_choice();
    say_speed_and_time();
}

// The closing lines of --list: `files` and `bytes` come from the caller, not from the counters in
// `view`, as a listing downloads nothing.
void view_finish_list(int files, int64_t bytes) {
    if (view.mode == view_mode::off) return;
    clear_line();
    say_passed_over();
    say_speed_and_time();
    char total[32];
    format_size(bytes, total, sizeof total);
    // The size is given twice, exact in bytes and rounded for reading.
    std::fprintf(stderr, "mirvale: %d picture%s on the camera, %lld bytes (%s)\n", files,
                 files == 1 ? "" : "s", static_cast<long long>(bytes), total);
    say_choice();
    std::fflush(stderr);
}
