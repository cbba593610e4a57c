// SPDX-License-Identifier: MIT
// Reads the camera's disk from a description file and/or a directory tree.
// The description format is documented in tools/camera/README.md.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/camera/disk.h"

namespace camera {

struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Adds what `text` describes to `disk`. Relative file names in it are taken
// from `base_dir`. Throws DescriptionError naming the line.
void parse_description(const std::string& text, const std::string& base_dir, Disk& disk);
void load_description(const std::string& path, Disk& disk);

// Each sub-directory of `dir` becomes a folder of the root, each regular
// file in it a file of that folder, in name order.
void load_tree(const std::string& dir, Disk& disk);

// The generated content of a file: `size` bytes of `pattern`, with the
// timestamp little-endian at data offset 50 when the file is long enough.
Bytes generate_content(std::size_t size, const std::string& pattern, std::uint32_t timestamp);

constexpr std::size_t timestamp_offset = 50;

}  // namespace camera
