// SPDX-License-Identifier: MIT
#include "driver/session/session_end.h"

#include <cstdio>

#include "driver/cli/view.h"
#include "driver/importer/outcome.h"
#include "driver/session/patience.h"
#include "link/frame_buffer.h"
#include "link/late_answers.h"
#include "link/serial_port.h"

namespace {

// Judges when a silent camera ends the session and tallies what was left unfetched for one closing
// report. The check before a request ends the exchanges early, when one more unanswered wait would
// pass the limit. The note functions then gather the first path and the counts, which the report
// passes to the view. This flag is set only by that check, so exchanges ended any other way are
// reported as a lost device.
bool camera_silent = false;

struct not_fetched_state {
    char first[128] = "";
    bool first_is_folder = false;
    int pictures = 0;
    int folders = 0;
};
not_fetched_state not_fetched;

// The longest the next request waits when nothing answers it: the time-out
// alone once an earlier request in the silence went unanswered too, from a
// camera never seen late (link/late_answers.h); otherwise the time-out and
// the late wait for the reply and again for the acknowledgement.
int64_t unanswered_wait_us() {
    if (in_silence() && !camera_seen_late()) return serial.Timeout();
    return 2 * (serial.Timeout() + late_wait_us());
}

void show_wait() {
    // Once the exchanges have ended the silence counts as 0, so no wait is shown. Seconds round
    // down: 12900000 us, if past the threshold, shows as 12.
    int64_t silent = late_answers_noted() && !exchanges_ended() ? camera_silent_us() : 0;
    view_waiting_for_camera(silent >= camera_wait_shown_us ? static_cast<int>(silent / 1000000) : 0);
}

void note_first(const char* path, bool folder) {
    // An empty string means nothing is noted yet, so later calls keep the first path. A path over
    // 127 characters is cut.
    if (not_fetched.first[0] != '\0') return;
    std::snprintf(not_fetched.first, sizeof not_fetched.first, "%s", path);
    not_fetched.first_is_folder = folder;
}

}  // namespace

void watch_the_camera() { serial.SetWaitHook(show_wait); }

void end_session_if_camera_silent() {
    if (exchanges_ended() || !late_answers_noted() || !in_silence()) return;
    // A wait that would end exactly at the limit is still allowed.
    if (camera_silent_us() + unanswered_wait_us() <= camera_silence_limit_us) return;
    camera_silent = true;
    end_exchanges();
}

namespace {
const char* end_reason() {
    return camera_silent ? "the camera stopped answering" : "the serial device went away";
}
}  // namespace

void note_picture_not_fetched(const char* camera_path) {
    note_first(camera_path, false);
    ++not_fetched.pictures;
    record_not_fetched(camera_path, end_reason());
}

void note_folder_not_fetched(const char* folder_path) {
    note_first(folder_path, true);
    ++not_fetched.folders;
    record_not_fetched(folder_path, end_reason());
}

void note_folder_not_listed(const char* folder_path) {
    if (exchanges_ended())
        note_folder_not_fetched(folder_path);
    else
        record_folder_not_listed(folder_path);
}

void report_session_cut_short() {
    if (!exchanges_ended()) return;
    view_waiting_for_camera(0);
    if (camera_silent) {
        std::printf("\nThe camera stopped answering: the session ends");
        view_camera_silent();
    } else {
        std::printf("\nThe serial device %s went away: the session ends", serial.DevicePath());
        view_device_gone(serial.DevicePath());
    }
    std::fflush(stdout);
    // Reached by both endings; the first path is empty and the counts 0 when nothing was noted.
    view_not_fetched(not_fetched.first, not_fetched.first_is_folder, not_fetched.pictures,
                     not_fetched.folders);
}
