// SPDX-License-Identifier: MIT
// A received frame whose CRC does not match, put right when one flipped bit
// explains it.  The CRC is linear, so the mismatch (the syndrome) of a frame
// with one bit flipped is that bit's own syndrome whatever the frame holds;
// over the 2384 bits of frame bytes 1 to 298 no two single flips share one,
// and no flip of two bits gives the syndrome of one.  Three or more flips
// may still look like one, and then the "repair" is wrong: a repaired frame
// is a candidate for its data, never a good frame.
#pragma once

// When `frame` has both markers and a CRC that does not match, and flipping
// one bit among frame bytes 1 to 298 makes it match: writes the frame with
// that bit flipped back to `repaired` and returns the bit (frame byte times
// 8 plus the bit, from the least significant: 8 to 2391).  A flip in the
// CRC bytes leaves bytes 1 to 296 as they came.  -1 for a frame that is
// intact already, has a marker wrong, or needs more than one flip.
int repair_single_flip(const unsigned char* frame, unsigned char* repaired);
