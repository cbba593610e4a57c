// SPDX-License-Identifier: MIT
// The data of damaged chunk frames that one flipped bit explains
// (link/frame_repair.h), kept for the picture being fetched.  A repair may be
// wrong (three flips can look like one), so a repaired frame is never placed
// on its own: its data waits at its place in the picture until another
// answer's damaged copy of the same place repairs to the same data.  Two
// independent copies put wrong in the same way are beyond any practical
// chance.  Two copies with the same bit flipped are not independent: the
// same bytes twice may be damage that repeats (a camera that sends that
// frame wrong every time), and agree with each other whatever they hold.
#pragma once

// Forgets every kept repair: a new picture begins.
void repaired_frames_forget();

// The repaired data of `size` bytes that belongs at `offset` of the picture,
// from a frame whose bit `flipped` was put right.  True when the repair kept
// for that place holds the same data (the same length and digest) from
// another bit: it came twice, the kept one is let go, and the data may be
// placed.  False otherwise; other data is then kept for that place in place
// of what was kept there.  At most a few thousand places are kept: a
// picture larger than that keeps no more once they are taken.
bool repaired_copy_agrees(long long offset, const unsigned char* data, int size, int flipped);
