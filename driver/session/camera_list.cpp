// SPDX-License-Identifier: MIT

#include "driver/session/camera_list.h"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "driver/cli/picture_choice.h"
#include "driver/cli/standard_streams.h"
#include "driver/cli/view.h"
#include "driver/cli/visible_text.h"
#include "driver/importer/run_report.h"
#include "driver/session/camera_paths.h"

namespace {

FILE* list_out = nullptr;
int listed = 0;
int64_t listed_bytes = 0;

}  // namespace

void list_start() {
    // Trace text still buffered must leave before descriptor 1 is redirected, or it would go to
    // the sink. The duplicate taken next keeps the original output reachable through `list_out`.
    std::fflush(stdout);
    int kept = dup(STDOUT_FILENO);
    int sink = sink_descriptor();
    if (kept >= 0) list_out = fdopen(kept, "w");
    if (sink >= 0) {
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
}

void list_file(const char* camera_path, int file_size) {
    ++listed;
    listed_bytes += file_size;
    report_listed(choice_number(), camera_path, file_size);
    if (list_out == nullptr) return;
    char shown[visible_size(path_buffer)];
    visible_text(camera_path, shown, sizeof shown);
    view_make_room();
    // Picture N is the Nth line.  The lines that --pick leaves show their
    // numbers to a person; a script reads the lines as they always were.
    if (choice_given() && choice_number() > 0 && isatty(fileno(list_out)))
        std::fprintf(list_out, "%4d  ", choice_number());
    std::fprintf(list_out, "%d\t%s\n", file_size, shown);
    std::fflush(list_out);
}

void list_finish() {
    if (list_out != nullptr) std::fflush(list_out);
    view_finish_list(listed, listed_bytes);
}
