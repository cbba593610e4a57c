// SPDX-License-Identifier: MIT
// A stand-in for mirvale that does exactly what its arguments say, so that
// tests can show the simulated camera faults a real program may never make.
// It opens the port in MIRVALE_SERIAL1 like mirvale (raw, 9600 bps, 8N1,
// hardware flow control) and then runs its steps in order:
//   send:HEX        write the bytes in one write ("send failed" when the
//                   line is gone)
//   read:N[:MS]     read N bytes, waiting at most MS ms (default 6000) for
//                   each piece; prints "read K" with the count that came
//   speed:I         set the line to speed index I (9600 ... 115200)
//   sleep:MS        pause
//   hangup:MS       wait until the line is hung up (its settings can no
//                   longer be read), at most MS ms
// Options before the steps: --no-crtscts, --echo (line settings a wrong
// program might leave).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/e2e_bytes.h"

namespace {

const speed_t speeds[] = {B9600, B19200, B38400, B57600, B115200};

void set_speed(int fd, int index) {
    termios t{};
    tcgetattr(fd, &t);
    cfsetspeed(&t, speeds[index]);
    tcsetattr(fd, TCSANOW, &t);
}

std::size_t read_bytes(int fd, std::size_t wanted, int gap_ms) {
    std::size_t got = 0;
    while (got < wanted) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, gap_ms) <= 0) break;
        char buffer[4096];
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, wanted - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// A hung-up terminal refuses every request of its settings.
void wait_for_hang_up(int fd, int bound_ms) {
    termios t{};
    for (int waited = 0; waited < bound_ms && tcgetattr(fd, &t) == 0; waited += 10) usleep(10000);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("MIRVALE_SERIAL1");
    if (!path) return 3;
    int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd < 0) return 4;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD | CRTSCTS;
    cfsetspeed(&t, B9600);
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        std::string option = argv[first];
        if (option == "--no-crtscts") t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        if (option == "--echo") t.c_lflag |= ECHO;
    }
    tcsetattr(fd, TCSANOW, &t);

    for (int i = first; i < argc; ++i) {
        std::string step = argv[i];
        std::size_t colon = step.find(':');
        std::string verb = step.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (verb == "send") {
            std::string bytes = e2e::bytes::from_hex(value);
            if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                std::printf("send failed\n");
                std::fflush(stdout);
            }
        } else if (verb == "read") {
            std::size_t second = value.find(':');
            int gap = second == std::string::npos ? 6000 : std::atoi(value.c_str() + second + 1);
            std::printf("read %zu\n", read_bytes(fd, std::strtoul(value.c_str(), nullptr, 10), gap));
            std::fflush(stdout);
        } else if (verb == "speed") {
            set_speed(fd, std::atoi(value.c_str()));
        } else if (verb == "hangup") {
            wait_for_hang_up(fd, std::atoi(value.c_str()));
        } else if (verb == "sleep") {
            usleep(static_cast<useconds_t>(std::atoi(value.c_str())) * 1000u);
        } else {
            std::fprintf(stderr, "scripted_peer: unknown step %s\n", step.c_str());
            return 2;
        }
    }
    close(fd);
    return 0;
}
