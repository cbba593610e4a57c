// SPDX-License-Identifier: MIT
#include "driver/picture_folder.h"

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

#include "driver/options.h"
#include "driver/stale_files.h"
#include "driver/view.h"

namespace {

constexpr size_t pattern_limit = 256;  // each conversion at most doubles it: a path well inside PATH_MAX
constexpr char allowed_conversions[] = "Ymd Hj%";

// Stays AT_FDCWD without --output-dir. Subfolders are made and opened relative to it, so it stays
// open for the whole run.
int root_fd = AT_FDCWD;
volatile int folder_fd = AT_FDCWD;  // the folder entered last; root_fd or a subfolder's own
std::string root_absolute;          // the output folder's absolute path, or empty when unknown
std::string subfolder;              // below the root: "" or "2003/06/14/"
std::string description = "the current folder";
// Keyed by the built path without its final "/", such as "2003/06/14". The output folder is not
// entered here, because open_output_folder sweeps it.
std::set<std::string> swept;  // subfolders whose stale files this run removed

// Why one folder level of a --subfolders pattern is refused, into `why`;
// false when it is taken.  `last`: the level after the last "/".
bool part_refused(const std::string& part, bool last, char* why, size_t size) {
    if (part.empty() && last) {
        std::snprintf(why, size,
                      "it ends in '/', which leaves the last folder level empty; leave that '/' out");
        return true;
    }
    if (part.empty()) {
        std::snprintf(why, size,
                      "it has an empty folder level ('//'); each level between two '/' needs a name");
        return true;
    }
    if (part == ".") {
        std::snprintf(why, size, "a folder level '.' names no folder; leave it out");
        return true;
    }
    if (part == "..") {
        std::snprintf(why, size,
                      "a folder level '..' would leave the output folder; folders are made only below it");
        return true;
    }
    for (size_t i = 0; i < part.size(); ++i) {
        if (part[i] != '%') continue;
        // Steps onto the conversion letter, so the pair is used up together: in "%%Y" the second
        // '%' is not taken for the start of "%Y", and the 'Y' is plain text.
        if (++i == part.size()) {
            std::snprintf(
                why, size,
                "a '%%' that ends a folder level begins no conversion; write %%%% for a '%%' itself");
            return true;
        }
        // The space in allowed_conversions is no conversion, so it is ruled out before strchr
        // could find it.
        if (part[i] == ' ' || std::strchr(allowed_conversions, part[i]) == nullptr) {
            std::snprintf(why, size,
                          "'%%%c' is no conversion it takes: %%Y (year), %%m (month), %%d (day), %%H (hour), "
                          "%%j (day of the year) and %%%% (a %%), with '/' between folder levels",
                          part[i]);
            return true;
        }
    }
    return false;
}

// O_DIRECTORY makes the open fail on anything but a folder, which make_folders relies on.
// O_CLOEXEC keeps the descriptor out of programs this process executes.
int open_folder(int at, const char* path) { return openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void sync_folder(int at, const char* path) {
    int fd = open_folder(at, path);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The entry of a folder just made is put on disk in its parent, as a
// picture's name is in its folder: a picture never outlives its folder.
void sync_parent(int at, const std::string& folder) {
    size_t slash = folder.find_last_of('/');
    // "2003/06" gives "2003", "2003" gives "." and "/data" gives "/". For an absolute path openat
    // ignores `at`.
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    sync_folder(at, parent.c_str());
}

// Makes `path` below `at` and each missing folder before it, as mkdir -p
// does: an entry that exists counts when it is a folder (or a link to one).
bool make_folders(int at, const std::string& path) {
    // The search begins at 1 so that a leading "/" is not cut off as an empty prefix. "2003/06/14"
    // is made as "2003", "2003/06" and "2003/06/14", parents first.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (!prefix.empty()) {
            if (mkdirat(at, prefix.c_str(), 0777) == 0)
                sync_parent(at, prefix);
            else if (errno != EEXIST)
                return false;
        }
        if (end == std::string::npos) return true;
    }
}

// The new descriptor is stored before the old one is closed, so a signal handler reading folder_fd
// never gets a closed one. The output folder's own descriptor is left open for later returns to
// it.
void set_folder(int fd) {
    int old = folder_fd;
    folder_fd = fd;
    if (old != root_fd && old != AT_FDCWD) close(old);
}

}  // namespace

bool subfolder_pattern_refused(const char* pattern, char* why, size_t size) {
    std::string text = pattern;
    if (text.size() > pattern_limit) {
        std::snprintf(why, size, "it is longer than %zu characters", pattern_limit);
        return true;
    }
    // Tested before the split, where "/2003" would give an empty first level and the less fitting
    // message about '//'.
    if (text[0] == '/') {
        std::snprintf(why, size,
                      "it begins with '/', but the folders are made below the output folder "
                      "(--output-dir): leave the first '/' out");
        return true;
    }
    // Takes one level per round. "%Y/" gives "%Y" and then, from start 3, an empty last level,
    // which is reported as a trailing '/'; `start > 0` tells that there was a '/' before it.
    for (size_t start = 0;;) {
        size_t end = text.find('/', start);
        bool last = end == std::string::npos;
        if (part_refused(text.substr(start, last ? std::string::npos : end - start), last && start > 0, why,
                         size))
            return true;
        if (last) return false;
        start = end + 1;
    }
}

namespace {

bool open_given_folder() {
    if (options.output_dir == nullptr) {
        char here[PATH_MAX];
        // A failing getcwd is no error: the *at calls work without the path, and only the absolute
        // paths fall back to relative ones.
        if (getcwd(here, sizeof here) != nullptr) root_absolute = here;
        return true;
    }
    if (!make_folders(AT_FDCWD, options.output_dir)) return false;
    int fd = open_folder(AT_FDCWD, options.output_dir);
    if (fd < 0) return false;
    // Assigned directly, not through set_folder: only the current folder was in use before, so
    // there is nothing to close.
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
    // Comes after the folder is open, because the sweep works in the folder entered last.
    view_stale_files_removed(remove_stale_temporary_files());
    return true;
}

const char* output_folder_name() {
    if (options.output_dir != nullptr) return options.output_dir;
    return root_absolute.empty() ? "." : root_absolute.c_str();
}

bool enter_picture_folder(const tm* when) {
    std::string wanted;
    if (options.subfolders != nullptr && when != nullptr) {
        // The pattern's 256 characters can double to 512, as "%Y" becomes "2003", plus the NUL.
        // When strftime returns 0, `wanted` stays empty and the picture goes to the output folder
        // itself.
        char built[pattern_limit * 2 + 1];
        if (std::strftime(built, sizeof built, options.subfolders, when) > 0) wanted = built;
    }
    // Pictures of the same folder in a row keep the open descriptor. `subfolder` carries a final
    // "/", so "2003/06" is compared as "2003/06/".
    if (!wanted.empty() && wanted + "/" == subfolder && folder_fd != root_fd) return true;
    if (wanted.empty()) {
        set_folder(root_fd);
        subfolder.clear();
        description = options.output_dir != nullptr ? options.output_dir : "the current folder";
        return true;
    }
    // Nothing shared changes until the folder is both made and opened, so after a failure the
    // folder entered before stays in use.
    if (!make_folders(root_fd, wanted)) return false;
    int fd = open_folder(root_fd, wanted.c_str());
    if (fd < 0) return false;
    set_folder(fd);
    subfolder = wanted + "/";
    description = options.output_dir != nullptr ? std::string(options.output_dir) + "/" + wanted : wanted;
    // insert reports true only for a path not seen in this run. The sweep has to follow
    // set_folder, or it would work in the previous folder.
    if (swept.insert(wanted).second) view_stale_files_removed(remove_stale_temporary_files());
    return true;
}

int picture_folder_fd() { return folder_fd; }

DIR* list_picture_folder() {
    // Opening "." anew gives the listing its own descriptor and read position, so closedir leaves
    // folder_fd open.
    int fd = open_folder(folder_fd, ".");
    if (fd < 0) return nullptr;
    DIR* listing = fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds; on failure it has to be closed
    // here.
    if (listing == nullptr) close(fd);
    return listing;
}

void sync_picture_folder() { sync_folder(folder_fd, "."); }

// The pointer is good only until another folder is entered, which may reallocate the string.
const char* picture_folder_description() { return description.c_str(); }

void shown_picture_path(const char* name, char* path, size_t size) {
    std::snprintf(path, size, "%s%s", subfolder.c_str(), name);
}

void absolute_picture_path(const char* name, char* path, size_t size) {
    // Without a known root the path stays relative to the output folder. Otherwise "/data",
    // "2003/06/" and "a.jpg" give "/data/2003/06/a.jpg"; a result longer than `size` is cut off.
    if (root_absolute.empty())
        std::snprintf(path, size, "%s%s", subfolder.c_str(), name);
    else  // the root folder's path is the one that ends in "/"
        std::snprintf(path, size, "%s%s%s%s", root_absolute.c_str(), root_absolute.back() == '/' ? "" : "/",
                      subfolder.c_str(), name);
}
