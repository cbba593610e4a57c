// SPDX-License-Identifier: MIT
// A stop asked for by a signal, as the files of the exchange see it: an
// attempt is not made again and a chunk request not asked again once one
// was, and the stop names the picture that was being fetched.  Apart from
// driver/session/stop.h, which carries the stop out and includes those
// files itself.
#pragma once

// From stop.cpp: whether a stop was asked for, and how it ends the run at
// a boundary where no answer is in progress.
void stop_asked_install(bool (*asked)(), void (*at_boundary)());

bool stop_asked();
// An attempt of a unit other than a release is about to be made again
// (begin_attempt, driver/session/patience.h): a stop asked for ends the run
// here.
void stop_before_trying_again();

// From a picture's first chunk request on, through the attempts that fetch
// it again, until its download ended (saved, already here, given up or
// lost to the disk), the picture that file_path names is being fetched.
void stop_picture_fetch_begins();
void stop_picture_settled();
bool stop_picture_fetching();
