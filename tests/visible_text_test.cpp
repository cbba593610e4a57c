// SPDX-License-Identifier: MIT
// Camera-supplied text made safe for a terminal: every control character,
// DEL and byte above 0x7E as \xHH, the rest untouched, and a cut never in
// the middle of an escape.
#include <gtest/gtest.h>

#include <string>

#include "driver/cli/visible_text.h"

namespace {

std::string shown(const std::string& text, size_t room = 256) {
    std::string out(room, '?');
    visible_text(text.c_str(), out.data(), room);
    out.erase(out.find('\0'));  // what lies after the NUL is not part of the text
    return out;
}

TEST(VisibleText, EscapesExactlyTheUnsafeBytes) {
    struct {
        std::string camera;
        std::string expected;
    } cases[] = {
        {"REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG", "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_0001.JPG"},
        {"AUT_\x1b[2J", "AUT_\\x1b[2J"},
        {"A\rB\aC\x7f"
         "D\xff",
         "A\\x0dB\\x07C\\x7fD\\xff"},
        {"\x01\x1f \x7e\x80\x9b", "\\x01\\x1f ~\\x80\\x9b"},
        {"\x1b]0;title\a", "\\x1b]0;title\\x07"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, shown(c.camera)) << c.expected;
}

TEST(VisibleText, CutsOnlyBetweenWholeCharactersAndEscapes) {
    // Room for 6 characters and the NUL: "AB" and one escape fit, the next
    // escape does not, and nothing of it is written.
    EXPECT_EQ("AB\\x1b", shown("AB\x1b\x1b", 7));
    EXPECT_EQ("AB", shown("AB\x1b", 6));
    EXPECT_EQ("ABC", shown("ABCD", 4));
    EXPECT_EQ("", shown("\x1b", 1));
    EXPECT_EQ(visible_size(3) - 1, shown("\xff\xff\xff", visible_size(3)).size());
}

}  // namespace
