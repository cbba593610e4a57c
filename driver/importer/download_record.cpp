// SPDX-License-Identifier: MIT
#include "driver/importer/download_record.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/cli/options.h"
#include "driver/cli/view.h"

namespace {

// The schema's version, in the database's user_version.  A later version
// of the program that changes the schema migrates from this number.
constexpr int schema_version = 1;
// How long a run waits for another that writes the record at the moment:
// briefly while the camera waits for the next request (a picture that
// cannot be recorded then is recorded once the session has ended), long
// before and after the session.
constexpr int session_busy_milliseconds = 1000;
constexpr int busy_milliseconds = 30000;
constexpr int locked_retry_milliseconds = 50;

const char schema[] =
    "CREATE TABLE IF NOT EXISTS pictures ("
    " id INTEGER PRIMARY KEY,"
    " stamp INTEGER NOT NULL,"  // the picture's own time stamp, seconds since 1970 (UTC)
    " size INTEGER NOT NULL,"
    " first_chunk_sha256 TEXT NOT NULL,"
    " sha256 TEXT NOT NULL,"
    " camera_path BLOB NOT NULL,"   // the bytes the camera sent, not always text
    " saved_as BLOB NOT NULL,"      // the absolute path
    " saved_at INTEGER NOT NULL);"  // seconds since 1970 (UTC)
    "CREATE INDEX IF NOT EXISTS pictures_by_content ON pictures (stamp, size, first_chunk_sha256);";

sqlite3* db = nullptr;
std::string record_path;

// A picture to record, its texts kept.
struct row {
    uint32_t stamp;
    long long size;
    std::string first_chunk_sha256, sha256, camera_path, saved_as;
    long long saved_at;
};
std::vector<row> pending;  // pictures the record was too busy to take during the session

// Why the record named could not be opened, for --new-only's refusal.
std::string open_problem;

void give_up(const char* problem) {
    view_note("the download record %s %s; this run goes on without it", record_path.c_str(), problem);
    sqlite3_close(db);
    db = nullptr;
}

// SQLite's message, and for a failed write or open the system's reason
// beside it: "database or disk is full" is also what a file size limit
// (ulimit -f) gives.
std::string error_problem() {
    std::string problem = std::string("cannot be used (") + sqlite3_errmsg(db);
    int code = sqlite3_errcode(db) & 0xFF;
    int system_error = sqlite3_system_errno(db);
    bool from_system = code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN;
    if (from_system && system_error == EFBIG)
        problem += ": the file size limit (ulimit -f) is reached";
    else if (from_system && system_error != 0)
        problem += std::string(": ") + std::strerror(system_error);
    return problem + ")";
}

// Why the last step failed, taken before a step after it (a rollback)
// replaces SQLite's error.
int failed_code = SQLITE_OK;
std::string failed_problem;

void note_failure() {
    failed_code = sqlite3_errcode(db);
    failed_problem = error_problem();
}

void give_up_on_error() { give_up(error_problem().c_str()); }

// The record cannot be opened: warned about, the run goes on without it;
// with --new-only, which cannot keep its promise without the record, the
// caller refuses the run and says so itself.
bool not_opened(const std::string& problem) {
    open_problem = problem;
    if (options.new_only) {
        sqlite3_close(db);
        db = nullptr;
    } else {
        give_up(problem.c_str());
    }
    return false;
}

// Makes `folder` and its missing parents, private as state is.
void make_private_folders(const std::string& folder) {
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        mkdir(folder.substr(0, end).c_str(), 0700);
        if (end == std::string::npos) break;
    }
}

// The XDG state folder's file, its folders made.
bool default_path(std::string* path) {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return false;
        folder = std::string(home) + "/.local/state";
    }
    folder += "/mirvale";
    make_private_folders(folder);
    *path = folder + "/downloads.sqlite3";
    return true;
}

// The folder of the record that --record names, made as the default one is.
// With --new-only a folder that is not there is no record: a mistyped path
// or a disk not mounted, and every picture would come again.
bool given_path_folder() {
    size_t slash = record_path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return true;
    std::string folder = record_path.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return true;
    if (options.new_only) return false;
    make_private_folders(folder);
    return true;
}

enum class record_kind { unreadable, empty, ours, other };

// What the file holds, read before anything is written to it: in one
// statement, so that a record that another run is making at this moment is
// seen before or after, never half made.
record_kind kind_of_record() {
    const char sql[] =
        "SELECT (SELECT user_version FROM pragma_user_version),"
        " (SELECT count(*) FROM sqlite_master),"
        " (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'pictures')";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return record_kind::unreadable;
    bool read = sqlite3_step(statement) == SQLITE_ROW;
    long long version = read ? sqlite3_column_int64(statement, 0) : 0;
    long long tables = read ? sqlite3_column_int64(statement, 1) : 0;
    long long ours = read ? sqlite3_column_int64(statement, 2) : 0;
    sqlite3_finalize(statement);
    if (!read) return record_kind::unreadable;
    if (version == 0 && tables == 0) return record_kind::empty;
    if (version == schema_version && ours == 1) return record_kind::ours;
    return record_kind::other;
}

bool execute(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The schema in a new record; another run may be making it at the same time.
bool make_schema() {
    std::string sql = std::string("BEGIN IMMEDIATE;") + schema +
                      "PRAGMA user_version = " + std::to_string(schema_version) + ";COMMIT;";
    if (execute(sql.c_str())) return true;
    note_failure();
    execute("ROLLBACK");
    return false;
}

// An empty record becomes one of this program's.  False, with the failure
// noted, when it does not.
bool made_record() {
    if (!execute("PRAGMA journal_mode = WAL")) {
        note_failure();
        return false;
    }
    if (!make_schema()) return false;
    if (kind_of_record() == record_kind::ours) return true;
    note_failure();
    return false;
}

// Paths, commands and the hooks' texts are kept as bytes (a BLOB): a path
// is not always text.
void bind_text(sqlite3_stmt* statement, int column, const std::string& text) {
    sqlite3_bind_blob(statement, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* statement, int column) {
    const void* bytes = sqlite3_column_blob(statement, column);
    int length = sqlite3_column_bytes(statement, column);
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(length)) : "";
}

// Runs the statement `sql` once, its parameters bound by `bind`:
// SQLITE_DONE, or why it did not run through.
template <typename Bind>
int run_once(const char* sql, Bind bind) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (result == SQLITE_OK) {
        bind(statement);
        result = sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return result;
}

// SQLITE_DONE, or why the row was not added.
int insert(const row& added) {
    const char sql[] =
        "INSERT INTO pictures (stamp, size, first_chunk_sha256, sha256, camera_path, saved_as, saved_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)";
    return run_once(sql, [&](sqlite3_stmt* statement) {
        sqlite3_bind_int64(statement, 1, added.stamp);
        sqlite3_bind_int64(statement, 2, added.size);
        sqlite3_bind_text(statement, 3, added.first_chunk_sha256.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 4, added.sha256.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_blob(statement, 5, added.camera_path.data(), static_cast<int>(added.camera_path.size()),
                          SQLITE_STATIC);
        sqlite3_bind_blob(statement, 6, added.saved_as.data(), static_cast<int>(added.saved_as.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(statement, 7, added.saved_at);
    });
}

// Closing the last connection folds the write-ahead log into the record
// and removes it and its index, so that a run leaves the one file.
void record_close() {
    sqlite3_close(db);
    db = nullptr;
}

}  // namespace

bool record_open() {
    if (options.no_record || options.list) return true;
    if (options.record != nullptr) {
        record_path = options.record;
        if (!given_path_folder()) return not_opened("is in a folder that does not exist");
    } else if (!default_path(&record_path)) {
        open_problem = "has no place: neither XDG_STATE_HOME nor HOME is an absolute path";
        if (!options.new_only)
            view_note("no download record: neither XDG_STATE_HOME nor HOME is an absolute path");
        return false;
    }
    if (sqlite3_open_v2(record_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return not_opened(error_problem());
    std::atexit(record_close);
    sqlite3_busy_timeout(db, busy_milliseconds);
    // With WAL, FULL syncs the log at every commit: a picture recorded stays
    // recorded through a power cut.  NORMAL, the default of some builds,
    // syncs it only at checkpoints, and the last pictures recorded could
    // roll back: that would cost a second download, never a picture, as a
    // picture is on disk before it is recorded; but the setting is not left
    // to the build.
    execute("PRAGMA synchronous = FULL");
    if (sqlite3_db_readonly(db, "main") == 1) return not_opened("cannot be written");
    // Two runs that find a new record at the same moment both make it.  The
    // one that meets the other in the middle of switching the file to WAL is
    // told "locked" at once, past the busy time-out: it looks again.
    for (int tries = 1;; ++tries) {
        record_kind kind = kind_of_record();
        if (kind == record_kind::other)
            return not_opened("is not a download record of this version of mirvale");
        // A record in use needs no write to open: another run's writing
        // does not hold this one up.
        if (kind == record_kind::ours) break;
        if (kind != record_kind::empty)
            note_failure();
        else if (made_record()) {
            // A first run with --new-only: nothing is known yet, so every
            // picture comes, but none that the folder holds already.
            if (options.new_only)
                view_note(
                    "the download record %s is new: every picture on the camera counts as new "
                    "(one whose bytes the folder holds already is not saved again)",
                    record_path.c_str());
            break;
        }
        int code = failed_code & 0xFF;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            tries * locked_retry_milliseconds >= busy_milliseconds)
            return not_opened(failed_problem);
        usleep(locked_retry_milliseconds * 1000);
    }
    sqlite3_busy_timeout(db, session_busy_milliseconds);
    return true;
}

const char* record_open_problem() { return open_problem.c_str(); }
const char* record_shown_path() { return record_path.c_str(); }

bool record_in_use() { return db != nullptr; }

bool record_knows(uint32_t stamp, long long size, const char* first_chunk_sha256, char* saved_as,
                  size_t saved_as_size) {
    if (db == nullptr) return false;
    sqlite3_stmt* statement = nullptr;
    const char sql[] =
        "SELECT saved_as FROM pictures WHERE stamp = ? AND size = ? AND first_chunk_sha256 = ? "
        "ORDER BY id DESC LIMIT 1";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(statement, 1, stamp);
    sqlite3_bind_int64(statement, 2, size);
    sqlite3_bind_text(statement, 3, first_chunk_sha256, -1, SQLITE_STATIC);
    bool known = sqlite3_step(statement) == SQLITE_ROW;
    if (known) {
        std::string found = column_text(statement, 0);
        size_t kept = found.size() < saved_as_size ? found.size() : saved_as_size - 1;
        std::memcpy(saved_as, found.data(), kept);
        saved_as[kept] = '\0';
    }
    sqlite3_finalize(statement);
    return known;
}

void record_add(const recorded_picture& picture) {
    if (db == nullptr) return;
    row added{picture.stamp,
              picture.size,
              picture.first_chunk_sha256,
              picture.sha256,
              picture.camera_path,
              picture.saved_as,
              static_cast<long long>(std::time(nullptr))};
    int result = insert(added);
    if ((result & 0xFF) == SQLITE_BUSY)
        pending.push_back(added);
    else if (result != SQLITE_DONE)
        give_up_on_error();
}

void record_session_ended() {
    if (db == nullptr) return;
    sqlite3_busy_timeout(db, busy_milliseconds);
    for (const row& waiting : pending) {
        if (insert(waiting) == SQLITE_DONE) continue;
        give_up_on_error();
        break;
    }
    pending.clear();
}

namespace {

// Hooks owed are kept apart from the pictures, made the first time one is
// owed: a record of an earlier version stays readable, and one where no
// hook was ever owed is not written for them.
const char owed_schema[] =
    "CREATE TABLE IF NOT EXISTS hooks_owed ("
    " id INTEGER PRIMARY KEY,"
    " saved_as BLOB NOT NULL,"
    " camera_path BLOB NOT NULL,"
    " size TEXT NOT NULL,"
    " time TEXT NOT NULL,"
    " command BLOB NOT NULL,"
    " run_pid INTEGER NOT NULL)";  // the run that owes it while it goes on

// Whether the run `pid` still goes on, this one among them: its hooks are
// its own to run.
bool run_goes_on(long long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

void record_hook_owed(const owed_hook& hook, const char* command) {
    if (db == nullptr) return;
    const char sql[] =
        "INSERT INTO hooks_owed (saved_as, camera_path, size, time, command, run_pid) "
        "VALUES (?, ?, ?, ?, ?, ?)";
    auto bind = [&](sqlite3_stmt* statement) {
        bind_text(statement, 1, hook.path);
        bind_text(statement, 2, hook.camera_path);
        bind_text(statement, 3, hook.size);
        bind_text(statement, 4, hook.time);
        bind_text(statement, 5, command);
        sqlite3_bind_int64(statement, 6, getpid());
    };
    int result = execute(owed_schema) ? run_once(sql, bind) : SQLITE_ERROR;
    if (result != SQLITE_DONE) give_up_on_error();
}

void record_hook_done(const char* path, const char* command) {
    if (db == nullptr) return;
    const char sql[] = "DELETE FROM hooks_owed WHERE saved_as = ? AND command = ?";
    int result = run_once(sql, [&](sqlite3_stmt* statement) {
        bind_text(statement, 1, path);
        bind_text(statement, 2, command);
    });
    if (result != SQLITE_DONE) give_up_on_error();
}

std::vector<owed_hook> record_owed_hooks(const char* command) {
    std::vector<owed_hook> owed;
    if (db == nullptr) return owed;
    sqlite3_stmt* statement = nullptr;
    const char sql[] =
        "SELECT saved_as, camera_path, size, time, run_pid FROM hooks_owed WHERE command = ? ORDER BY id";
    // No table: no hook was ever owed.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return owed;
    bind_text(statement, 1, command);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (run_goes_on(sqlite3_column_int64(statement, 4))) continue;
        owed.push_back({column_text(statement, 0), column_text(statement, 1), column_text(statement, 2),
                        column_text(statement, 3)});
    }
    sqlite3_finalize(statement);
    return owed;
}
