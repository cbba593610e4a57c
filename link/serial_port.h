// SPDX-License-Identifier: MIT
// The program's serial port: one class that holds everything
// platform-specific (termios, device names, locking), with the operations the
// rest of the program uses.  Nothing outside link/ sees a termios header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Line setting codes as the program passes them.
enum data_bits : int { bits_7 = 0, bits_8 = 1 };
enum stop_bits : int { stop_1 = 0, stop_2 = 1 };
enum parity_mode : int { parity_none = 0, parity_odd = 1, parity_even = 2 };
constexpr uint32_t flow_hardware = 1;  // RTS/CTS
enum data_rate : int {
    rate_9600 = 13,
    rate_19200 = 14,
    rate_38400 = 15,
    rate_57600 = 16,
    rate_115200 = 17,
};

class BSerialPort {
public:
    BSerialPort() = default;
    ~BSerialPort();
    BSerialPort(const BSerialPort&) = delete;
    BSerialPort& operator=(const BSerialPort&) = delete;

    // Opens "serial1" to "serial4": the device in MIRVALE_SERIALN when set
    // and not empty, otherwise /dev/ttyS<N-1>.  Any other name is the path
    // of the device itself.  Exclusive and raw.  Returns 0 on any failure;
    // the reason is kept (OpenError, DevicePath).
    int Open(const char* port_name);

    int SetDataBits(data_bits bits);
    int SetStopBits(stop_bits bits);
    int SetParityMode(parity_mode parity);
    int SetFlowControl(uint32_t mask);
    // Drains what was written first, so bytes already written leave at the
    // old rate.
    int SetDataRate(data_rate rate);
    void ClearInput();
    void ClearOutput();
    int SetTimeout(int64_t microseconds);
    int64_t Timeout() const { return timeout_us_; }
    int SetBlocking(bool blocking);

    // Waits up to the time-out for at least one byte; gives the number
    // waiting, or 0 after the time-out or when the device has failed.
    // `expected`: how many bytes the reader still wants.  Bytes that trickle
    // in at the line's pace are then taken together rather than one wake-up
    // each; the wait never runs past the moment the expected bytes could all
    // have arrived, and it ends at the first pause on the line.
    ssize_t WaitForInput(size_t expected = 0);
    // Delivers exactly `count` bytes (or fewer only when the device fails).
    ssize_t Read(void* buffer, size_t count);
    // Writes every byte; does nothing while the port is not open.
    ssize_t Write(const void* buffer, size_t count);

    bool IsOpen() const { return fd_ >= 0; }
    // What the last failed Open tried and why (errno value; EBUSY when
    // another program holds the port, ENOTTY when the device is no serial
    // port: not a terminal device).
    const char* DevicePath() const { return device_; }
    int OpenError() const { return open_error_; }
    // 1 when the CTS line is high, 0 when it is low, -1 when the modem lines
    // cannot be read (a pseudo-terminal, a closed port).
    int ClearToSend() const;
    // Puts the device back as it was found (line settings, the driver's
    // low-latency flag) and closes it, after the output still pending has
    // left (for at most 2 s; at once while CTS holds it under flow control)
    // or been dropped, so that the close does not wait for it.  Safe to call
    // from a signal handler (only ioctl, tcflush, tcsetattr, nanosleep and
    // close).
    void RestoreFromSignal();

    // Called in the program's own flow at the start of every wait on the
    // line and whenever a signal cuts one short, before the wait goes on:
    // a signal never ends a wait early, yet what it asks for is seen at once.
    void SetSignalHook(void (*hook)()) { signal_hook_ = hook; }
    // The time one byte takes on the line at the current settings; 0 when
    // the rate is not known.
    int64_t ByteNanoseconds() const;

private:
    void ChooseDevice(const char* port_name);
    int ApplySettings();
    bool WaitReadable(int timeout_ms);
    bool WaitWritable(int timeout_ms);
    int GatherInput(int waiting, size_t expected);
    void NoteSignals() const {
        if (signal_hook_ != nullptr) signal_hook_();
    }
    int ConfigureOpened();

    int fd_ = -1;
    int open_error_ = 0;
    char device_[256] = {};
    bool saved_valid_ = false;
    alignas(8) unsigned char saved_[128] = {};     // the device's original termios
    alignas(8) unsigned char settings_[128] = {};  // the termios we run with
    int64_t timeout_us_ = 5000000;
    bool blocking_ = true;
    bool low_latency_set_ = false;  // switched on by Open, switched off again at the end
    void (*signal_hook_)() = nullptr;
};

// The port, constructed before main runs; its destruction at exit releases
// the device.
extern BSerialPort serial;
