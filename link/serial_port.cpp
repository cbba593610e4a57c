// SPDX-License-Identifier: MIT
// The termios port: opening the device and its settings.  Reading is in
// serial_port_reading.cpp, writing and closing in serial_port_closing.cpp.

#include "link/serial_port.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "link/serial_port_parts.h"

using namespace serial_port_parts;

BSerialPort serial;

namespace {

// "serialN" with N from 1 to 4 gives N, anything else 0.
int port_number(const char* name) {
    if (name == nullptr || std::strncmp(name, "serial", 6) != 0) return 0;
    if (name[6] < '1' || name[6] > '4' || name[7] != '\0') return 0;
    return name[6] - '0';
}

speed_t termios_speed(data_rate rate) {
    switch (rate) {
    case rate_9600: return B9600;
    case rate_19200: return B19200;
    case rate_38400: return B38400;
    case rate_57600: return B57600;
    case rate_115200: return B115200;
    }
    return B0;
}

// A USB adapter's driver may hold received bytes for its latency timer; in a
// protocol of one request at a time that delay is paid at every turn, so ask
// for low-latency operation where the driver offers it.  A refusal is fine
// (a pseudo-terminal has no such setting).  True when the flag was switched
// on here, to be switched off again at the end.
bool request_low_latency(int fd) {
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY)) return false;
    info.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &info) == 0;
}

}  // namespace

int BSerialPort::ClearToSend() const { return fd_ < 0 ? -1 : clear_to_send(fd_); }

void BSerialPort::ChooseDevice(const char* port_name) {
    int number = port_number(port_name);
    if (number == 0) {
        std::snprintf(device_, sizeof device_, "%s", port_name);
        return;
    }
    char variable[] = "MIRVALE_SERIAL0";
    variable[sizeof variable - 2] = static_cast<char>('0' + number);
    const char* mapped = std::getenv(variable);
    if (mapped != nullptr && mapped[0] != '\0')
        std::snprintf(device_, sizeof device_, "%s", mapped);
    else
        std::snprintf(device_, sizeof device_, "/dev/ttyS%d", number - 1);
}

int BSerialPort::Open(const char* port_name) {
    if (fd_ >= 0) return 1;
    open_error_ = 0;
    if (port_name == nullptr || port_name[0] == '\0') {
        device_[0] = '\0';
        open_error_ = EINVAL;
        return 0;
    }
    ChooseDevice(port_name);
    // A serial port is a terminal device: anything else (a regular file, a
    // folder, /dev/null) is not opened for writing at all, whatever its
    // permissions would say.
    struct stat kind {};
    if (stat(device_, &kind) == 0 && !S_ISCHR(kind.st_mode)) {
        open_error_ = ENOTTY;
        return 0;
    }

    // Non-blocking open: a modem line without carrier must not hang us.
    int fd = open(device_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        open_error_ = errno;
        return 0;
    }
    // Another program on the same port would interleave bytes on the line.
    // flock holds even for root, who passes over TIOCEXCL.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        open_error_ = (errno == EWOULDBLOCK) ? EBUSY : errno;
        close(fd);
        return 0;
    }
    if (tcgetattr(fd, &as_termios(saved_)) != 0) {
        open_error_ = errno;
        close(fd);
        return 0;
    }
    if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        open_error_ = errno;
        close(fd);
        return 0;
    }
    fd_ = fd;
    gone_ = false;  // a device just opened has not gone away
    saved_valid_ = true;
    if (ConfigureOpened() != 0) {
        open_error_ = errno;
        RestoreFromSignal();
        return 0;
    }
    low_latency_set_ = request_low_latency(fd_);
    return 1;
}

int BSerialPort::ConfigureOpened() {
    termios& t = as_termios(settings_);
    t = as_termios(saved_);
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation,
    // no signal characters, no software flow control.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // A read returns at once with what is there: the port's own waits
    // (poll, a sleep until bytes are due) decide when to read, and every
    // wait stays open to signals and bounded by the time-out.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return ApplySettings();
}

int BSerialPort::ApplySettings() {
    byte_ns_ = ByteNanoseconds();
    flowing_ = false;  // bytes at another rate are another stream
    goes_on_from_ns_ = 0;
    if (fd_ < 0) return -1;
    return tcsetattr(fd_, TCSANOW, &as_termios(settings_));
}

int BSerialPort::SetDataBits(data_bits bits) {
    termios& t = as_termios(settings_);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    t.c_cflag |= (bits == bits_7) ? CS7 : CS8;
    return ApplySettings();
}

int BSerialPort::SetStopBits(stop_bits bits) {
    termios& t = as_termios(settings_);
    if (bits == stop_2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    return ApplySettings();
}

int BSerialPort::SetParityMode(parity_mode parity) {
    termios& t = as_termios(settings_);
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    if (parity == parity_odd) t.c_cflag |= PARENB | PARODD;
    if (parity == parity_even) t.c_cflag |= PARENB;
    return ApplySettings();
}

int BSerialPort::SetFlowControl(uint32_t mask) {
    termios& t = as_termios(settings_);
    if (mask & flow_hardware)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    return ApplySettings();
}

int BSerialPort::SetDataRate(data_rate rate) {
    speed_t speed = termios_speed(rate);
    if (speed == B0) return -1;
    if (fd_ >= 0) {
        // The bytes already written (the speed switch command) must leave at
        // the old rate.  Bounded: a line held by flow control must not hang.
        int pending = 0;
        int64_t give_up = monotonic_ms() + timeout_us_ / 1000;
        while (ioctl(fd_, TIOCOUTQ, &pending) == 0 && pending > 0 && monotonic_ms() < give_up) usleep(500);
        if (pending == 0) tcdrain(fd_);
    }
    termios& t = as_termios(settings_);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return ApplySettings();
}

void BSerialPort::ClearInput() {
    ForgetInput();
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

void BSerialPort::ForgetInput() {
    input_from_ = 0;
    input_to_ = 0;
    flowing_ = false;
    goes_on_from_ns_ = 0;
}

void BSerialPort::ClearOutput() {
    if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

int BSerialPort::SetTimeout(int64_t microseconds) {
    timeout_us_ = microseconds < 0 ? 0 : microseconds;
    goes_on_from_ns_ = 0;  // a wait of another kind begins
    return 0;
}

int BSerialPort::SetBlocking(bool blocking) {
    blocking_ = blocking;
    return 0;
}

// The time one byte takes on the line: start bit, data bits, parity, stop
// bits at the data rate; 0 when the rate is not known.
int64_t BSerialPort::ByteNanoseconds() const {
    const termios& t = *reinterpret_cast<const termios*>(settings_);
    int64_t rate = 0;
    switch (cfgetospeed(&t)) {
    case B9600: rate = 9600; break;
    case B19200: rate = 19200; break;
    case B38400: rate = 38400; break;
    case B57600: rate = 57600; break;
    case B115200: rate = 115200; break;
    default: return 0;
    }
    int data = (t.c_cflag & CSIZE) == CS7 ? 7 : 8;
    int bits = 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    return bits * INT64_C(1000000000) / rate;
}
