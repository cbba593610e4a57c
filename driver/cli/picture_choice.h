// SPDX-License-Identifier: MIT
// The pictures a run fetches: --pick (numbers of --list, ranges, shell
// patterns of the camera's file names), --since and --until (the time stamp
// a picture carries, UTC) and --thumbnails.  A picture is fetched when it
// passes every choice given; one that does not is left out by the choice,
// neither failed nor skipped.
//
// A picture's number is its place among the files the walk would download,
// in the order the walk meets them: the line of --list that names it.  --pick
// is decided before the picture is opened; the time stamp and whether it is
// a thumbnail are in its first chunk, so --since, --until and --thumbnails
// cost each picture its open and first chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One item of --pick: a number, a range of numbers, or a shell pattern.
struct pick_item {
    long first = 0;  // a number or range: first <= last, both from 1; 0 for a pattern
    long last = 0;
    std::string pattern;  // a pattern of file names (fnmatch), when not numbered
    std::string text;     // as given, for the summary
    bool named = false;   // it named a picture the walk met
};

// Reads LIST, items separated by commas: "N", "N-M" (1 <= N <= M) or a
// pattern.  An item made of digits and hyphens alone is numbered.  False,
// with `why` set, for an empty item, a number 0, a reversed range or a
// numbered item that is neither form.
bool parse_pick_list(const char* list, std::vector<pick_item>* items, std::string* why);

// An ISO 8601 date "2003-06-14", or a date and time "2003-06-14T10:21",
// "2003-06-14T10:21:33" (a space in place of the T too), with "Z" or an
// offset "+02:00" / "-0500" after the time, UTC without one.  In seconds since
// 1970-01-01 00:00:00 UTC: the first second the text names, or with
// `last_second` the last one (a date: its 23:59:59; a time without seconds:
// its minute's 59th second).  False for anything else.
bool parse_choice_date(const char* text, bool last_second, int64_t* seconds);

// Taking the options' values (options.cpp); false after a usage error,
// which has been reported on standard error.
bool take_pick_list(const char* value);
bool take_since_date(const char* value);
bool take_until_date(const char* value);
// Forgets the choices a previous parse took.
void choice_reset();
// After the options, with --list and --thumbnails as given: false,
// reported, when the choices cannot go together or name nothing whatever
// the camera holds.
bool choice_options_agree(bool list, bool thumbnails);

// Whether any choice is given; whether one of them needs a picture's first
// chunk.
bool choice_given();
bool choice_reads_first_chunk();

// The walk meets the next picture, `file_name` its name in its folder: its
// number is the next.  Whether --pick takes it (always without --pick).
bool choice_takes_picture(const char* file_name);
// The number of the picture last met.
int choice_number();
// A folder whose listing never came: the numbers of the pictures after it
// are not those of the card, and --pick takes none by number from then on.
void choice_numbers_lost();

// From the picture's first chunk: whether --since, --until and --thumbnails
// take it.  `why` gets the choice that leaves it out.
bool choice_takes_first_chunk(uint32_t stamp, bool thumbnail, std::string* why);

// A picture left out by the choice, counted for the summary.
void choice_left_out();
int choice_left_out_count();

// The walk went to its end: what --pick named nothing is known now.
void choice_walk_finished();
// Each item of --pick that named no picture, with the reason, once the walk
// went to its end.
std::vector<std::pair<std::string, std::string>> choice_unnamed_items();
