// SPDX-License-Identifier: MIT
// Listings as the walk reads them, and the description format.
#include "tools/camera/disk.h"
#include "tools/camera/disk_description.h"

#include <gtest/gtest.h>

#include <cstring>

namespace camera {
namespace {

// Checks the listing bytes that build_listing makes from names, then the text format that fills a
// Disk with folders and files, and last the lookup of paths on such a disk. Listing entries are
// read at a fixed stride, each name up to its zero byte, as name_at does. The description tests
// parse into the fixture's disk and look at the resulting structures, so they also fix the
// defaults a file gets when its options are left out.
std::string name_at(const Bytes& listing, std::size_t entry) {
    return reinterpret_cast<const char*>(&listing.at(listing_stride * entry + listing_name_offset));
}

TEST(Listing, NamesSitAtTheirStrideWithDotEntriesFirst) {
    Bytes listing =
        build_listing({"CTG_0001", "A_TWENTY_CHARS_NAME_", "LAST_NAME_MAY_BE_LONGER_THAN_TWENTY"}, {});
    // Byte 0 counts the two dot entries as well: 2 + 3 names = 5.
    EXPECT_EQ(listing[0], 5);
    EXPECT_EQ(name_at(listing, 0), ".");
    EXPECT_EQ(name_at(listing, 1), "..");
    EXPECT_EQ(name_at(listing, 2), "CTG_0001");
    EXPECT_EQ(name_at(listing, 3), "A_TWENTY_CHARS_NAME_");
    EXPECT_EQ(name_at(listing, 4), "LAST_NAME_MAY_BE_LONGER_THAN_TWENTY");
    // The last name has no entry after it and may outgrow the stride, but it still needs its zero
    // byte, or a reader would run past the end.
    EXPECT_EQ(listing.back(), 0);
}

TEST(Listing, CountOverrideAndPaddingChangeOnlyTheirBytes) {
    ListingLayout layout;
    layout.count = 255;
    layout.pad_to = 40000;
    layout.pad_byte = 0x41;
    Bytes listing = build_listing({"CTG_0001"}, layout);
    EXPECT_EQ(listing.size(), 40000u);
    // The count is written as told and not checked against the entries, of which there are three
    // here.
    EXPECT_EQ(listing[0], 255);
    EXPECT_EQ(name_at(listing, 2), "CTG_0001");
    EXPECT_EQ(listing[39999], 0x41);
}

TEST(Listing, RawListingIsTakenAsGiven) {
    ListingLayout layout;
    layout.raw = Bytes{3, 'x', 'y'};
    EXPECT_EQ(build_listing({"ignored"}, layout), (Bytes{3, 'x', 'y'}));
}

// Twenty characters and a zero byte are the most that an entry with another one after it can hold;
// with 21 characters the zero byte would fall on the next name.
TEST(Listing, NameThatWouldOverwriteTheNextOneIsRefused) {
    EXPECT_THROW(build_listing({"NAME_OF_TWENTY_ONE_CH", "NEXT"}, {}), std::invalid_argument);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty disk.
class Description : public ::testing::Test {
protected:
    Disk disk;
    void parse(const std::string& text) { parse_description(text, "", disk); }
};

TEST_F(Description, FoldersFilesEscapesAndOptions) {
    parse(
        "# a comment\n"
        "root count=255\n"
        "folder CTG_0001\n"
        "file AUT_0001.JPG size=100 timestamp=2003-04-05T06:07:08 indicator=19 reported=-5\n"
        "file \\xE5UT_0002.JPG content-hex=\"01 02\"   # deleted entry\n"
        "folder \"WITH SPACE\" count=2\n"
        "file AUT_0003.JPG size=54 pattern=byte:AA thumbnail\n");
    ASSERT_EQ(disk.root.folders.size(), 2u);
    EXPECT_EQ(listing_of(disk.root)[0], 255);
    const CameraFolder& first = disk.root.folders[0];
    ASSERT_EQ(first.files.size(), 2u);
    const CameraFile& picture = first.files[0];
    EXPECT_EQ(picture.content.size(), 100u);
    // The timestamp is stored as seconds since 1970, low byte first, in content bytes 50 to 53.
    // The byte before it, checked next, still holds the pattern, whose value there is its own
    // offset.
    EXPECT_EQ(get_le32(&picture.content[50]), 1049522828u);
    EXPECT_EQ(picture.content[49], 49);
    EXPECT_EQ(picture.reported_size, -5);
    EXPECT_EQ(picture.indicator, 19);
    EXPECT_EQ(first.files[1].name, "\xE5UT_0002.JPG");
    EXPECT_EQ(first.files[1].content, (Bytes{1, 2}));
    // Without reported= the size told to the program is the length of the content.
    EXPECT_EQ(first.files[1].reported_size, 2);
    EXPECT_EQ(disk.root.folders[1].name, "WITH SPACE");
    const CameraFile& thumb = disk.root.folders[1].files[0];
    EXPECT_EQ(thumb.indicator, thumbnail_indicator);
    EXPECT_EQ(thumb.content[0], 0xAA);
    // A size of 54 is the smallest that holds the timestamp, 50 + 4. The generated value is two
    // steps of 60 seconds past the base, and two files stand before this one.
    EXPECT_EQ(get_le32(&thumb.content[50]), 1000000000u + 60u * 2);
}

TEST_F(Description, GeneratedFilesGetDistinctTimestamps) {
    parse("folder F\nfile A size=60\nfile B size=60\n");
    EXPECT_NE(get_le32(&disk.root.folders[0].files[0].content[50]),
              get_le32(&disk.root.folders[0].files[1].content[50]));
}

TEST_F(Description, ErrorsNameTheLine) {
    try {
        parse("folder F\nfile A sise=3\n");
        FAIL();
    } catch (const DescriptionError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("sise"), std::string::npos) << e.what();
    }
    // A file needs a folder before it, two bytes of content cannot hold a timestamp at offset 50,
    // and a quote must be closed.
    for (const char* bad :
         {"file A size=3\n", "folder F\nfile A content-hex=0102 timestamp=5\n", "closet F\n",
          "folder F\nfile A pattern=stripes\n", "folder \"F\n", "folder F\nfile A content=/nonexistent\n"}) {
        // A text may fail after its first line was taken in, so each one gets a disk of its own.
        Disk fresh;
        EXPECT_THROW(parse_description(bad, "", fresh), DescriptionError) << bad;
    }
}

TEST_F(Description, PathsResolveExactlyOrByTheCutName) {
    parse("folder CTG_0001_LONGER\nfile AUT_0001_LONG.JPG size=1\nfolder CTG_0002\nfile AUT_1.JPG size=1\n");
    EXPECT_EQ(find_folder(disk, root_path).folder, &disk.root);
    Lookup cut = find_folder(disk, std::string(root_path) + "\\CTG_0001_LON");
    EXPECT_EQ(cut.folder, &disk.root.folders[0]);
    EXPECT_TRUE(cut.by_prefix);
    Lookup file = find_file(disk, std::string(root_path) + "\\CTG_0001_LON\\AUT_0001_LON");
    EXPECT_EQ(file.file, &disk.root.folders[0].files[0]);
    EXPECT_EQ(find_file(disk, std::string(root_path) + "\\CTG_0002\\AUT_1.JPG").file,
              &disk.root.folders[1].files[0]);
    // Being the start of a name is not enough: CTG_000 begins both folder names and finds neither,
    // while the names cut to 12 characters above are found.
    EXPECT_FALSE(find_folder(disk, std::string(root_path) + "\\CTG_000").folder);
    EXPECT_FALSE(find_file(disk, "REMOVABLE_2:\\DC97\\CTG_0002\\AUT_1.JPG").file);
}

}  // namespace
}  // namespace camera
