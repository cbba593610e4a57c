// SPDX-License-Identifier: MIT
#include "tests/e2e/power_cut_model.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace power_cut {

namespace {

// The unit in which a write can be torn: crosses_a_sector() picks the writes that can be cut, and
// disk_of() ends a cut write at the first multiple of this size.
constexpr std::size_t sector = 512;
// Larger than the index of any operation, so a change that no later sync covers passes the
// `from[j] >= point` test in pending_at() at each point and stays pending.
constexpr std::size_t never = std::numeric_limits<std::size_t>::max();
constexpr std::size_t shown_losses = 4;  // in a state's description

// --- reading strace's lines --------------------------------------------------

struct Call {
    std::string name;
    std::vector<std::string> args;
    std::string result;  // "0", "3<...>", "-1 ENOENT (...)", "?"
};

// "\x2f\x74" (strace -xx) as bytes.
std::string unhex(const std::string& text) {
    // An escape needs four characters from `i` on; the loop's own step passes over the last of
    // them. Anything else is copied as it stands, so plain text comes back unchanged.
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Splits at commas outside quotes and brackets. `3<\x2f\x61>, [1, 2], "\x62"` gives three
// arguments, since the comma in the list is at depth 1. Quotes are simply toggled, which relies on
// strace -xx writing a quote inside a string as an escape. An empty list gives no arguments.
std::vector<std::string> split_arguments(const std::string& text) {
    std::vector<std::string> args;
    int depth = 0;
    bool quoted = false;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') quoted = !quoted;
        if (!quoted) {
            if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
            if (c == ')' || c == ']' || c == '}' || c == '>') --depth;
            if (c == ',' && depth == 0) {
                args.push_back(current);
                current.clear();
                if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
                continue;
            }
        }
        current += c;
    }
    if (!current.empty()) args.push_back(current);
    return args;
}

// Takes the last " = " as the start of the result and the last ')' before it as the end of the
// arguments, so the parentheses in "-1 ENOENT (...)" do no harm. Everything before the first '('
// becomes the name, so the line must begin with the call's name. Exit lines (+++) and signal lines
// (---) are turned away, and `call` is filled only when the result is true.
bool parse_line(const std::string& line, Call* call) {
    std::size_t open = line.find('(');
    std::size_t equals = line.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos || line.rfind("+++", 0) == 0 ||
        line.rfind("---", 0) == 0)
        return false;
    std::size_t close = line.rfind(')', equals);
    if (close == std::string::npos || close < open) return false;
    call->name = line.substr(0, open);
    call->args = split_arguments(line.substr(open + 1, close - open - 1));
    call->result = line.substr(equals + 3);
    return true;
}

// "?" is what strace prints when a call has no return value to show, so it counts as not done,
// just like "-1".
bool succeeded(const Call& call) {
    return !call.result.empty() && call.result[0] != '-' && call.result[0] != '?';
}

// Base 0 accepts the decimal, 0x and leading-0 octal forms. Parsing stops at the first character
// that is no digit, so "3<...>" gives 3; text without a leading number, such as AT_FDCWD, throws.
long long number(const std::string& text) { return std::stoll(text, nullptr, 0); }

// "3<\x2f...>" -> "/..."; "" when there is no decoration.
std::string decoration(const std::string& text) {
    std::size_t open = text.find('<');
    std::size_t close = text.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    return unhex(text.substr(open + 1, close - open - 1));
}

// The bytes of a string argument; false when strace cut it short.
bool string_argument(const std::string& text, std::string* bytes) {
    // An argument that is no string, such as NULL or an address, leaves `bytes` untouched.
    if (text.empty() || text[0] != '"') return false;
    std::size_t end = text.find('"', 1);
    *bytes = unhex(text.substr(1, end - 1));
    // strace puts "..." right after the closing quote of a string it shortened. The bytes before
    // it are still handed out, so a caller that needs less than the whole can go on.
    return text.compare(end + 1, 3, "...") != 0;
}

// Works on the text alone and follows no symbolic links: "/a/./b/../c" becomes "/a/c", and ".." at
// the root stays there. The result starts with '/' and, unless it is the root itself, does not end
// with one, which the prefix tests in resolve() and inside() rely on.
std::string normal_path(const std::string& path) {
    std::vector<std::string> parts;
    std::istringstream in(path);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    std::string joined;
    for (const std::string& part : parts) joined += "/" + part;
    return joined.empty() ? "/" : joined;
}

// --- the log's calls as operations -------------------------------------------

struct Descriptor {
    // `other` marks descriptors whose calls are ignored. `record` covers the record's files apart
    // from its "-wal" log; their writes and syncs are ignored too, and only `record_log` yields
    // commits and syncs.
    enum class Kind { other, file, folder, record, record_log } kind = Kind::other;
    int inode = -1;
    // Where the next plain write() lands, since the log gives no offset for it; moved by write()
    // and lseek(), not by pwrite64().
    long long position = 0;
    bool append = false;
    std::string path;  // in the working folder
};

// The record and the files named after it with a "-" and a suffix. They are kept out of the
// modelled files and paths; the model follows the record by counting its commits instead.
bool is_record(const std::string& path) {
    return path == crash::record_file || path.rfind(std::string(crash::record_file) + "-", 0) == 0;
}

// "" stands for the working folder itself, which inode_of() turns into inode 0.
std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Turns successful calls, in log order, into operations on the Recording. It keeps the live view
// needed to read the next line: which descriptor means what, which path names which inode, and how
// long each file is. Paths, sizes and inodes live in the Recording and carry over when another log
// is added to it; descriptors and the log's page size start afresh with each reader.
class LogReader {
public:
    LogReader(Recording& recording, const std::string& log) : rec_(recording) {
        // The working folder is read once, from the first decorated AT_FDCWD, and holds for the
        // whole log. The 9 skipped below is the length of "AT_FDCWD<".
        std::size_t at = log.find("AT_FDCWD<");
        if (at == std::string::npos) throw std::runtime_error("no AT_FDCWD in the log: strace -y?");
        std::size_t end = log.find('>', at);
        folder_ = normal_path(unhex(log.substr(at + 9, end - at - 9)));
    }

    // A failed call changed nothing, so it is dropped before its arguments are looked at. Calls
    // that alter files in ways the model cannot replay go to unknown(), which stops the run when
    // they touch the working folder; the remaining names are ignored.
    void read(const std::string& line) {
        Call call;
        if (!parse_line(line, &call) || !succeeded(call)) return;
        const std::string& n = call.name;
        if (n == "open" || n == "openat" || n == "creat")
            opened(call);
        else if (n == "close")
            fds_.erase(static_cast<int>(number(call.args.at(0))));
        else if (n == "dup" || n == "dup2" || n == "dup3")
            fds_[static_cast<int>(number(call.result))] = fds_[static_cast<int>(number(call.args.at(0)))];
        else if (n == "write" || n == "pwrite64")
            written(call);
        else if (n == "lseek")
            descriptor(call.args.at(0)).position = number(call.result);
        else if (n == "ftruncate")
            truncated(descriptor(call.args.at(0)), number(call.args.at(1)), line);
        else if (n == "fsync" || n == "fdatasync")
            synced(descriptor(call.args.at(0)));
        else if (n == "sync" || n == "syncfs")
            add(Op::Kind::sync_all, line);
        else if (n == "rename" || n == "renameat" || n == "renameat2" || n == "link" || n == "linkat")
            renamed(call, line);
        else if (n == "unlink" || n == "unlinkat" || n == "rmdir")
            removed(call);
        else if (n == "mkdir" || n == "mkdirat")
            made_folder(call);
        else if (n == "writev" || n == "pwritev" || n == "pwritev2" || n == "fallocate" || n == "truncate" ||
                 n == "copy_file_range" || n == "sendfile" || n == "sync_file_range")
            unknown(call, line);
    }

private:
    Recording& rec_;
    std::string folder_;  // the working folder, absolute
    std::map<int, Descriptor> fds_;
    int log_page_size_ = 4096;

    Descriptor other_;  // a descriptor the log never opened

    // Clears `other_` on each call, so that a position stored through one unknown descriptor does
    // not show up in the next. The kind `other` makes written(), truncated() and synced() do
    // nothing.
    Descriptor& descriptor(const std::string& arg) {
        other_ = Descriptor{};
        auto found = fds_.find(static_cast<int>(number(arg.substr(0, arg.find('<')))));
        return found == fds_.end() ? other_ : found->second;
    }

    // A path argument resolved against its folder argument (or the working
    // folder), relative to the working folder; false outside it.
    bool resolve(const std::string& at, const std::string& path_arg, std::string* path) {
        std::string name;
        string_argument(path_arg, &name);
        std::string base = at.empty() ? folder_ : decoration(at);
        std::string absolute = normal_path(name.empty() || name[0] != '/' ? base + "/" + name : name);
        if (absolute == folder_) {
            *path = "";
            return true;
        }
        // The slash after the folder matters: without it "/tmp/ab" would count as inside "/tmp/a".
        if (absolute.rfind(folder_ + "/", 0) != 0) return false;
        *path = absolute.substr(folder_.size() + 1);
        return true;
    }

    // Inode 0 is the working folder, so the Recording must already hold it when reading starts;
    // otherwise new_inode() would give 0 to the first file. Throws on an unknown path, because a
    // file that was there before the log began has contents the model cannot rebuild.
    int inode_of(const std::string& path) {
        if (path.empty()) return 0;
        auto found = rec_.paths.find(path);
        if (found == rec_.paths.end()) throw std::runtime_error("a file the log never made: " + path);
        return found->second;
    }

    // `is_folder` and `sizes` grow together and are indexed by inode. Numbers are not reused after
    // a removal, so older operations keep pointing at the right contents.
    int new_inode(bool folder) {
        rec_.is_folder.push_back(folder);
        rec_.sizes.push_back(0);
        return static_cast<int>(rec_.is_folder.size() - 1);
    }

    // Callers fill in the remaining fields through the returned reference before they add another
    // operation.
    Op& add(Op::Kind kind, const std::string& call) {
        Op op;
        op.kind = kind;
        op.call = call;
        rec_.ops.push_back(op);
        return rec_.ops.back();
    }

    // Changes one name in the parent folder; an inode of -1 means the name goes away. Throws when
    // the parent itself is unknown.
    void add_entry(const std::string& path, int inode, const std::string& what) {
        add(Op::Kind::entry, what).entries.push_back({inode_of(parent_of(path)), name_of(path), inode});
    }

    void opened(const Call& call) {
        bool at_form = call.name == "openat";
        // creat() carries no flags argument, so the ones it stands for are spelled out. openat()
        // has a folder argument in front, which shifts path and flags by one.
        std::string flags = call.name == "creat" ? "O_CREAT|O_WRONLY|O_TRUNC" : call.args.at(at_form ? 2 : 1);
        Descriptor d;
        std::string path;
        int fd = static_cast<int>(number(call.result.substr(0, call.result.find('<'))));
        if (flags.find("O_TMPFILE") != std::string::npos ||
            !resolve(at_form ? call.args.at(0) : "", call.args.at(at_form ? 1 : 0), &path)) {
            // Stored even though it is ignored: the number may have belonged to a modelled file
            // before, and later writes must not be credited to that one.
            fds_[fd] = d;
            return;
        }
        d.path = path;
        if (is_record(path)) {
            d.kind = path == std::string(crash::record_file) + "-wal" ? Descriptor::Kind::record_log
                                                                      : Descriptor::Kind::record;
            fds_[fd] = d;
            return;
        }
        bool there = path.empty() || rec_.paths.count(path) != 0;
        if (!there && flags.find("O_CREAT") == std::string::npos)
            throw std::runtime_error("opened a file the log never made: " + path);
        // Making a file is a change to its folder, not to its data. It therefore reaches the disk
        // with a sync of the folder, while the file's writes wait for a sync of the file.
        if (!there) {
            int inode = new_inode(false);
            add_entry(path, inode, "create " + path);
            rec_.paths[path] = inode;
        }
        d.inode = inode_of(path);
        d.kind = rec_.is_folder[static_cast<std::size_t>(d.inode)] ? Descriptor::Kind::folder
                                                                   : Descriptor::Kind::file;
        d.append = flags.find("O_APPEND") != std::string::npos;
        fds_[fd] = d;
        // A file made just now is empty already, so only one that was there before needs a
        // truncate operation.
        if (there && d.kind == Descriptor::Kind::file && flags.find("O_TRUNC") != std::string::npos)
            truncated(d, 0, "O_TRUNC of " + path);
    }

    // A truncate is a data operation whose `offset` holds the new size. The live size is updated
    // as well, because later appends take their offset from it.
    void truncated(const Descriptor& d, long long size, const std::string& line) {
        if (d.kind != Descriptor::Kind::file) return;
        Op& op = add(Op::Kind::data, "truncate " + d.path + " to " + std::to_string(size) + ": " + line);
        op.inode = d.inode;
        op.truncate = true;
        op.offset = size;
        rec_.sizes[static_cast<std::size_t>(d.inode)] = size;
    }

    void written(const Call& call) {
        Descriptor& d = descriptor(call.args.at(0));
        std::string bytes;
        bool whole = string_argument(call.args.at(1), &bytes);
        // The result, not the count asked for, says how much was written; a short write keeps only
        // that many bytes.
        long long count = number(call.result);
        bool positioned = call.name == "pwrite64";
        long long offset = positioned ? number(call.args.at(3)) : d.position;
        // Comes before the check for shortened strings, since log_written() needs only the 32-byte
        // and 24-byte headers and not the pages.
        if (d.kind == Descriptor::Kind::record_log) {
            log_written(bytes, offset);
            return;
        }
        if (d.kind != Descriptor::Kind::file) return;
        if (!whole && static_cast<long long>(bytes.size()) < count)
            throw std::runtime_error("strace cut a write short: use a larger -s");
        // With O_APPEND the data goes to the end of the file as it is at that moment, whatever the
        // descriptor's position says.
        if (d.append) offset = rec_.sizes[static_cast<std::size_t>(d.inode)];
        Op& op = add(Op::Kind::data, "write of " + std::to_string(count) + " bytes at " +
                                         std::to_string(offset) + " to " + d.path);
        op.inode = d.inode;
        op.offset = offset;
        op.bytes = bytes.substr(0, static_cast<std::size_t>(count));
        long long& size = rec_.sizes[static_cast<std::size_t>(d.inode)];
        size = std::max(size, offset + count);
        if (!positioned) d.position = offset + count;
    }

    // The write-ahead log: its header gives the page size; a frame header
    // whose "database size after commit" is not 0 is a commit's last frame.
    void log_written(const std::string& bytes, long long offset) {
        auto be32 = [&bytes](std::size_t at) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]) << 24 |
                                              static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                              static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                              static_cast<unsigned char>(bytes[at + 3]));
        };
        constexpr long long log_header = 32;
        constexpr long long frame_header = 24;
        // The page size sets the distance between frames. With 4096 a frame takes 4120 bytes, so
        // frame headers start at 32, 4152, 8272 and so on; the page at offset 56 leaves a
        // remainder of 24 and is passed over.
        if (offset == 0 && bytes.size() >= log_header) log_page_size_ = static_cast<int>(be32(8));
        if (offset >= log_header && bytes.size() == frame_header &&
            (offset - log_header) % (log_page_size_ + frame_header) == 0 && be32(4) != 0)
            add(Op::Kind::record_commit, "a commit of the record");
    }

    // A file's sync covers its data and a folder's sync covers the names in it; on_disk_from()
    // keeps the two apart. Syncs of the record's other files add nothing.
    void synced(const Descriptor& d) {
        switch (d.kind) {
        case Descriptor::Kind::file: add(Op::Kind::sync_file, "fsync of " + d.path).inode = d.inode; return;
        case Descriptor::Kind::folder:
            add(Op::Kind::sync_folder, "fsync of the folder " + (d.path.empty() ? "." : d.path)).inode =
                d.inode;
            return;
        case Descriptor::Kind::record_log: add(Op::Kind::record_sync, "sync of the record's log"); return;
        default: return;
        }
    }

    void renamed(const Call& call, const std::string& line) {
        // The "at" forms take a folder before each path, so the paths sit at 1 and 3 instead of 0
        // and 1.
        bool two_folders = call.name != "rename" && call.name != "link";
        std::string from, to;
        bool inside_from =
            resolve(two_folders ? call.args.at(0) : "", call.args.at(two_folders ? 1 : 0), &from);
        bool inside_to = resolve(two_folders ? call.args.at(2) : "", call.args.at(two_folders ? 3 : 1), &to);
        if (!inside_from && !inside_to) return;
        if (inside_from && inside_to && is_record(from) && is_record(to)) return;
        if (!inside_from || !inside_to || is_record(from) || is_record(to) ||
            line.find("RENAME_EXCHANGE") != std::string::npos)
            unknown(call, line);
        bool link = call.name == "link" || call.name == "linkat";
        int inode = inode_of(from);
        // Both names change in one operation, so a state keeps the rename whole or loses it whole,
        // and no state has the file under neither name because of half a rename. A link only adds
        // the new name.
        Op& op = add(Op::Kind::entry, (link ? "link " : "rename ") + from + " to " + to);
        if (!link) op.entries.push_back({inode_of(parent_of(from)), name_of(from), -1});
        op.entries.push_back({inode_of(parent_of(to)), name_of(to), inode});
        // Renaming a folder moves each path below it: with "a" to "b", "a/x" becomes "b/x". The
        // new paths are gathered first and put in after the loop, so that the loop does not meet
        // them; one that is already there is overwritten, as the rename replaces it.
        std::map<std::string, int> moved;
        for (auto it = rec_.paths.begin(); it != rec_.paths.end();) {
            bool below = it->first == from || it->first.rfind(from + "/", 0) == 0;
            if (!below || link) {
                ++it;
                continue;
            }
            moved[to + it->first.substr(from.size())] = it->second;
            it = rec_.paths.erase(it);
        }
        if (link) moved[to] = inode;
        for (const auto& [path, moved_inode] : moved) rec_.paths[path] = moved_inode;
    }

    // Drops the name but leaves the inode and its operations in place: until the folder is synced,
    // a cut may bring the old name back with its contents.
    void removed(const Call& call) {
        bool at_form = call.name == "unlinkat";
        std::string path;
        if (!resolve(at_form ? call.args.at(0) : "", call.args.at(at_form ? 1 : 0), &path) || is_record(path))
            return;
        add_entry(path, -1, "remove " + path);
        rec_.paths.erase(path);
    }

    void made_folder(const Call& call) {
        bool at_form = call.name == "mkdirat";
        std::string path;
        if (!resolve(at_form ? call.args.at(0) : "", call.args.at(at_form ? 1 : 0), &path)) return;
        int inode = new_inode(true);
        add_entry(path, inode, "mkdir " + path);
        rec_.paths[path] = inode;
    }

    bool inside(const std::string& absolute) const {
        return absolute == folder_ || absolute.rfind(folder_ + "/", 0) == 0;
    }

    // Descriptors and folder arguments are recognised by the path strace adds to them. truncate()
    // names its file by a bare path, so that one is resolved separately.
    void unknown(const Call& call, const std::string& line) {
        bool touches = false;
        for (const std::string& arg : call.args) touches = touches || inside(decoration(arg));
        std::string path;
        if (call.name == "truncate") touches = touches || resolve("", call.args.at(0), &path);
        if (touches) throw std::runtime_error("a call the model does not know, on a file it models: " + line);
    }
};

// By operation: the index of the first operation after it that puts it on
// disk, or `never`.
std::vector<std::size_t> on_disk_from(const Recording& rec) {
    std::size_t n = rec.ops.size();
    std::vector<std::size_t> from(n, never);
    std::vector<std::size_t> file_sync(rec.is_folder.size(), never);
    std::vector<std::size_t> folder_sync(rec.is_folder.size(), never);
    std::size_t all = never;
    // Runs backwards, so that on reaching a change the tables hold the nearest sync after it. For
    // a write, its file's creation, a file sync and a folder sync at 0 to 3, the write gets 2 and
    // the creation 3.
    for (std::size_t j = n; j-- > 0;) {
        const Op& op = rec.ops[j];
        auto inode = static_cast<std::size_t>(op.inode);
        switch (op.kind) {
        case Op::Kind::sync_file: file_sync[inode] = j; break;
        case Op::Kind::sync_folder: folder_sync[inode] = j; break;
        case Op::Kind::sync_all: all = j; break;
        case Op::Kind::data: from[j] = std::min(file_sync[inode], all); break;
        case Op::Kind::entry: {
            std::size_t last = 0;
            // A change that touches two folders, such as a rename between them, is on disk only
            // once both are synced, hence the later of the two.
            for (const Entry& e : op.entries)
                last = std::max(last, std::min(folder_sync[static_cast<std::size_t>(e.folder)], all));
            from[j] = last;
            break;
        }
        default: break;
        }
    }
    return from;
}

// Bytes 500 to 519 lie in sectors 0 and 1, so a write of 20 bytes at 500 can be torn; the same
// write at 492 ends at 511 and cannot.
bool crosses_a_sector(const Op& op) {
    if (op.kind != Op::Kind::data || op.truncate || op.bytes.size() < 2) return false;
    auto first = static_cast<std::size_t>(op.offset);
    return first / sector != (first + op.bytes.size() - 1) / sector;
}

// The changes not yet on disk after `point` operations.
std::vector<std::size_t> pending_at(const Recording& rec, std::size_t point) {
    std::vector<std::size_t> from = on_disk_from(rec);
    std::vector<std::size_t> pending;
    for (std::size_t j = 0; j < point; ++j) {
        const Op& op = rec.ops[j];
        // `point` counts the operations done, so a sync whose index equals `point` has not run yet
        // and its changes are still pending.
        if ((op.kind == Op::Kind::data || op.kind == Op::Kind::entry) && from[j] >= point)
            pending.push_back(j);
    }
    return pending;
}

}  // namespace

// The log is gone through twice: the reader's constructor searches all of it for the working
// folder, then the lines are read in order.
void add_log(Recording& recording, const std::string& log) {
    LogReader reader(recording, log);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) reader.read(line);
}

std::size_t changes_pending(const Recording& recording, std::size_t point) {
    return pending_at(recording, point).size();
}

// Lists the disks a power cut after `point` operations may leave: a choice of which pending
// changes made it, alone or with one write torn, each combined with every possible number of
// surviving commits. Changes already synced are kept in all of them.
std::vector<State> states_at(const Recording& rec, std::size_t point, std::size_t exhaustive) {
    std::vector<std::size_t> pending = pending_at(rec, point);
    int begun = 0, synced = 0;
    for (std::size_t j = 0; j < point; ++j) {
        const Op& op = rec.ops[j];
        if (op.kind == Op::Kind::record_commit) ++begun;
        // A sync of the log covers all commits begun so far. Those after the last sync may or may
        // not survive, in order, so any count from `synced` to `begun` is possible.
        if (op.kind == Op::Kind::record_sync || op.kind == Op::Kind::sync_all) synced = begun;
    }
    std::vector<std::vector<bool>> choices;  // by pending change: kept or not
    std::size_t k = pending.size();
    // Up to `exhaustive` pending changes, each subset is tried: with 3 there are 8, and mask 5
    // keeps changes 0 and 2. The number doubles with each change, so `exhaustive` must stay small.
    // With nothing pending, the one empty choice remains.
    if (k <= exhaustive) {
        for (std::size_t mask = 0; mask < (std::size_t{1} << k); ++mask) {
            std::vector<bool> choice(k);
            for (std::size_t i = 0; i < k; ++i) choice[i] = (mask >> i & 1) != 0;
            choices.push_back(choice);
        }
    } else {
        // Too many for all subsets: all kept, none kept, and for each change all but it and it
        // alone. Ten pending changes give 22 choices instead of 1024.
        choices.emplace_back(k, true);
        choices.emplace_back(k, false);
        for (std::size_t i = 0; i < k; ++i) {
            std::vector<bool> all_but(k, true), only(k, false);
            all_but[i] = false;
            only[i] = true;
            choices.push_back(all_but);
            choices.push_back(only);
        }
    }
    std::vector<State> states;
    auto add = [&](const std::vector<bool>& choice, int cut) {
        State state;
        state.point = point;
        // One flag per operation before `point`; only the pending ones are ever switched off.
        state.kept.assign(point, true);
        state.cut = cut;
        std::string lost;
        std::size_t named = 0, more = 0;
        for (std::size_t i = 0; i < k; ++i) {
            state.kept[pending[i]] = choice[i];
            if (choice[i]) continue;
            if (named++ < shown_losses)
                lost += (lost.empty() ? "" : "; ") + rec.ops[pending[i]].call;
            else
                ++more;
        }
        if (more > 0) lost += "; " + std::to_string(more) + " more";
        state.how = lost.empty() ? "nothing lost" : "lost: " + lost;
        if (cut >= 0) state.how += "; cut: " + rec.ops[static_cast<std::size_t>(cut)].call;
        // With 1 commit synced and 3 begun, the same files are paired with 1, 2 and 3 commits.
        for (int commits = synced; commits <= begun; ++commits) {
            state.commits = commits;
            states.push_back(state);
        }
    };
    for (const std::vector<bool>& choice : choices) add(choice, -1);
    // Torn writes are tried one at a time with everything else kept, which adds at most one choice
    // per pending change.
    for (std::size_t i = 0; i < k; ++i)
        if (crosses_a_sector(rec.ops[pending[i]]))
            add(std::vector<bool>(k, true), static_cast<int>(pending[i]));
    return states;
}

// Replays the kept operations in order into contents by inode and names by folder, then walks the
// names from the working folder. Contents and names stay separate until the end, so a synced file
// whose name was lost does not appear, and a name whose data was lost shows an empty or partial
// file.
Disk disk_of(const Recording& rec, const State& state) {
    std::vector<std::string> contents(rec.is_folder.size());
    std::map<std::pair<int, std::string>, int> entries;
    for (std::size_t j = 0; j < state.point; ++j) {
        if (!state.kept[j]) continue;
        const Op& op = rec.ops[j];
        if (op.kind == Op::Kind::entry) {
            for (const Entry& e : op.entries) {
                if (e.inode < 0)
                    entries.erase({e.folder, e.name});
                else
                    entries[{e.folder, e.name}] = e.inode;
            }
        } else if (op.kind == Op::Kind::data) {
            std::string& content = contents[static_cast<std::size_t>(op.inode)];
            auto offset = static_cast<std::size_t>(op.offset);
            if (op.truncate) {
                // Works both ways: a larger size fills the file up with zero bytes.
                content.resize(offset);
                continue;
            }
            std::size_t size = op.bytes.size();
            // Keeps what falls in the write's first sector: at offset 500 that is (0 + 1) * 512 -
            // 500 = 12 bytes. states_at() cuts only writes that go past that sector, so this is
            // less than the full length.
            if (static_cast<int>(j) == state.cut) size = (offset / sector + 1) * sector - offset;
            // When an earlier write was lost, the gap before this one reads as zeros: losing the
            // first 4096 bytes and keeping the next 4096 gives 8192 bytes, the first half zero.
            if (content.size() < offset + size) content.resize(offset + size, '\0');
            content.replace(offset, size, op.bytes, 0, size);
        }
    }
    Disk disk;
    std::vector<std::pair<int, std::string>> folders = {{0, ""}};
    while (!folders.empty()) {
        auto [folder, path] = folders.back();
        folders.pop_back();
        // The map is ordered by folder and then name, and "" sorts before any name, so this visits
        // exactly the entries of one folder.
        for (auto it = entries.lower_bound({folder, ""}); it != entries.end() && it->first.first == folder;
             ++it) {
            std::string child = path.empty() ? it->first.second : path + "/" + it->first.second;
            // A folder whose own entry was lost is not put on the stack, so whatever lies below it
            // is missing from the disk too.
            if (rec.is_folder[static_cast<std::size_t>(it->second)]) {
                disk.folders.push_back(child);
                folders.emplace_back(it->second, child);
            } else {
                disk.files[child] = contents[static_cast<std::size_t>(it->second)];
            }
        }
    }
    return disk;
}

int commits_in(const Recording& recording) {
    return static_cast<int>(std::count_if(recording.ops.begin(), recording.ops.end(),
                                          [](const Op& op) { return op.kind == Op::Kind::record_commit; }));
}

// Counts the syncs that follow a commit with no file or folder change in between. Several commits
// before one sync count once, and a sync with no commit waiting counts nothing.
int commits_synced_at_once(const Recording& recording) {
    int synced = 0;
    bool waiting = false;  // a commit whose log is not synced yet
    for (const Op& op : recording.ops) {
        if (op.kind == Op::Kind::record_commit) {
            waiting = true;
        } else if (op.kind == Op::Kind::record_sync || op.kind == Op::Kind::sync_all) {
            synced += waiting ? 1 : 0;
            waiting = false;
        } else if (op.kind == Op::Kind::entry || op.kind == Op::Kind::data) {
            // A change made while the commit was still unsynced means it was not synced at once,
            // so a later sync no longer counts for it.
            waiting = false;
        }
    }
    return synced;
}

}  // namespace power_cut
