// SPDX-License-Identifier: MIT
// The fixed sequence of requests after the speed negotiation, up to the
// root picture folder's listing, then the walk (walk.h).  The reply
// exchanges it shares with the walk are in reply_pair.h.
#pragma once

void run_main_sequence();
