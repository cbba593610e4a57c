// SPDX-License-Identifier: MIT

#include "tools/camera/disk_description.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

#include "tools/camera/bytes.h"

namespace camera {
namespace {

// Fills a Disk either from a textual description or from a directory tree on the host. For a
// description, control runs from load_description through parse_description, which splits each
// line into words and lets parse_line add a folder or file or set the root's listing. File lines
// attach to the folder added last, so line order matters. Helpers report bad input with
// std::invalid_argument, which parse_description turns into DescriptionError with the line number,
// and load_description puts the path in front. Lines parsed before an error have already changed
// the Disk.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read '" + path + "'");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string resolve(const std::string& base_dir, const std::string& name) {
    // Absolute names are used as they stand; others are taken relative to the description's
    // directory.
    if (name.empty() || name[0] == '/' || base_dir.empty()) return name;
    return base_dir + "/" + name;
}

// Splits a line into words. Double quotes group blanks into a word;
// \xHH, \\ and \" stand for one byte; '#' outside a word starts a comment.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Inside a word or quotes '#' is an ordinary character, so a#b stays one word.
        if (!quoted && !in_word && c == '#') break;
        if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the character is examined, so that a pair of quotes with nothing between them
        // still counts as a word, an empty one.
        in_word = true;
        if (c == '"') {
            // Quotes may open in the middle of a word: content="my file" is one word without the
            // quotes.
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < line.size()) {
            char next = line[i + 1];
            // Both digits must be present on the line; otherwise the escape falls through to the
            // error below. A backslash that ends the line is kept as it is.
            if (next == 'x' && i + 3 < line.size()) {
                word += static_cast<char>(parse_hex(line.substr(i + 2, 2))[0]);
                // Skips the x and the two digits; the loop's own step passes the backslash.
                i += 3;
            } else if (next == '\\' || next == '"') {
                word += next;
                ++i;
            } else {
                throw std::invalid_argument(std::string("unknown escape \\") + next);
            }
        } else {
            word += c;
        }
    }
    if (quoted) throw std::invalid_argument("unterminated quote");
    if (in_word) words.push_back(word);
    return words;
}

using Options = std::map<std::string, std::string>;

Options options_of(const std::vector<std::string>& words, std::size_t from) {
    Options options;
    for (std::size_t i = from; i < words.size(); ++i) {
        // Splitting at the first '=' lets a value contain more of them. A bare word becomes an
        // option with an empty value, and a repeated key keeps its last value.
        std::size_t equals = words[i].find('=');
        if (equals == std::string::npos)
            options[words[i]] = "";
        else
            options[words[i].substr(0, equals)] = words[i].substr(equals + 1);
    }
    return options;
}

// Rejecting unknown keys makes a misspelt option an error instead of a silently used default.
void refuse_unknown(const Options& options, std::initializer_list<const char*> known) {
    for (const auto& option : options) {
        const std::string& key = option.first;
        bool ok = std::any_of(known.begin(), known.end(), [&key](const char* k) { return key == k; });
        if (!ok) throw std::invalid_argument("unknown option '" + key + "'");
    }
}

std::uint32_t parse_timestamp(const std::string& text) {
    // Both characters are needed for a date, so a negative number still goes to parse_integer.
    if (text.find('-') != std::string::npos && text.find('T') != std::string::npos) {
        std::tm tm{};
        std::istringstream in(text);
        in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
        if (in.fail()) throw std::invalid_argument("bad date '" + text + "', expected YYYY-MM-DDTHH:MM:SS");
        // timegm reads the fields as UTC, so the result does not depend on the host's time zone.
        return static_cast<std::uint32_t>(timegm(&tm));
    }
    return static_cast<std::uint32_t>(parse_integer(text));
}

ListingLayout listing_spec(const Options& options, const std::string& base_dir) {
    ListingLayout layout;
    if (options.count("count")) layout.count = static_cast<int>(parse_integer(options.at("count")));
    if (options.count("pad")) layout.pad_to = static_cast<std::size_t>(parse_integer(options.at("pad")));
    // Only the first byte is used, and at(0) throws if the text holds none.
    if (options.count("pad-byte")) layout.pad_byte = parse_hex(options.at("pad-byte")).at(0);
    if (options.count("raw")) layout.raw = read_file(resolve(base_dir, options.at("raw")));
    // Comes after raw, so raw-hex wins when both are given, although the raw file is still read.
    if (options.count("raw-hex")) layout.raw = parse_hex(options.at("raw-hex"));
    return layout;
}

CameraFile file_of(const std::string& name, const Options& options, const std::string& base_dir,
                   int ordinal) {
    refuse_unknown(options, {"content", "content-hex", "size", "pattern", "timestamp", "indicator",
                             "thumbnail", "reported"});
    CameraFile file;
    file.name = name;
    bool has_timestamp = options.count("timestamp") > 0;
    // Without an explicit timestamp, files are spaced 60 seconds apart by ordinal: ordinal 4 gives
    // 1000000240.
    std::uint32_t timestamp = has_timestamp ? parse_timestamp(options.at("timestamp"))
                                            : 1000000000u + 60u * static_cast<std::uint32_t>(ordinal);
    // Given content takes precedence over size and pattern, and a content file over content-hex.
    if (options.count("content")) {
        file.content = read_file(resolve(base_dir, options.at("content")));
    } else if (options.count("content-hex")) {
        file.content = parse_hex(options.at("content-hex"));
    } else {
        std::size_t size =
            options.count("size") ? static_cast<std::size_t>(parse_integer(options.at("size"))) : 1000;
        std::string pattern = options.count("pattern") ? options.at("pattern") : "counter";
        file.content = generate_content(size, pattern, timestamp);
        // Clearing the flag limits the length check below to given content. generate_content
        // leaves out the timestamp when the size is too small for it, without an error.
        has_timestamp = false;  // already in place
    }
    // Given content is patched only for an explicit timestamp; the default derived from the
    // ordinal does not touch it.
    if (has_timestamp) {
        if (file.content.size() < timestamp_offset + 4)
            throw std::invalid_argument("content too short for a timestamp at offset 50");
        put_le(&file.content[timestamp_offset], timestamp, 4);
    }
    // The reported size may be set apart from the real one, so the size the camera answers can
    // differ from the bytes it sends.
    file.reported_size = options.count("reported")
                             ? static_cast<std::int32_t>(parse_integer(options.at("reported")))
                             : static_cast<std::int32_t>(file.content.size());
    if (options.count("thumbnail")) file.indicator = thumbnail_indicator;
    // Applied after thumbnail, so an explicit indicator wins.
    if (options.count("indicator")) file.indicator = low_byte(parse_integer(options.at("indicator")));
    return file;
}

void parse_line(const std::vector<std::string>& words, const std::string& base_dir, Disk& disk,
                int& ordinal) {
    const std::string& keyword = words[0];
    if (keyword == "root") {
        // A root line has no name, so its options start at word 1 rather than 2. A later root line
        // replaces the whole layout of an earlier one.
        Options options = options_of(words, 1);
        refuse_unknown(options, {"count", "pad", "pad-byte", "raw", "raw-hex"});
        disk.root.listing = listing_spec(options, base_dir);
        return;
    }
    if (words.size() < 2) throw std::invalid_argument("'" + keyword + "' needs a name");
    Options options = options_of(words, 2);
    if (keyword == "folder") {
        refuse_unknown(options, {"count", "pad", "pad-byte", "raw", "raw-hex"});
        disk.root.folders.push_back(CameraFolder{words[1], listing_spec(options, base_dir), {}, {}});
    } else if (keyword == "file") {
        if (disk.root.folders.empty()) throw std::invalid_argument("'file' before any 'folder'");
        // The ordinal runs on across folders, which keeps default timestamps distinct over the
        // whole description.
        disk.root.folders.back().files.push_back(file_of(words[1], options, base_dir, ordinal++));
    } else {
        throw std::invalid_argument("unknown keyword '" + keyword + "'");
    }
}

std::vector<std::string> sorted_entries(const std::string& dir, bool want_dirs) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) throw DescriptionError("cannot read directory '" + dir + "'");
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // stat follows symbolic links, so a link counts as what it points to. An entry that cannot
        // be examined is left out.
        if (stat((dir + "/" + name).c_str(), &st) != 0) continue;
        if (want_dirs ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(d);
    // readdir gives no particular order; sorting makes the disk the same on every run.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Bytes generate_content(std::size_t size, const std::string& pattern, std::uint32_t timestamp) {
    Bytes content(size, 0);
    if (pattern == "counter") {
        // The counter wraps at a byte: offset 255 holds FF and offset 256 holds 00.
        for (std::size_t i = 0; i < size; ++i) content[i] = low_byte(static_cast<long>(i));
    } else if (pattern.rfind("byte:", 0) == 0) {
        std::fill(content.begin(), content.end(), parse_hex(pattern.substr(5)).at(0));
    } else if (pattern.rfind("random:", 0) == 0) {
        // The lowest bit is forced on because a zero state would stay zero through the shifts and
        // XORs below. As a result, seeds 4 and 5 produce the same content.
        std::uint32_t state = static_cast<std::uint32_t>(parse_integer(pattern.substr(7))) | 1u;
        for (std::size_t i = 0; i < size; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            content[i] = low_byte(state);
        }
    } else if (pattern != "zero") {
        throw std::invalid_argument("unknown pattern '" + pattern +
                                    "' (counter, zero, byte:HH, random:SEED)");
    }
    // Written last so that it overwrites the pattern, and only if all four bytes fit.
    if (size >= timestamp_offset + 4) put_le(&content[timestamp_offset], timestamp, 4);
    return content;
}

void parse_description(const std::string& text, const std::string& base_dir, Disk& disk) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    int ordinal = 0;
    while (std::getline(in, line)) {
        ++number;
        try {
            std::vector<std::string> words = words_of(line);
            // Blank lines and pure comments yield no words; parse_line reads words[0] and needs at
            // least one.
            if (!words.empty()) parse_line(words, base_dir, disk, ordinal);
        } catch (const std::exception& e) {
            throw DescriptionError("line " + std::to_string(number) + ": " + e.what());
        }
    }
    // The listings are built and thrown away just to bring out layout errors now, such as a name
    // running into the next entry. This waits for the last line because an entry's limit depends
    // on whether another follows it. These errors carry no line number.
    try {
        listing_of(disk.root);
        for (const CameraFolder& f : disk.root.folders) listing_of(f);
    } catch (const std::exception& e) {
        throw DescriptionError(e.what());
    }
}

void load_description(const std::string& path, Disk& disk) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DescriptionError("cannot read disk description '" + path + "'");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? "." : path.substr(0, slash);
    try {
        parse_description(text, base, disk);
    } catch (const DescriptionError& e) {
        throw DescriptionError(path + ": " + e.what());
    }
}

// Takes subdirectories of dir as folders and their regular files as files. Deeper directories and
// files directly in dir are ignored, and folders already on the disk are kept.
void load_tree(const std::string& dir, Disk& disk) {
    for (const std::string& folder_name : sorted_entries(dir, true)) {
        CameraFolder folder{folder_name, {}, {}, {}};
        std::string folder_dir = dir + "/" + folder_name;
        for (const std::string& file_name : sorted_entries(folder_dir, false)) {
            CameraFile file;
            file.name = file_name;
            file.content = read_file(folder_dir + "/" + file_name);
            file.reported_size = static_cast<std::int32_t>(file.content.size());
            folder.files.push_back(std::move(file));
        }
        disk.root.folders.push_back(std::move(folder));
    }
}

}  // namespace camera
