// SPDX-License-Identifier: MIT

#include "driver/picture/existing_picture.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/picture/picture_digest.h"
#include "driver/picture/picture_folder.h"

// Finds a local copy of a picture by name first, then by content. find_existing_picture() goes
// through the folder's entries, lets past_numbered_stem() strip the stem and number so that only
// ".jpg" may remain, and has same_picture() compare size and first bytes. The first match ends the
// search, so a file is opened only when its name fits.
const char* past_numbered_stem(const char* name, const char* stem) {
    size_t stem_length = std::strlen(stem);
    if (std::strncmp(name, stem, stem_length) != 0) return nullptr;
    const char* rest = name + stem_length;
    if (rest[0] != '-' || rest[1] < '1' || rest[1] > '9') return rest;
    const char* digit = rest + 1;
    while (*digit >= '0' && *digit <= '9') ++digit;
    // "-1" spans two characters and is refused; "-12" spans three and passes.
    if (digit - rest == 2 && rest[1] == '1') return nullptr;  // the suffix 1 is never given
    return digit;
}

namespace {

bool is_picture_name(const char* name, const char* base_name) {
    const char* rest = past_numbered_stem(name, base_name);
    return rest != nullptr && std::strcmp(rest, ".jpg") == 0;
}

bool read_all(int fd, unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = read(fd, data, size);
        // The end of the file counts as failure too, so a file that shrank after its size was
        // taken does not match.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The entry `name` open for reading when it is a regular file itself (a
// symbolic link is not followed) of `file_size` bytes; -1 when it is not.
int open_of_size(const char* name, long long file_size) {
    int fd = openat(picture_folder_fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == file_size) return fd;
    close(fd);
    return -1;
}

// A regular file itself of that size, beginning with those bytes.
bool same_picture(const char* name, long long file_size, const unsigned char* first_chunk, size_t length) {
    int fd = open_of_size(name, file_size);
    if (fd < 0) return false;
    bool same = true;
    static unsigned char local[16 * 1024];
    for (size_t at = 0; same && at < length;) {
        size_t part = length - at < sizeof local ? length - at : sizeof local;
        same = read_all(fd, local, part) && std::memcmp(local, first_chunk + at, part) == 0;
        at += part;
    }
    close(fd);
    return same;
}

// The first entry under one of the names the naming rule gives `base_name`
// that `same` takes for the picture; its name in `found`.
template <typename Same>
bool find_named_picture(const char* base_name, Same same, char* found, size_t found_size) {
    DIR* folder = list_picture_folder();
    if (folder == nullptr) return false;
    bool here = false;
    while (!here) {
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        if (!is_picture_name(entry->d_name, base_name) || !same(entry->d_name)) continue;
        std::snprintf(found, found_size, "%s", entry->d_name);
        here = true;
    }
    closedir(folder);
    return here;
}

// A regular file itself of that size whose whole content has that digest.
bool same_whole_picture(const char* name, long long file_size, const char* sha256) {
    int fd = open_of_size(name, file_size);
    if (fd < 0) return false;
    char digest[digest_text_size];
    bool same = digest_file(fd, digest) && std::strcmp(digest, sha256) == 0;
    close(fd);
    return same;
}

}  // namespace

bool find_existing_picture(const char* base_name, long long file_size, const unsigned char* first_chunk,
                           size_t length, char* found, size_t found_size) {
    if (static_cast<long long>(length) > file_size) return false;
    auto same = [&](const char* name) { return same_picture(name, file_size, first_chunk, length); };
    return find_named_picture(base_name, same, found, found_size);
}

bool find_identical_picture(const char* base_name, long long file_size, const char* sha256, char* found,
                            size_t found_size) {
    auto same = [&](const char* name) { return same_whole_picture(name, file_size, sha256); };
    return find_named_picture(base_name, same, found, found_size);
}
