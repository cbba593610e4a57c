// SPDX-License-Identifier: MIT

#include "driver/picture/damaged_copies.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/picture/existing_picture.h"
#include "driver/picture/picture_folder.h"

namespace {

constexpr char damaged_mark[] = ".damaged";

// The files this run kept as damaged copies, by device and inode: their
// names may be those of another folder's, and the picture folder changes.
struct file_identity {
    dev_t device;
    ino_t inode;
};
constexpr int most_kept = 64;
file_identity kept[most_kept];
int kept_count = 0;
bool kept_more = false;  // more than most_kept: then no copy is removed at all

bool kept_in_this_run(const struct stat& info) {
    if (kept_more) return true;
    for (int i = 0; i < kept_count; ++i)
        if (kept[i].device == info.st_dev && kept[i].inode == info.st_ino) return true;
    return false;
}

// "<stem>[-k].damaged[-j].jpg", as the naming rule gives it.
bool is_damaged_name(const char* name, const char* stem) {
    const char* rest = past_numbered_stem(name, stem);
    if (rest == nullptr || std::strncmp(rest, damaged_mark, sizeof damaged_mark - 1) != 0) return false;
    rest = past_numbered_stem(rest + sizeof damaged_mark - 1, "");
    return rest != nullptr && std::strcmp(rest, ".jpg") == 0;
}

// Up to `size` bytes; fewer only at the end of the file; -1 after an error.
ssize_t read_up_to(int fd, unsigned char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// What a damaged copy of a picture's name holds of the picture saved whole.
enum class copy_match {
    other,    // bytes the picture does not have there, or more than it has
    too_few,  // nothing but the picture's bytes, fewer than half of them
    surely,   // nothing but the picture's bytes, at least half of them
};

// Whether `copy` holds nothing but the bytes of the picture `whole` at their
// places, zeros aside, and at least half of the picture's bytes that are not
// zero.
copy_match holds_only_the_picture(int copy, int whole) {
    static unsigned char copy_block[16 * 1024];
    static unsigned char whole_block[sizeof copy_block];
    long long carried = 0;          // bytes of the copy that are not zero
    long long picture_carried = 0;  // bytes of the picture that are not zero
    for (;;) {
        ssize_t in_whole = read_up_to(whole, whole_block, sizeof whole_block);
        ssize_t in_copy = read_up_to(copy, copy_block, sizeof copy_block);
        if (in_whole < 0 || in_copy < 0 || in_copy > in_whole) return copy_match::other;
        for (ssize_t i = 0; i < in_whole; ++i) picture_carried += whole_block[i] != 0 ? 1 : 0;
        for (ssize_t i = 0; i < in_copy; ++i) {
            if (copy_block[i] == 0) continue;
            if (copy_block[i] != whole_block[i]) return copy_match::other;
            ++carried;
        }
        if (in_whole == 0) break;
    }
    return carried > 0 && 2 * carried >= picture_carried ? copy_match::surely : copy_match::too_few;
}

int open_in_folder(const char* name) {
    return openat(picture_folder_fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Whether the entry `name` is an earlier run's damaged copy of the picture
// open as `whole`; its identity in `info`.
copy_match earlier_damaged_copy(const char* name, int whole, struct stat* info) {
    int copy = open_in_folder(name);
    if (copy < 0) return copy_match::other;
    copy_match match = copy_match::other;
    if (fstat(copy, info) == 0 && S_ISREG(info->st_mode) && !kept_in_this_run(*info) &&
        lseek(whole, 0, SEEK_SET) == 0)
        match = holds_only_the_picture(copy, whole);
    close(copy);
    return match;
}

// Removes `name` when it is still the file that was compared.
bool remove_if_same(const char* name, const struct stat& compared) {
    struct stat now {};
    if (fstatat(picture_folder_fd(), name, &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (now.st_dev != compared.st_dev || now.st_ino != compared.st_ino) return false;
    return unlinkat(picture_folder_fd(), name, 0) == 0;
}

}  // namespace

void damaged_copy_kept(const char* name) {
    struct stat info {};
    if (fstatat(picture_folder_fd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (kept_count == most_kept) {
        kept_more = true;
        return;
    }
    kept[kept_count++] = {info.st_dev, info.st_ino};
}

void remove_damaged_copies(const char* stem, const char* whole_name, void (*removed)(const char* name),
                           void (*left)(const char* name)) {
    if (kept_more) return;
    int whole = open_in_folder(whole_name);
    if (whole < 0) return;
    DIR* folder = list_picture_folder();
    bool any = false;
    while (folder != nullptr) {
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        struct stat info {};
        if (!is_damaged_name(entry->d_name, stem)) continue;
        copy_match match = earlier_damaged_copy(entry->d_name, whole, &info);
        if (match == copy_match::too_few) left(entry->d_name);
        if (match != copy_match::surely || !remove_if_same(entry->d_name, info)) continue;
        any = true;
        removed(entry->d_name);
    }
    if (folder != nullptr) closedir(folder);
    close(whole);
    if (any) sync_picture_folder();
}
