// SPDX-License-Identifier: MIT
// The values of --pick and of --since / --until as the program reads them.
#include "driver/cli/picture_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs parse_pick_list and parse_choice_date over tables of texts, each row saying whether the
// text must be taken and which values it must then give. A ListCase row is compared item by item
// with items built by numbers and pattern; a DateCase row is parsed twice, once for each end of
// its span. All rows of a table share one loop, so the checks print the quoted input to tell which
// row failed.
struct ListCase {
    const char* list;
    bool taken;
    // Each item: first and last number, or 0 and 0 with the pattern.
    std::vector<pick_item> items;
};

pick_item numbers(long first, long last) {
    pick_item item;
    item.first = first;
    item.last = last;
    return item;
}

// first and last keep the defaults of pick_item; the test compares them too, so a pattern that
// came back with numbers set would fail.
pick_item pattern(const char* text) {
    pick_item item;
    item.pattern = text;
    return item;
}

TEST(PickList, ReadsNumbersRangesAndPatternsAndRefusesWhatNamesNothing) {
    // An item of digits and hyphens alone must be a number or a rising range, so "1-2-3" is
    // refused, while the hyphen in "AUT_00[1-3]*" is part of a pattern.
    const ListCase cases[] = {
        {"7", true, {numbers(7, 7)}},
        {"1-5,9", true, {numbers(1, 5), numbers(9, 9)}},
        {"3-3", true, {numbers(3, 3)}},
        {"AUT_00[1-3]*", true, {pattern("AUT_00[1-3]*")}},
        {"2,*.THM", true, {numbers(2, 2), pattern("*.THM")}},
        {"1x", true, {pattern("1x")}},  // not digits and hyphens alone: a name
        {"-", false, {}},               // neither a number nor a range
        {"0", false, {}},               // pictures count from 1
        {"0-4", false, {}},
        {"5-2", false, {}},  // a range that goes down
        {"1-2-3", false, {}},
        {"-3", false, {}},
        {"3-", false, {}},
        {"", false, {}},  // an empty item
        {"1,", false, {}},
        {",1", false, {}},
        {"1,,2", false, {}},
        {"99999999999999999999", false, {}},  // no number that large
    };
    for (const ListCase& c : cases) {
        std::vector<pick_item> items;
        std::string why;
        EXPECT_EQ(parse_pick_list(c.list, &items, &why), c.taken) << "'" << c.list << "'";
        if (!c.taken) {
            // A refusal must give a reason; what it leaves in items is not checked.
            EXPECT_FALSE(why.empty()) << "'" << c.list << "'";
            continue;
        }
        // ASSERT, not EXPECT: with more items than expected, the loop below would index past the
        // end of c.items.
        ASSERT_EQ(items.size(), c.items.size()) << "'" << c.list << "'";
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].first, c.items[i].first) << "'" << c.list << "' item " << i;
            EXPECT_EQ(items[i].last, c.items[i].last) << "'" << c.list << "' item " << i;
            EXPECT_EQ(items[i].pattern, c.items[i].pattern) << "'" << c.list << "' item " << i;
        }
    }
}

// Both ends are inclusive seconds since 1970 in UTC: a day ends at first + 86399, a minute at
// first + 59, and a time with seconds has first equal to last.
struct DateCase {
    const char* text;
    bool taken;
    int64_t first;  // the first second it names
    int64_t last;   // the last
};

TEST(ChoiceDate, NamesTheSpanOfItsPrecisionInUtc) {
    // An offset is subtracted to reach UTC: 12:21:33+02:00 is 10:21:33, or 1055548800 + 37293 =
    // 1055586093.
    const DateCase cases[] = {
        {"1970-01-01", true, 0, 86399},
        {"2003-06-14", true, 1055548800, 1055548800 + 86399},
        {"2003-06-14T10:21:33", true, 1055586093, 1055586093},
        {"2003-06-14 10:21:33Z", true, 1055586093, 1055586093},
        {"2003-06-14T10:21", true, 1055586060, 1055586119},
        {"2003-06-14T12:21:33+02:00", true, 1055586093, 1055586093},
        {"2003-06-14T05:21:33-0500", true, 1055586093, 1055586093},
        {"2003-06-14T10:21:33+02", true, 1055586093 - 7200, 1055586093 - 7200},
        {"2004-02-29", true, 1078012800, 1078012800 + 86399},  // a leap day
        {"2106-02-07T06:28:15", true, 4294967295LL, 4294967295LL},
        {"2003-02-29", false, 0, 0},  // no leap year
        {"1900-02-29", false, 0, 0},
        {"2003-04-31", false, 0, 0},
        {"2003-13-01", false, 0, 0},
        {"2003-00-10", false, 0, 0},
        {"2003-06-00", false, 0, 0},
        {"2003-06-14T24:00", false, 0, 0},
        {"2003-06-14T10:60", false, 0, 0},
        {"2003-06-14T10:21:60", false, 0, 0},
        {"2003-06-14T10", false, 0, 0},
        {"2003-06-14Z", false, 0, 0},  // an offset only after a time
        {"2003-06-14T10:21:33+2", false, 0, 0},
        {"2003-06-14T10:21:33 ", false, 0, 0},
        {"03-06-14", false, 0, 0},
        {"20030614", false, 0, 0},
        {"2003/06/14", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const DateCase& c : cases) {
        // No row expects -1, so a parse that returns true without storing a value fails.
        int64_t first = -1;
        int64_t last = -1;
        // The flag picks the end of the span: false the first second, true the last. Both calls
        // must agree on whether the text is taken.
        EXPECT_EQ(parse_choice_date(c.text, false, &first), c.taken) << "'" << c.text << "'";
        EXPECT_EQ(parse_choice_date(c.text, true, &last), c.taken) << "'" << c.text << "'";
        if (!c.taken) continue;
        EXPECT_EQ(first, c.first) << "'" << c.text << "'";
        EXPECT_EQ(last, c.last) << "'" << c.text << "'";
    }
}

}  // namespace
