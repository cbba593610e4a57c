// SPDX-License-Identifier: MIT
// Camera-supplied text made safe for a terminal: every control character,
// DEL and byte above 0x7E as \xHH, the rest untouched, and a cut never in
// the middle of an escape.  A local path keeps its UTF-8 characters.
#include <gtest/gtest.h>

#include <string>

#include "driver/cli/visible_text.h"

namespace {

// What `make_visible` writes of `text` into `room` bytes.
std::string written(void (*make_visible)(const char*, char*, size_t), const std::string& text, size_t room) {
    std::string out(room, '?');
    make_visible(text.c_str(), out.data(), room);
    out.erase(out.find('\0'));  // what lies after the NUL is not part of the text
    return out;
}

std::string shown(const std::string& text, size_t room = 256) { return written(visible_text, text, room); }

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

std::string shown_local(const std::string& text, size_t room = 256) {
    return written(visible_local_text, text, room);
}

TEST(VisibleLocalText, KeepsCharactersAndEscapesControlsAndWhatIsNoUtf8) {
    struct {
        std::string local;
        std::string expected;
    } cases[] = {
        {"\u00dcn\u00efcode dir/\u00c9t\u00e9", "\u00dcn\u00efcode dir/\u00c9t\u00e9"},
        {"\u20ac \U0001F4F7 \u00a0",
         "\u20ac \U0001F4F7 \u00a0"},  // three and four bytes; U+00A0 is no control
        {"a\tb\x1b[2J\x7f", "a\\x09b\\x1b[2J\\x7f"},
        {"\xc2\x9b"
         "c",
         "\\xc2\\x9bc"},                                      // U+009B, the 8-bit CSI
        {"\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"},       // no lead byte, a lead without its rest, a cut
        {"\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80",  // overlong "/" twice, a surrogate, above
                                                              // U+10FFFF
         "\\xc0\\xaf\\xe0\\x80\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, shown_local(c.local)) << c.expected;
}

TEST(VisibleLocalText, CutsOnlyBetweenWholeCharacters) {
    EXPECT_EQ("a", shown_local("a\u20ac", 4));  // the three bytes of the euro sign and the NUL need 5
    EXPECT_EQ("a\u20ac", shown_local("a\u20ac", 5));
    EXPECT_EQ("a", shown_local("a\x01", 5));
}

}  // namespace
