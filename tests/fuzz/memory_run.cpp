// SPDX-License-Identifier: MIT

#include "tests/fuzz/memory_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "link/memory_port.h"
#include "link/serial_port.h"

namespace fuzz {

namespace {

void write_file(const kept_file& f) {
    int fd = open(f.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, f.content.data(), f.content.size()) != static_cast<ssize_t>(f.content.size()))
        fail("cannot write " + f.name);
    close(fd);
}

std::string read_file(const std::string& name) {
    std::string content;
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot read " + name);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return content;
}

std::string picture_name(const std::string& base, const std::set<std::string>& taken) {
    std::string name = base + ".jpg";
    for (int suffix = 2; taken.count(name) != 0; ++suffix)
        name = base + "-" + std::to_string(suffix) + ".jpg";
    return name;
}

}  // namespace

const std::vector<kept_file>& files_before() {
    static const std::vector<kept_file> files = {
        {"aut_19700101-000000.jpg", "a picture from before\n"},
        {"aut_19700101-000000-3.jpg", "another picture from before\n"},
        {"thm_19700101-000000.jpg", "a thumbnail from before\n"},
        {"notes.txt", "the user's own file\n"},
    };
    return files;
}

namespace {

// What a file from before looked like when it was written: a file replaced,
// rewritten or touched, even with the same bytes, has another identity or
// time of change.
struct file_identity {
    ino_t inode;
    off_t size;
    timespec changed;
    timespec modified;
};

file_identity identity_of(const std::string& name) {
    struct stat s {};
    if (lstat(name.c_str(), &s) != 0) fail(name + " is gone");
    return {s.st_ino, s.st_size, s.st_ctim, s.st_mtim};
}

bool same(const file_identity& a, const file_identity& b) {
    return a.inode == b.inode && a.size == b.size && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

// The files from before are written once per process, and every input
// starts from them in the same folder: a fresh folder and fresh files per
// input were most of an input's time on a journalling file system.  Each
// input's check proves them untouched, and its end removes everything else.
std::vector<file_identity>& identities_before() {
    static std::vector<file_identity> identities;
    return identities;
}

bool is_file_from_before(const std::string& name) {
    for (const kept_file& f : files_before())
        if (f.name == name) return true;
    return false;
}

}  // namespace

memory_run::memory_run(std::vector<Piece> script) {
    std::vector<file_identity>& identities = identities_before();
    if (identities.empty()) {
        for (const kept_file& f : files_before()) {
            write_file(f);
            identities.push_back(identity_of(f.name));
        }
    }
    reset_program_state();
    memory_port_load(std::move(script));
    if (serial.Open("serial1") == 0) fail("the memory port did not open");
}

memory_run::~memory_run() {
    // Nothing allocated during the input outlives it (libFuzzer looks for
    // leaks when it does).
    memory_port_load({});
    // The check, when it ran, has just listed the folder.
    if (!found_) found_ = folder_entries();
    for (const std::string& name : *found_)
        if (!is_file_from_before(name) && unlink(name.c_str()) != 0) fail("cannot remove " + name);
}

std::vector<expected_picture> memory_run::check(const replay_start& start) {
    std::vector<expected_picture> pictures = replay_line(memory_port_record(), start);
    std::set<std::string> taken;
    std::vector<kept_file> want = files_before();
    for (const kept_file& f : want) taken.insert(f.name);
    for (const expected_picture& p : pictures) {
        std::string name = picture_name(p.base_name, taken);
        taken.insert(name);
        want.push_back({name, p.content});
    }
    std::vector<std::string>& found = found_.emplace(folder_entries());
    std::sort(found.begin(), found.end());
    if (found != std::vector<std::string>(taken.begin(), taken.end())) {
        std::string text = "the folder holds";
        for (const std::string& name : found) text += " " + name;
        text += "; expected";
        for (const std::string& name : taken) text += " " + name;
        fail(text);
    }
    // The files from before: their bytes are as written when their inode,
    // size and times are (the kernel moves the change time on every write,
    // truncation and rename, and nobody can set it back).
    for (std::size_t k = 0; k < files_before().size(); ++k)
        if (!same(identity_of(files_before()[k].name), identities_before()[k]))
            fail(files_before()[k].name + " was replaced or written to");
    for (std::size_t k = files_before().size(); k < want.size(); ++k)
        if (read_file(want[k].name) != want[k].content)
            fail(want[k].name + " does not hold the bytes expected");
    return pictures;
}

}  // namespace fuzz
