// SPDX-License-Identifier: MIT
// The report's lines as a script reads them, for the events that the
// end-to-end runs cannot bring about on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "driver/cli/options.h"
#include "driver/importer/run_report.h"

namespace {

using json = nlohmann::json;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture kept as damaged, then the summary that counts it: each line
// complete and flushed when the call returns.
TEST(RunReport, DamagedPictureHasItsLineAndIsCountedInTheSummary) {
    char path[] = "/tmp/mirvale-report-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    options = option_values{};
    options.report = path;
    ASSERT_TRUE(report_open());
    report_damaged("REMOVABLE_1:\\DC97\\CTG_0001\\AUT_\xE5.JPG", "/pictures/aut_20030614-102133.damaged.jpg",
                   9000, 20000);
    std::string first = read_all(path);
    report_summary(1);
    std::string both = read_all(path);
    unlink(path);
    options = option_values{};

    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), '\n');
    EXPECT_EQ(json::parse(first), json({{"event", "damaged"},
                                        {"camera_path", "REMOVABLE_1:\\DC97\\CTG_0001\\AUT_\u00e5.JPG"},
                                        {"path", "/pictures/aut_20030614-102133.damaged.jpg"},
                                        {"received", 9000},
                                        {"size", 20000}}));
    ASSERT_EQ(both.compare(0, first.size(), first), 0);
    EXPECT_EQ(json::parse(both.substr(first.size())), json({{"event", "summary"},
                                                            {"downloaded", 0},
                                                            {"already_here", 0},
                                                            {"imported_before", 0},
                                                            {"damaged", 1},
                                                            {"failed", 0},
                                                            {"status", 1}}));
}

// Every byte above 0x7F becomes the character of its number; UTF-8 that a
// local path already is stays as it is, and anything else is mapped too.
TEST(RunReport, BytesAboveAsciiBecomeTheCharactersOfTheirNumbers) {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
    std::string text = report_text(bytes.c_str(), false);
    std::u32string decoded;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        decoded += static_cast<char32_t>(((text[i] & 0x1F) << 6) | (text[i + 1] & 0x3F));
    ASSERT_EQ(text.size(), 2 * bytes.size());
    for (int b = 0x80; b <= 0xFF; ++b)
        EXPECT_EQ(decoded[static_cast<size_t>(b - 0x80)], static_cast<char32_t>(b));
    EXPECT_EQ(json::parse(json(text).dump()).get<std::string>(), text);

    const std::string utf8 = "/home/jos\u00e9/bilder";
    EXPECT_EQ(report_text(utf8.c_str(), true), utf8);
    EXPECT_EQ(report_text(utf8.c_str(), false),
              "/home/jos\u00c3\u00a9/bilder");  // a camera's bytes, each mapped
    EXPECT_EQ(report_text("/a\xE9", true), "/a\u00e9");
}

}  // namespace
