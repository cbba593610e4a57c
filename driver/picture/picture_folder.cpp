// SPDX-License-Identifier: MIT
#include "driver/picture/picture_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/cli/options.h"
#include "driver/cli/subfolder_pattern.h"
#include "driver/cli/view.h"
#include "driver/picture/stale_files.h"

namespace {

int root_fd = AT_FDCWD;
volatile int folder_fd = AT_FDCWD;  // the folder entered last; root_fd or a subfolder's own
std::string root_absolute;          // the output folder's absolute path, or empty when unknown
std::string subfolder;              // below the root: "" or "2003/06/14/"
std::string description = "the current folder";
std::set<std::string> swept;  // subfolders whose stale files this run removed
std::string not_made;         // the subfolder that the last failed entry could not make
std::string waiting;          // the subfolder entered but not made yet, or empty

int open_folder(int at, const char* path) { return openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool sync_folder(int at, const char* path) {
    int fd = open_folder(at, path);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// The entry of a folder just made is put on disk in its parent, as a
// picture's name is in its folder: a picture never outlives its folder.
bool sync_parent(int at, const std::string& folder) {
    size_t slash = folder.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    return sync_folder(at, parent.c_str());
}

// Folders whose entries this run has put on disk, by the descriptor they
// were made under and their path.
std::set<std::pair<int, std::string>> folders_on_disk;
// Whether the entries of the output folder, and of the folder entered last,
// are on disk as far as this run made or used them.
bool root_on_disk = true;
bool entered_on_disk = true;

// Makes `path` below `at` and each missing folder before it, as mkdir -p
// does: an entry that exists counts when it is a folder (or a link to one).
// Each one's entry is put on disk once in the run, also when it was there
// already: a run killed before it synced the folder it had just made leaves
// that folder's entry in the cache only, and a power cut after this run
// saved and recorded pictures in it would take them with it.  `on_disk`:
// whether every entry is on disk (a sync that failed is tried again the
// next time).
bool make_folders(int at, const std::string& path, bool* on_disk) {
    *on_disk = true;
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (!prefix.empty()) {
            if (mkdirat(at, prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
            if (folders_on_disk.count({at, prefix}) == 0) {
                if (sync_parent(at, prefix))
                    folders_on_disk.insert({at, prefix});
                else
                    *on_disk = false;
            }
        }
        if (end == std::string::npos) return true;
    }
}

// `fd` -1: a folder that waits to be made.
void set_folder(int fd) {
    int old = folder_fd;
    folder_fd = fd;
    if (old >= 0 && old != root_fd) close(old);
}

// Makes the subfolder `wanted` and enters it; the folder stays as it was
// when that fails.
bool make_and_enter(const std::string& wanted) {
    not_made = wanted;
    bool below_on_disk = true;
    if (!make_folders(root_fd, wanted, &below_on_disk)) return false;
    int fd = open_folder(root_fd, wanted.c_str());
    if (fd < 0) return false;
    not_made.clear();
    waiting.clear();
    set_folder(fd);
    entered_on_disk = root_on_disk && below_on_disk;
    subfolder = wanted + "/";
    description = options.output_dir != nullptr ? std::string(options.output_dir) + "/" + wanted : wanted;
    if (swept.insert(wanted).second)
        view_stale_files_removed(remove_stale_temporary_files(list_picture_folder()));
    return true;
}

bool exists(const std::string& wanted) {
    struct stat info {};
    return fstatat(root_fd, wanted.c_str(), &info, 0) == 0;
}

bool open_given_folder() {
    if (options.output_dir == nullptr) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) root_absolute = here;
        return true;
    }
    if (!make_folders(AT_FDCWD, options.output_dir, &root_on_disk)) return false;
    int fd = open_folder(AT_FDCWD, options.output_dir);
    if (fd < 0) return false;
    root_fd = fd;
    folder_fd = fd;
    description = options.output_dir;
    char* absolute = realpath(options.output_dir, nullptr);
    if (absolute != nullptr) root_absolute = absolute;
    std::free(absolute);
    return true;
}

}  // namespace

bool open_output_folder() {
    if (!open_given_folder()) return false;
    view_stale_files_removed(remove_stale_temporary_files(list_picture_folder()));
    return true;
}

const char* output_folder_name() {
    if (options.output_dir != nullptr) return options.output_dir;
    return root_absolute.empty() ? "." : root_absolute.c_str();
}

bool enter_picture_folder(const tm* when, bool make_now) {
    std::string wanted;
    if (options.subfolders != nullptr && when != nullptr) {
        char built[subfolder_pattern_limit * 2 + 1];
        if (std::strftime(built, sizeof built, options.subfolders, when) > 0) wanted = built;
    }
    if (!wanted.empty() && wanted + "/" == subfolder && folder_fd != root_fd)
        return !make_now || make_picture_folder();
    if (wanted.empty()) {
        set_folder(root_fd);
        waiting.clear();
        subfolder.clear();
        description = options.output_dir != nullptr ? options.output_dir : "the current folder";
        entered_on_disk = root_on_disk;
        return true;
    }
    if (make_now || exists(wanted)) return make_and_enter(wanted);
    // Nothing is in it: no name is taken there, no picture is already here.
    set_folder(-1);
    waiting = wanted;
    subfolder = wanted + "/";
    description = options.output_dir != nullptr ? std::string(options.output_dir) + "/" + wanted : wanted;
    return true;
}

bool picture_folder_waits() { return !waiting.empty(); }

bool make_picture_folder() {
    if (waiting.empty()) return true;
    std::string wanted = waiting;  // make_and_enter forgets the waiting one
    return make_and_enter(wanted);
}

namespace {

// A subfolder as the view shows it: below --output-dir as given.
std::string shown_folder(const std::string& path) {
    return options.output_dir != nullptr ? std::string(options.output_dir) + "/" + path : path;
}

// What an entry that is no folder is, for a person.
const char* kind_of_entry(int at, const std::string& path) {
    struct stat info {};
    if (fstatat(at, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return "a symbolic link that leads to no folder";
    if (fstatat(at, path.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) return "a file, not a folder";
    return "no folder";
}

// The first part of `path` below `at` that exists and is no folder (a
// symbolic link to one counts as one); empty when none is.
std::string entry_in_the_way(int at, const std::string& path) {
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        struct stat info {};
        bool folder = fstatat(at, prefix.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
        bool entry = fstatat(at, prefix.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (entry && !folder) return prefix;
        if (!entry || end == std::string::npos) return "";
    }
}

}  // namespace

bool describe_folder_failure(int error, char* text, size_t size) {
    std::string obstacle = entry_in_the_way(root_fd, not_made);
    if (obstacle.empty()) {
        std::snprintf(text, size, "the folder %s: %s", shown_folder(not_made).c_str(), std::strerror(error));
        return false;
    }
    std::snprintf(text, size, "the folder %s: %s is %s", shown_folder(not_made).c_str(),
                  shown_folder(obstacle).c_str(), kind_of_entry(root_fd, obstacle));
    return true;
}

bool output_folder_in_the_way(char* text, size_t size) {
    if (options.output_dir == nullptr) return false;
    std::string obstacle = entry_in_the_way(AT_FDCWD, options.output_dir);
    if (obstacle.empty()) return false;
    std::snprintf(text, size, "%s is %s", obstacle.c_str(), kind_of_entry(AT_FDCWD, obstacle));
    return true;
}

int picture_folder_fd() { return folder_fd; }

DIR* list_picture_folder() {
    int fd = open_folder(folder_fd, ".");
    if (fd < 0) return nullptr;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) close(fd);
    return listing;
}

bool sync_picture_folder() { return sync_folder(folder_fd, ".") && entered_on_disk; }

void sync_entry(const char* path) { sync_parent(AT_FDCWD, path); }

const char* picture_folder_description() { return description.c_str(); }

void shown_picture_path(const char* name, char* path, size_t size) {
    std::snprintf(path, size, "%s%s", subfolder.c_str(), name);
}

void absolute_picture_path(const char* name, char* path, size_t size) {
    if (root_absolute.empty())
        std::snprintf(path, size, "%s%s", subfolder.c_str(), name);
    else  // the root folder's path is the one that ends in "/"
        std::snprintf(path, size, "%s%s%s%s", root_absolute.c_str(), root_absolute.back() == '/' ? "" : "/",
                      subfolder.c_str(), name);
}
