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

    // Waits until `expected` bytes are waiting (at least one) and gives the
    // number waiting, which may be more; fewer (but one or more) when the
    // line pauses before they are all there; 0 after the time-out with none
    // waiting, or when the device has failed.  The time-out runs from the
    // start of each wait for a byte, and no byte for that long ends it: a
    // wait that goes on with a read that a pause cut short (nothing written
    // or set in between) counts from the later of the last byte's arrival
    // and the previous wait's start, as if every piece had been handed over
    // the moment it came.  While bytes come at the line's rate
    // the port sleeps until the expected ones are due and takes them with
    // one read, so a frame costs a wake-up or two rather than one for every
    // piece the driver hands over.  `more_follow`: the caller knows that more
    // bytes come right after the expected ones, so that nobody on the line
    // waits for these: the wait may then run on a little past their arrival,
    // to be sure that they are all there when it ends.  Without it the wait
    // ends as close to the last expected byte's arrival as the driver allows.
    ssize_t WaitForInput(size_t expected = 0, bool more_follow = false);
    // The bytes that have come and wait to be read, as far as the port
    // knows without asking the device (no system call).
    size_t Waiting() const { return input_to_ - input_from_; }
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
    // Called at the start of every wait on the line and about once a second
    // while one goes on with nothing arriving: how a run shows how long it
    // has waited.
    void SetWaitHook(void (*hook)()) { wait_hook_ = hook; }
    // True once the device has hung up, been removed or failed (a read or
    // write with EIO, poll with POLLHUP or POLLERR, a readable device that
    // gives nothing): it will never carry a byte again.
    bool Gone() const { return gone_; }
    // The time one byte takes on the line at the current settings; 0 when
    // the rate is not known.
    int64_t ByteNanoseconds() const;
    // Inside a wait for input (from the signal hook): how long the line has
    // been silent for it, and how long it may still wait before its
    // time-out.  Both 0 outside a wait.
    int64_t SilentNanoseconds() const;
    int64_t WaitLeftNanoseconds() const;

private:
    void ChooseDevice(const char* port_name);
    int ApplySettings();
    bool WaitReadable(int64_t timeout_ns);
    bool WaitWritable(int timeout_ms);
    void SleepUntil(int64_t when_ns);
    size_t TakeArrived();
    bool CatchLast(size_t expected);
    void StartQuietCount();
    int64_t QuietFrom() const;
    int64_t QuietDeadline() const;
    void ForgetInput();
    void NoteSignals() const {
        if (signal_hook_ != nullptr) signal_hook_();
    }
    void NoteWait() const {
        if (wait_hook_ != nullptr) wait_hook_();
    }
    int ConfigureOpened();

    int fd_ = -1;
    int open_error_ = 0;
    char device_[256] = {};
    bool saved_valid_ = false;
    alignas(8) unsigned char saved_[128] = {};     // the device's original termios
    alignas(8) unsigned char settings_[128] = {};  // the termios we run with
    int64_t timeout_us_ = 5000000;
    int64_t byte_ns_ = 0;  // one byte's time on the line at the settings; 0: not known
    bool blocking_ = true;
    bool low_latency_set_ = false;  // switched on by Open, switched off again at the end
    void (*signal_hook_)() = nullptr;
    bool in_wait_ = false;  // within WaitForInput, its time-out counted
    void (*wait_hook_)() = nullptr;
    bool gone_ = false;

    // What the device has delivered and the reader has not taken yet: bytes
    // read ahead with the ones asked for are left here for the next read,
    // as they would be left in the driver.
    unsigned char input_[4096] = {};
    size_t input_from_ = 0;
    size_t input_to_ = 0;
    // The bytes coming now, one after the other at the line's rate: byte k
    // of them (from 0) arrives at stream_origin_ns_ + (k + 1) byte times at
    // the latest, stream_bytes_ of them taken so far.  Not flowing: nothing
    // is known to be on its way, and the kernel is asked to say when a byte
    // comes.
    bool flowing_ = false;
    bool faster_than_line_ = false;  // they come faster than the rate (a pseudo-terminal)
    int64_t stream_origin_ns_ = 0;
    int64_t stream_bytes_ = 0;
    // The stream's first read: when it began, how many bytes it took, and
    // the earliest time its first byte can have come (not before the line
    // has carried what the program wrote: an answer comes after its
    // request).
    int64_t first_read_ns_ = 0;
    int64_t first_read_bytes_ = 0;
    int64_t stream_earliest_ns_ = 0;
    // When the line will have carried the last byte written.
    int64_t output_done_ns_ = 0;
    // When the last bytes read from the device came (no later than they
    // were read); from when the current wait counts its time-out; and,
    // after a wait that a pause ended with fewer bytes than expected, from
    // when the next one counts it (0: the next wait is a fresh one).
    int64_t last_arrival_ns_ = 0;
    int64_t quiet_from_ns_ = 0;
    int64_t goes_on_from_ns_ = 0;
    // How long before the end of an answer is due the port wakes up to poll
    // for it.
    int64_t early_ns_ = 0;
};

// The port, constructed before main runs; its destruction at exit releases
// the device.
extern BSerialPort serial;
