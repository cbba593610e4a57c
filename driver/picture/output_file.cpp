// SPDX-License-Identifier: MIT

#include "driver/picture/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/picture/picture_digest.h"
#include "driver/picture/picture_folder.h"
#include "driver/picture/temporary_name.h"

namespace {

// Keeps a single output in file-level state: appended bytes gather in a memory buffer, go to a
// temporary file, and get their final name by a rename or link that refuses to replace an entry.
// Creation comes first, then appended and positioned writes, an optional early settle, and a
// commit or discard to end it. A write error is kept in `failed` and `failure_errno`, so later
// writes and the commit fail with that first cause until the next creation resets it.
int output_fd = -1;
char temp_path[temporary_name_size];
volatile bool temp_exists = false;  // read by the signal handler

unsigned char buffer[64 * 1024];
size_t buffered = 0;
bool failed = false;
int failure_errno = 0;
bool settled = false;  // everything written is on disk
bool named_on_disk = false;
bool stamped = false;  // the file takes `shot_time` as its modification time
timespec shot_time{};

// A lookup that fails for whatever reason counts as free, also through descriptor -1 while the
// folder waits to be made. This only plans a name; the no-replace placement decides.
bool name_taken(const char* path) {
    struct stat info {};
    return fstatat(picture_folder_fd(), path, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Suffixes 0 and 1 both give the plain name: for base "a", 0 gives "a.jpg" and 2 gives "a-2.jpg".
void format_path(const char* base_name, int suffix, char* path) {
    if (suffix < 2)
        std::snprintf(path, name_limit, "%s.jpg", base_name);
    else
        std::snprintf(path, name_limit, "%s-%d.jpg", base_name, suffix);
}

// A write may take only part of the data, so the rest is offered again. A return of 0 sets no
// errno and is reported as a full disk.
bool write_all(const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(output_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool flush_buffer() {
    if (failed) return false;
    if (buffered > 0 && !write_all(buffer, buffered)) {
        failed = true;
        failure_errno = errno;
        return false;
    }
    buffered = 0;
    return true;
}

// Gives the temporary file the name `path` unless an entry of that name
// exists.  renameat2 does it in one step where the filesystem supports it;
// link then unlink elsewhere.
bool place_without_replacing(const char* path) {
    int folder = picture_folder_fd();
    if (renameat2(folder, temp_path, folder, path, RENAME_NOREPLACE) == 0) {
        temp_exists = false;
        return true;
    }
    // These errors mean that the no-replace rename is not supported here. Others, EEXIST above
    // all, go back in errno, which the commit's search for a free name reads; linkat reports a
    // taken name the same way.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (linkat(folder, temp_path, folder, path, 0) != 0) return false;
    unlinkat(folder, temp_path, 0);
    temp_exists = false;
    return true;
}

// After the last write, which would set the time again, and before the sync
// that puts the time on disk with the data.
bool take_shot_time() {
    if (!stamped) return true;
    // The first entry is the access time, left as it is; the second is the modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, shot_time};
    if (futimens(output_fd, times) == 0) return true;
    failed = true;
    failure_errno = errno;
    return false;
}

void close_output() {
    if (output_fd >= 0) close(output_fd);
    output_fd = -1;
}

// The temporary file is locked for as long as this run writes it: the lock
// ends with the process however it ends, so a later run's sweep tells a
// dead run's file from a live one's by the lock, not only by a process ID
// that the system may have given to another process since (after a power
// cut, every ID is given anew).  False when the file was removed before
// the lock was on it.
bool held_while_written(int fd) {
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return true;  // a file system without locks: the process ID alone tells
    struct stat info {};
    return fstat(fd, &info) != 0 || info.st_nlink > 0;
}

}  // namespace

void plan_picture_path(const char* base_name, char* path) {
    format_path(base_name, 0, path);
    for (int suffix = 2; name_taken(path); ++suffix) format_path(base_name, suffix, path);
}

bool output_folder_takes_files() {
    int fd = openat(picture_folder_fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // Filesystems without unnamed files: the permission and a read-only
    // mount, as the kernel checks them for a creation.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return faccessat(picture_folder_fd(), ".", W_OK | X_OK, 0) == 0;
    return false;
}

bool output_create() {
    static unsigned serial_number = 0;
    buffered = 0;
    failed = false;
    failure_errno = 0;
    settled = false;
    if (!make_picture_folder()) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        format_temporary_name(temp_path, sizeof temp_path, static_cast<long>(getpid()), serial_number++);
        temp_exists = true;  // set first: an interrupt right after creation still removes it
        output_fd = openat(picture_folder_fd(), temp_path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (output_fd < 0) {
            temp_exists = false;
            if (errno != EEXIST) return false;
            continue;
        }
        if (held_while_written(output_fd)) return true;
        // Another run's sweep took the file for a dead run's before the lock
        // was on it: a new name.
        close(output_fd);
        output_fd = -1;
        temp_exists = false;
    }
    return false;
}

bool output_write(const unsigned char* data, int size) {
    if (output_fd < 0 || failed) return false;
    if (size > 0) settled = false;
    while (size > 0) {
        // A full buffer is flushed only when more bytes come. With 65000 bytes buffered, a write
        // of 1000 copies 536, flushes 65536, then buffers the last 464.
        if (buffered == sizeof buffer && !flush_buffer()) return false;
        size_t room = sizeof buffer - buffered;
        size_t part = static_cast<size_t>(size) < room ? static_cast<size_t>(size) : room;
        std::memcpy(buffer + buffered, data, part);
        buffered += part;
        data += part;
        size -= static_cast<int>(part);
    }
    return true;
}

bool output_write_at(long long offset, const unsigned char* data, int size) {
    if (output_fd < 0 || !flush_buffer()) return false;
    if (size > 0) settled = false;
    while (size > 0) {
        // pwrite leaves the descriptor's position alone, so the next append goes on where the last
        // one ended, even when these bytes lie beyond it.
        ssize_t n = pwrite(output_fd, data, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            failure_errno = n == 0 ? ENOSPC : errno;
            return false;
        }
        data += n;
        size -= static_cast<int>(n);
        offset += n;
    }
    return true;
}

bool output_digest(char (&text)[65]) {
    text[0] = '\0';
    return output_fd >= 0 && flush_buffer() && digest_file(output_fd, text);
}

void output_stamp(long long seconds) {
    stamped = true;
    shot_time = timespec{static_cast<time_t>(seconds), 0};
}

void output_settle() {
    if (output_fd < 0 || settled) return;
    // On failure `settled` stays false, and the commit goes through the steps itself.
    settled = flush_buffer() && take_shot_time() && fsync(output_fd) == 0;
}

bool output_commit(const char* base_name, char* path) {
    bool written = flush_buffer() && (settled || (take_shot_time() && fsync(output_fd) == 0));
    // A failed fsync does not set `failed`, so its cause is in errno and must be saved before
    // close can change it.
    int saved_errno = failed ? failure_errno : errno;
    if (close(output_fd) != 0 && written) {
        written = false;
        saved_errno = errno;
    }
    // Cleared before output_discard, which would otherwise close the same number twice.
    output_fd = -1;
    if (!written) {
        output_discard();
        errno = saved_errno;
        return false;
    }
    // The planned name first; then the naming rule again, with the
    // no-replace placement itself as the test.
    if (!place_without_replacing(path)) {
        bool placed = false;
        // Goes on only while the last placement left EEXIST. If "a-2.jpg" was planned but is
        // taken, this tries "a.jpg", "a-2.jpg", then "a-3.jpg".
        for (int suffix = 0; !placed && errno == EEXIST && suffix < 1000000; ++suffix) {
            if (suffix == 1) continue;
            format_path(base_name, suffix, path);
            placed = place_without_replacing(path);
        }
        if (!placed) {
            saved_errno = errno;
            output_discard();
            errno = saved_errno;
            return false;
        }
    }
    // A failed folder sync does not fail the commit, as the picture has its name by now;
    // output_named_on_disk reports it.
    named_on_disk = sync_picture_folder();
    stamped = false;
    return true;
}

bool output_named_on_disk() { return named_on_disk; }

// Leaves `failure_errno` alone, so output_error still gives the cause afterwards.
void output_discard() {
    close_output();
    if (temp_exists) unlinkat(picture_folder_fd(), temp_path, 0);
    temp_exists = false;
    buffered = 0;
    stamped = false;
}

bool output_discard_from_signal() {
    if (!temp_exists) return false;
    unlinkat(picture_folder_fd(), temp_path, 0);
    return true;
}

int output_error() { return failure_errno; }
