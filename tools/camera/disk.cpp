// SPDX-License-Identifier: MIT

#include "tools/camera/disk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace camera {

// Builds the listings the camera sends and resolves the paths the program asks for. Listings are
// laid out from entry names or taken raw, then adjusted by the folder's layout. Lookups split a
// path at backslashes and match its components against the disk. They return pointers into the
// Disk, which stay usable only while its folder and file vectors are unchanged.
Bytes build_listing(const std::vector<std::string>& names, const ListingLayout& layout) {
    Bytes listing;
    if (layout.raw) {
        listing = *layout.raw;
    } else {
        std::vector<std::string> entries{".", ".."};
        entries.insert(entries.end(), names.begin(), names.end());
        std::size_t length = listing_stride * entries.size();
        // A long last name can run past its 21-byte slot. With one 12-character name after the two
        // dot entries, three slots give 63 bytes, but the name and its NUL end at 66.
        for (std::size_t i = 0; i < entries.size(); ++i)
            length = std::max(length, listing_stride * i + listing_name_offset + entries[i].size() + 1);
        listing.assign(length, 0);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::size_t at = listing_stride * i + listing_name_offset;
            // The NUL must fit too, so 20 characters are the most for an entry with a successor.
            // The last entry has none and may be longer.
            if (i + 1 < entries.size() && entries[i].size() + 1 > static_cast<std::size_t>(listing_stride))
                throw std::invalid_argument("entry name '" + entries[i] +
                                            "' is longer than 20 bytes and would run into the next entry; "
                                            "give the listing raw instead");
            std::memcpy(&listing[at], entries[i].data(), entries[i].size());
        }
        int count = layout.count ? *layout.count : static_cast<int>(entries.size());
        if (!layout.count && count > 255)
            throw std::invalid_argument("more than 255 entries need an explicit count");
        listing[0] = low_byte(count);
    }
    // For a raw listing an explicit count replaces byte 0; an empty one has no such byte.
    if (layout.raw && layout.count && !listing.empty()) listing[0] = low_byte(*layout.count);
    // Padding only lengthens a listing; a smaller pad_to has no effect.
    if (listing.size() < layout.pad_to) listing.resize(layout.pad_to, layout.pad_byte);
    return listing;
}

Bytes listing_of(const CameraFolder& folder) {
    std::vector<std::string> names;
    // Folders come before files, each group in the order it has on the disk.
    for (const CameraFolder& f : folder.folders) names.push_back(f.name);
    for (const CameraFile& f : folder.files) names.push_back(f.name);
    return build_listing(names, folder.listing);
}

namespace {

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = path.find('\\', start);
        // A trailing backslash yields an empty last component, which changes the number of parts
        // that the lookups test.
        parts.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

constexpr std::size_t cut_name_length = 12;

template <typename Entry>
const Entry* match(const std::vector<Entry>& entries, const std::string& wanted, bool& by_prefix) {
    // Exact names are tried first, so a full match wins even if longer names begin with the same
    // text.
    for (const Entry& e : entries)
        if (e.name == wanted) return &e;
    if (wanted.size() < cut_name_length) return nullptr;
    const Entry* found = nullptr;
    for (const Entry& e : entries) {
        if (e.name.compare(0, wanted.size(), wanted) != 0) continue;
        if (found) return nullptr;  // ambiguous
        found = &e;
    }
    // The flag is set but not cleared here, so in find_file it covers both the folder and the file
    // component.
    if (found) by_prefix = true;
    return found;
}

// Components 0 and 1 must be the disk and the picture folder.
bool under_root(const std::vector<std::string>& parts) {
    return parts.size() >= 2 && parts[0] == disk_name && parts[1] == "DC97";
}

}  // namespace

Lookup find_folder(const Disk& disk, const std::string& path) {
    Lookup found;
    std::vector<std::string> parts = components(path);
    if (!under_root(parts)) return found;
    if (parts.size() == 2)
        found.folder = &disk.root;
    else if (parts.size() == 3)
        found.folder = match(disk.root.folders, parts[2], found.by_prefix);
    return found;
}

Lookup find_file(const Disk& disk, const std::string& path) {
    Lookup found;
    std::vector<std::string> parts = components(path);
    if (!under_root(parts) || parts.size() != 4) return found;
    const CameraFolder* folder = match(disk.root.folders, parts[2], found.by_prefix);
    if (folder) found.file = match(folder->files, parts[3], found.by_prefix);
    return found;
}

}  // namespace camera
