// SPDX-License-Identifier: MIT
// End-to-end runs of mirvale against the simulated camera.
//
// One call runs the real program on a pseudo-terminal, with the simulated
// camera at the other end, in a fresh temporary working folder:
//
//     e2e::Run run;
//     run.disk_text = "folder CTG_0001\nfile AUT_0001.JPG size=20000\n";
//     run.camera = {"--speeds", "2", "--fault", "getdisk/0:drop"};
//     run.args = {"4"};
//     e2e::Result r = e2e::execute(run);
//     EXPECT_EQ(r.exit_status, 0);
//     EXPECT_TRUE(r.violations.empty()) << r.report();
//     EXPECT_EQ(r.files.count("aut_20010909-014640.jpg"), 1u);
//
// The camera's options, its disk description format, its event lines and
// its fault syntax are documented in tools/camera/README.md.  The harness
// adds --events, --received, --sent, --timeline, --report and --log itself.
//
// Every run gets TZ=Pacific/Chatham (UTC+12:45, +13:45 in summer) unless
// Run::environment sets TZ: a local time in place of UTC shows in names.
// It gets an empty XDG_STATE_HOME and HOME of its own, beside the working
// folder, unless Run::environment sets them: the download record of a run
// is never a real one.
//
// What a run gives back (Result): mirvale's exit status (255 for -1),
// standard output byte for byte, standard error, the camera's events (one
// string per line), every byte mirvale wrote to the line (`received`) and
// every byte the camera wrote (`sent`), when each read or write of those
// bytes happened (`timeline`), the camera's protocol violations,
// the files mirvale left in its working folder (name -> content, and their
// modification times) and the elapsed time.  A run that is still going after `timeout_seconds` is
// killed (camera and program) and reported with timed_out = true.
//
// Expected bytes on the line are built with the helpers of e2e_bytes.h.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The time zone of every run, far from UTC; its file must be installed
// (tzdata), or the C library quietly takes UTC.
constexpr char far_zone[] = "Pacific/Chatham";

struct Run {
    std::vector<std::string> camera;  // camera options, e.g. {"--speeds", "2"}
    std::vector<std::string> faults;  // each given to the camera as --fault WHERE:WHAT
    std::string disk_text;            // a disk description, written to a file for the camera
    std::string disk_file;            // or the path of one (samples_disk()); both may be given
    std::vector<std::string> args;    // mirvale's arguments
    std::string program;              // run this instead of mirvale (e.g. scripted_peer())
    // The camera itself started through this command: the camera's command
    // line follows its words (e.g. terminal_session() and its arguments).
    std::vector<std::string> camera_launcher;
    std::map<std::string, std::string> files_before;  // put into the working folder first ("a/b" makes a)
    std::vector<std::string> folders_before;          // made there first, with their parents ("a/b")
    std::map<std::string, std::string> environment;   // set for the camera and what it runs; TZ too
    int timeout_seconds = 120;
    bool keep_folder = false;  // keep the temporary folders (also: E2E_KEEP=1)
};

// One read or write of bytes by the camera, in the order they happened.
struct LineBurst {
    double seconds;     // monotonic clock: only differences mean anything
    bool from_program;  // received from mirvale, else sent by the camera
    std::size_t bytes;
};

struct Result {
    int exit_status = -1;
    bool timed_out = false;
    std::string out;                  // mirvale's standard output
    std::string err;                  // mirvale's standard error
    std::vector<std::string> events;  // the camera's event lines
    std::string received;             // bytes mirvale wrote to the line
    std::string sent;                 // bytes the camera wrote to the line
    std::vector<LineBurst> timeline;  // when those bytes crossed, both ways
    std::vector<std::string> violations;
    std::string camera_log;                     // the camera's diagnostics
    std::map<std::string, std::string> files;   // working folder after the run
    std::map<std::string, long long> modified;  // each file's modification time (seconds)
    double elapsed_seconds = 0;
    std::string folder;  // the working folder (gone unless kept)

    bool has_event(const std::string& line) const;
    // Event lines that begin with `prefix`.
    std::vector<std::string> events_starting(const std::string& prefix) const;
    // The violations as one text, for failure messages.
    std::string report() const;
};

Result execute(const Run& run);

// The sample disk of tools/camera/samples and the bytes of one sample file.
std::string samples_disk();
std::string sample(const std::string& file_name);
// Absolute path of a file under tests/fixtures, for content= in a description.
std::string fixture(const std::string& file_name);
// A stand-in for mirvale that does what its arguments say (scripted_peer.cpp),
// for tests of the camera itself.
std::string scripted_peer();
// A wrapper that runs a command with its standard error on a terminal
// (stderr_terminal.cpp): stderr_terminal() TRANSCRIPT [+|>]COLUMNS COMMAND ARGS
// ('+': standard output there too; '>': standard output alone there).
std::string stderr_terminal();
// A wrapper that runs the camera, and with it the program, as a session of
// its own on a pseudo-terminal that is its controlling terminal, and sends
// it SIGINT once a line appears in a file (terminal_session.cpp):
// terminal_session() FILE LINE key|group COMMAND ARGS ('key': Ctrl-C typed
// on the terminal; 'group': kill to the process group).
std::string terminal_session();
// The mirvale program itself, for runs that start it through a wrapper
// (Run::program), e.g. `prlimit --fsize=N <mirvale()> 4`.  It is the build's
// own unless the environment variable MIRVALE_E2E_MIRVALE names another
// program, which every run then starts in its place: e.g. the
// mirvale-emulated of an ARM cross build, which runs that build's mirvale
// under qemu-user (docs/testing.md).
std::string mirvale();
// The simulated camera, for runs of it on its own (serve mode).
std::string camera();

// `run` with the program started through `program`: its arguments are
// `before`, then mirvale and the run's own arguments (e.g. stderr_terminal(),
// {"../stderr.txt", "100"}).
Run through(Run run, const std::string& program, std::vector<std::string> before);

std::string read_file(const std::string& path);

}  // namespace e2e
