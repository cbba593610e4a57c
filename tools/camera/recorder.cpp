// SPDX-License-Identifier: MIT

#include "tools/camera/recorder.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

namespace camera {

namespace {
// Writes a run's records to up to six streams. The constructor opens them, and an empty path
// yields a null stream that the write helpers skip, so callers need no checks; the log alone falls
// back to standard error. Received and sent bytes go to their own files after a line in the shared
// timeline, and a violation goes to both the report and the log. The destructor closes what was
// opened.
std::FILE* open_for_writing(const std::string& path) {
    if (path.empty()) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write '" + path + "': " + std::strerror(errno));
    return file;
}

void write_line(std::FILE* file, const std::string& line) {
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fflush(file);
}

void write_bytes(std::FILE* file, const std::uint8_t* data, std::size_t length) {
    if (!file) return;
    std::fwrite(data, 1, length, file);
    std::fflush(file);
}

// Seconds of the monotonic clock, to the nanosecond: only differences
// between lines mean anything.
void write_time(std::FILE* file, const char* direction, std::size_t length) {
    if (!file) return;
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    std::fprintf(file, "%" PRId64 ".%09" PRId64 " %s %zu\n", static_cast<std::int64_t>(now / 1000000000),
                 static_cast<std::int64_t>(now % 1000000000), direction, length);
    std::fflush(file);
}

// Standard error belongs to the process, so it stays open when the log uses it; null streams are
// passed over.
void close_file(std::FILE* file) {
    if (file && file != stderr) std::fclose(file);
}
}  // namespace

Recorder::Recorder(const RecordPaths& paths)
    : events_(open_for_writing(paths.events)), received_(open_for_writing(paths.received)),
      sent_(open_for_writing(paths.sent)), timeline_(open_for_writing(paths.timeline)),
      report_(open_for_writing(paths.report)),
      log_(paths.log.empty() ? stderr : open_for_writing(paths.log)) {}

Recorder::~Recorder() {
    for (std::FILE* f : {events_, received_, sent_, timeline_, report_, log_}) close_file(f);
}

void Recorder::event(const std::string& line) { write_line(events_, line); }

void Recorder::violation(const std::string& line) {
    // Counts even when no report file is open, so violations() does not depend on the paths given.
    ++violations_;
    write_line(report_, line);
    write_line(log_, "camera: violation: " + line);
}

void Recorder::diagnostic(const std::string& line) { write_line(log_, "camera: " + line); }

void Recorder::received(const std::uint8_t* data, std::size_t length) {
    // The time is taken before the bytes are written, so writing and flushing them does not delay
    // it.
    write_time(timeline_, "received", length);
    write_bytes(received_, data, length);
}

void Recorder::sent(const std::uint8_t* data, std::size_t length) {
    write_time(timeline_, "sent", length);
    write_bytes(sent_, data, length);
}

}  // namespace camera
