// SPDX-License-Identifier: MIT
#include "driver/cli/passed_over.h"

#include <cstdio>

namespace {

// Counts the files and folders the walk passes over, one counter for each kind, and joins both
// into a single summary line; printing does not clear the counters, so a second call repeats the
// totals.
int not_pictures = 0;
int not_picture_folders = 0;

}  // namespace

void view_passed_over(passed_over_kind kind) {
    if (kind == passed_over_kind::not_a_picture)
        ++not_pictures;
    else
        ++not_picture_folders;
}

void say_passed_over() {
    if (not_pictures == 0 && not_picture_folders == 0) return;
    std::fputs("mirvale: passed over: ", stderr);
    if (not_pictures > 0)
        std::fprintf(stderr, "%d %s", not_pictures,
                     not_pictures == 1 ? "file not a picture" : "files not pictures");
    // The comma belongs only between two parts, so it needs both counts.
    if (not_pictures > 0 && not_picture_folders > 0) std::fputs(", ", stderr);
    if (not_picture_folders > 0)
        std::fprintf(
            stderr, "%d %s", not_picture_folders,
            not_picture_folders == 1 ? "folder not a picture folder" : "folders not picture folders");
    std::fputs("\n", stderr);
}
