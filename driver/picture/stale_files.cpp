// SPDX-License-Identifier: MIT

#include "driver/picture/stale_files.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/picture/temporary_name.h"

namespace {

// Whether process `pid` exists.  This run's own ID has written nothing yet,
// so a file under it is an earlier process's that had the same ID.
bool still_running(long pid) {
    if (pid == static_cast<long>(getpid())) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Whether a live run writes the file: its writer holds a lock on it for as
// long as it writes (output_file.cpp), and a lock ends with its process.
// Where the lock cannot be tried, the process ID alone tells.
bool locked_by_its_writer(int folder, const char* name) {
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // the lock taken, if any, ends here
    return locked;
}

// A file under a process ID that is in use is a live run's only while that
// run holds its lock: the ID may be another process's by now.
bool written_by_a_live_run(int folder, const char* name, long pid) {
    return still_running(pid) && locked_by_its_writer(folder, name);
}

bool regular_file(int folder, const char* name) {
    struct stat info {};
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int remove_stale_temporary_files(DIR* folder) {
    if (folder == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(folder)) {
        long pid = 0;
        if (!temporary_file_writer(entry->d_name, &pid) ||
            written_by_a_live_run(dirfd(folder), entry->d_name, pid))
            continue;
        // unlinkat removes the name itself and never follows a link.
        if (regular_file(dirfd(folder), entry->d_name) && unlinkat(dirfd(folder), entry->d_name, 0) == 0)
            ++removed;
    }
    closedir(folder);
    return removed;
}
