// SPDX-License-Identifier: MIT
// What the walk passed over by the camera's naming, for one line of the
// summary: files in a picture folder whose path holds no "AUT", folders of
// the picture folder whose path holds no "CTG_".  Neither is a picture the
// run could have lost, so neither touches the counts, the status or the
// report; the line only tells a person where a file on the camera went.
#pragma once

enum class passed_over_kind { not_a_picture, not_a_picture_folder };

void view_passed_over(passed_over_kind kind);

// "mirvale: passed over: 2 files not pictures, 1 folder not a picture
// folder" on standard error; nothing when nothing was passed over.  Part of
// the summary, which writes it while the view is on.
void say_passed_over();
