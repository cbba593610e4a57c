// SPDX-License-Identifier: MIT
// The session's end before the walk is done: a camera that stopped
// answering, or a serial device that went away.  Silence is judged over the
// whole session, across requests, not by the attempts of one unit: however
// many pictures are left, the session ends within the limit of the
// camera's last byte.  A device that went away ends it at once.  Either way
// the end is a normal one: no unit is tried again, the closing sequence is
// written, what came whole stays saved and recorded, and what was not
// fetched is said once.  Whether the session ended so, the walk and the
// attempts ask of exchanges_ended (link/frame_buffer.h).
#pragma once

// The limits of the silence are the program's patience
// (driver/session/patience.h).

// Watches every wait on the line: a long one is named on the live line.
void watch_the_camera();

// Before every request (after the stop has seen it): when the request's
// unanswered wait would end past the limit, the session ends.
void end_session_if_camera_silent();

// What the walk did not fetch because the session ended: the first is
// named, the rest are counted.
void note_picture_not_fetched(const char* camera_path);
void note_folder_not_fetched(const char* folder_path);
// A folder whose listing never came: one of what was not fetched when the
// session ended, and otherwise recorded as not listed.
void note_folder_not_listed(const char* folder_path);

// After the closing sequence: the trace line, the one line of the view
// that says what happened, what to check and what was not fetched, and the
// loss for the exit status and the report.
void report_session_cut_short();
