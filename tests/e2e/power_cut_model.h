// SPDX-License-Identifier: MIT
// What a power cut may leave of the files a run wrote, from the run's
// file-system calls as strace logs them (strace -y -xx -s 100000, one
// process).
//
// The model:
//   - A file's data (write, pwrite64, a truncation, O_TRUNC) is on disk once
//     fsync or fdatasync of that file returned after it; until then each
//     such change may be lost, any of them, in any combination, and a write
//     may also be cut at a 512-byte sector boundary (its first part kept).
//     A write lost before a kept one leaves zeros.
//   - A folder entry (a file created, a folder made, a rename, a link, an
//     unlink) is on disk once fsync of that folder returned after it; until
//     then it may be undone, again in any combination.  A rename is atomic:
//     the old name or the new one.  fsync of a file does not put its entry
//     on disk, nor fsync of a folder the data of its files.
//   - sync and syncfs put everything on disk.
//   - The download record (record.sqlite3 and its -wal, -shm and -journal)
//     is taken as SQLite promises it in WAL mode: a power cut leaves the
//     transactions up to some commit, whole, in their order; every commit
//     whose log was synced before the cut is among them, and none whose
//     frames had not begun to be written.  Its files are not modelled
//     byte by byte; the commits are read from the log's frame headers.
// Only files below the run's working folder are modelled; the calls name
// them through descriptors (-y) or paths relative to it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/crash_invariants.h"

namespace power_cut {

struct Entry {
    int folder;
    std::string name;
    int inode;  // -1: the entry is removed
};

struct Op {
    enum class Kind { entry, data, sync_file, sync_folder, sync_all, record_commit, record_sync };
    Kind kind = Kind::data;
    std::vector<Entry> entries;  // entry: the changes, made at once (a rename: two)
    int inode = -1;              // data, sync_file: the file; sync_folder: the folder
    long long offset = 0;        // data: where `bytes` go, or the new size with `truncate`
    std::string bytes;
    bool truncate = false;
    std::string call;  // what the call was, for messages
};

// The calls of one or more runs in the same working folder, one after the
// other: the folders and files of the earlier runs are there for the later.
struct Recording {
    std::vector<Op> ops;
    std::vector<bool> is_folder = {true};  // by inode; inode 0 is the working folder
    // While the logs are read: what is there now, by path in the working
    // folder, and each file's size.
    std::map<std::string, int> paths;
    std::vector<long long> sizes = {0};
};

// Adds the calls of the strace log `log` to `recording`.  Throws
// std::runtime_error on a call the model does not know on a modelled file.
void add_log(Recording& recording, const std::string& log);

// One state a power cut after the first `point` operations may leave.
struct State {
    std::size_t point = 0;
    std::vector<bool> kept;  // by operation before `point`: what reached the disk
    int cut = -1;            // a write kept only up to its first sector boundary
    int commits = 0;         // commits of the record that survive
    std::string how;         // what was lost, for messages
};

// The states a power cut after `point` operations may leave, as the model
// allows them: every combination of the changes not yet on disk when there
// are at most `exhaustive` of them, else all of them, none, all but one and
// only one; then, for each of those writes that spans a sector boundary,
// all of them kept but that one cut; each with every number of the
// record's commits from those synced to those begun.
std::vector<State> states_at(const Recording& recording, std::size_t point, std::size_t exhaustive);
// How many changes are not yet on disk after `point` operations.
std::size_t changes_pending(const Recording& recording, std::size_t point);

// The files and folders of a state (the record not yet among them: its
// commits are in State::commits).
struct Disk {
    crash::Files files;
    std::vector<std::string> folders;
};
Disk disk_of(const Recording& recording, const State& state);

// The record's commits the operations hold.
int commits_in(const Recording& recording);
// Those whose log was synced before the run's next change to a file.
int commits_synced_at_once(const Recording& recording);

}  // namespace power_cut
