// SPDX-License-Identifier: MIT
// The camera's disk: the picture folder REMOVABLE_1:\DC97, its sub-folders
// and their files, and the listings the camera sends for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/camera/bytes.h"

namespace camera {

constexpr char disk_name[] = "REMOVABLE_1:";
constexpr char root_path[] = "REMOVABLE_1:\\DC97";
constexpr int listing_stride = 21;  // entry i's name begins at 21 * i + 11
constexpr int listing_name_offset = 11;
constexpr std::uint8_t picture_indicator = 32;
constexpr std::uint8_t thumbnail_indicator = 10;

// How a folder's listing departs from the plain one built from its entries.
struct ListingLayout {
    std::optional<int> count;   // value of byte 0 instead of the number of entries
    std::size_t pad_to = 0;     // listing made at least this long
    std::uint8_t pad_byte = 0;  // with this byte
    std::optional<Bytes> raw;   // the whole listing, as given (then padded)
};

struct CameraFile {
    std::string name;
    Bytes content;                   // what the chunks carry
    std::int32_t reported_size = 0;  // what prepfdl answers
    std::uint8_t indicator = picture_indicator;
};

struct CameraFolder {
    std::string name;
    ListingLayout listing;
    std::vector<CameraFolder> folders;  // only the root folder has folders
    std::vector<CameraFile> files;
};

struct Disk {
    CameraFolder root{"DC97", {}, {}, {}};
};

// The listing of names (entries 0 and 1, "." and "..", are added in front):
// byte 0 the entry count, entry i's NUL-terminated name at 21 * i + 11.
// Throws std::invalid_argument when a name would run into the next one.
Bytes build_listing(const std::vector<std::string>& names, const ListingLayout& layout);
Bytes listing_of(const CameraFolder& folder);

// What a path sent by the program names. A path component matches an entry
// of the same name, or else the one entry whose name begins with it when it
// has 12 characters or more (the program cuts long names to 12).
struct Lookup {
    const CameraFolder* folder = nullptr;
    const CameraFile* file = nullptr;
    bool by_prefix = false;
};
Lookup find_folder(const Disk& disk, const std::string& path);
Lookup find_file(const Disk& disk, const std::string& path);

}  // namespace camera
