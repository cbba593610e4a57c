// SPDX-License-Identifier: MIT
// The damaged copies (".damaged.jpg") that earlier runs kept of a picture,
// removed once a run has saved that picture whole beside them.
#pragma once

// This run kept `name` in the picture folder (picture_folder.h) as a
// damaged copy: it is named in this run's summary, and this run leaves it.
void damaged_copy_kept(const char* name);

// The picture with the name stem `stem` ("aut_20030614-102133") was just
// saved whole as `whole_name` in the picture folder.  Removes each damaged
// copy of it that an earlier run kept there and calls `removed` with its
// name.  A file is taken for such a copy only when it is a regular file
// under one of the picture's damaged names ("<stem>[-k].damaged[-j].jpg"),
// no longer than the picture, holds nothing but the picture's own bytes
// (zeros where a part never came), and at least half of the bytes of the
// picture that are not zero: fewer could be the first frames of another
// picture taken in the same second.  Such a copy with fewer stays, and
// `left` is called with its name: most likely it can go, but a person
// decides.
void remove_damaged_copies(const char* stem, const char* whole_name, void (*removed)(const char* name),
                           void (*left)(const char* name));
