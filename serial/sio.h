// Sio: the one serial port through which the program reaches the instrument's RS-485 line.
//
// One interface, two backends: sio_win32.cpp (overlapped Win32 communications) and sio_posix.cpp
// (termios and poll); a port named by a network address ("rfc2217://HOST:PORT", "tcp://HOST:PORT")
// is a serial device server's line, reached through sio_net.cpp. Everything that does not touch the operating
// system lives in sio.cpp, and the end of an answer in answer_end.h, so that every backend validates,
// times and ends an answer by the same rules.
#pragma once

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serial/answer_end.h"
#include "serial/link_mode.h"

// Converter direction control.
enum : std::int32_t {
    kConverterAutomatic = 0,     // the converter switches its transmitter itself
    kConverterSemiAutomatic = 1, // the program raises RTS around every request
};

// A local port's name is at most that of a COM port as the system lists it; a network port's
// ("rfc2217://HOST:PORT", "tcp://HOST:PORT") holds a host name of up to 253 characters or an IPv6
// address in brackets.
constexpr std::size_t kMaxLocalPortName = 31;
constexpr std::size_t kMaxPortName = 10 + 255 + 6;
// Whether a port name is not empty and within the length of its kind.
bool PortNameFits(const char* name);

// The line a port name reaches, as a name to compare: "ttyUSB0" and "/dev/ttyUSB0" are one line,
// and so are "COM3", "com3" and "\\.\COM3" (device names of Windows ignore case). A network
// port's name is kept as it is. Two names reach the same line when their keys are equal.
std::string LineKey(std::string_view port_name);
inline bool SameLine(std::string_view a, std::string_view b) {
    return LineKey(a) == LineKey(b);
}

// The link settings held by the port. Address length and device address are used by the
// exchange, not by the port.
struct SerialSettings {
    std::int32_t ConverterMode = kConverterAutomatic;
    char port_name[kMaxPortName + 1] = "COM1";
    std::uint32_t baud_rate = 9600;
    std::int32_t ParityCode = 3; // 0 none, 1 even, 2 mark, 3 none (counted), 4 odd, 5 space
    std::int32_t stop_bits = 1;
    std::int32_t data_bits = 8;
    std::int32_t address_length = 8;
    std::int32_t device_address = 16;
};

// Raised and caught inside Sio::Open only; the caller sees the code.
struct PortException {
    std::int32_t code;
    const char* text;
};

// Results of Sio::Transfer.
enum : int {
    kTransferStopped = -1,  // port not open, or the stop event was signalled
    kTransferDone = 0,      // answer complete, or silence after at least one byte
    kTransferTimeout = 2,   // no answer in time: silence before any byte, or a line that never
                            // fell silent within the answer's deadline (nothing is kept of it)
    kTransferLineError = 3, // break or line error, or a request the driver did not take in time
    kTransferPortGone = 4,  // the port's device has gone (a USB converter pulled out, the line
                            // hung up, a gateway's connection lost): nothing more passes until
                            // the port is opened again
};

// Every answer buffer given to Transfer is cleared over this many bytes first.
constexpr int kAnswerClearBytes = 37;

// Time of one character on the line in milliseconds: ten bit times, one more when the parity code
// counts a parity bit (every code but 0), one more for two stop bits. Data bits do not enter.
float CharacterTimeMs(const SerialSettings& settings);
// Checks the line settings in the order Open applies them, computing the character time on the
// way (before the baud rate is checked). Throws PortException -2 (parity code, stop bits, baud
// rate) or -3 (data bits).
void CheckLineSettings(const SerialSettings& settings, float& char_time_ms);
// The five port time-outs for a character time: read interval ceil(1.5 t), read total multiplier
// ceil(interval + t), read total constant 50, write total multiplier 0, write total constant 500.
void ComputeTimeouts(float char_time_ms, std::uint32_t timeouts[5]);
// The longest wait for the driver to take `bytes` characters: their time on the line and the write
// time-outs given to the port, twice the constant. A driver that has neither written them nor
// given up by then is stuck, and the request cannot go out.
std::uint32_t WriteWaitMs(const std::uint32_t timeouts[5], unsigned bytes, float char_time_ms);

// How long the last transfer took to hand its request to the driver, and from then on until its
// answer's first characters came (negative when none came), in milliseconds. The loader's answer
// time is read from it: a USB converter that holds received bytes for its latency timer shows
// here, and nowhere else.
struct TransferTiming {
    double send_ms = 0.0;
    double answer_ms = -1.0;
};

class SioNet;

class Sio {
  public:
#if defined(_WIN32)
    using Handle = void*;
#else
    using Handle = int;
#endif

    Sio();
    virtual ~Sio();
    Sio(const Sio&) = delete;
    Sio& operator=(const Sio&) = delete;

    // Opens and configures the port from `settings`: 0, or -1 (cannot open), -2 (state unreadable,
    // parity code, stop bits or baud rate wrong), -3 (data bits), -4 (line settings refused), -5
    // (time-outs refused). On a failure after the open the port stays open until the next Close
    // or Open. Every caller closes the port before it changes the settings, but Open on a port
    // that is still open releases that handle first and opens the port again with the current
    // settings: a handle kept after a Close that could not discard the queues, or after a failed
    // Open, would otherwise hold the port (opened without sharing) until the program ends. Open
    // takes no lock: it must not run while another thread transfers on the same port.
    int Open();
    // -2 if not open; -1 if the queues cannot be discarded (the port stays open); 0 when closed.
    int Close();
    // Discards both queues: -2 if not open, -1 on failure, 0 otherwise.
    int Purge();
    // Sends `send_length` bytes and collects the answer. On entry the low byte of `count` is the
    // most bytes to accept; on return it is the number received. `answer` holds at least
    // max(37, maximum) bytes. Returns -1, 0, 2, 3 or 4 (see the enum above). Every transfer discards
    // what is queued before it sends, except one that sends nothing (it only goes on receiving) and
    // one in the loader's link, where every byte is an answer the exchange counts. The answer ends
    // by the rules of answer_end.h; what the line did besides answering is left in last_line.
    int Transfer(const std::uint8_t* send, unsigned send_length, std::uint8_t* answer, unsigned& count);
    // Busy-waits `ms` milliseconds on the high-resolution counter; false when there is none.
    static bool PauseCharTimes(float ms);
    // Waits `ms` milliseconds and not much longer: the bulk asleep, the last stretch busy-waited.
    // A plain sleep wakes about a tenth of a millisecond late on Linux and up to a timer tick
    // (15.6 ms) late on Windows; after each of an upload's records that lateness would cost more
    // than the host's own work on the record.
    static void SleepExactly(double ms);
    // The pause after the loader's "U", before the transfer returns: ceil(5 character times) ms.
    float LoaderReplyPauseMs() const {
        return std::ceil(5.0f * char_time_ms);
    }
    // The end rules of this port's next answer, for a request of `sent_length` bytes (none when the
    // transfer only listens).
    AnswerEnd::Rules AnswerRules(const std::uint8_t* sent, unsigned sent_length, unsigned maximum) const;

    bool IsOpen() const;
    // Why the last Open of a network port failed, in words for the tools' messages; "" for a local
    // port, or when the network port's settings themselves were wrong.
    const char* OpenFailureText() const;
    // The stop event: a running or later transfer ends with -1 at once while it is signalled.
    void SignalStop();
    void ResetStop();

    SerialSettings settings;
    // Time-outs last written to the port: read interval, read total multiplier, read total
    // constant, write total multiplier, write total constant (milliseconds).
    std::uint32_t timeouts[5] = {};
    std::uint32_t receive_mask = 0;
    // Longest silence accepted while an answer is awaited; the exchange sets it before a transfer.
    std::uint16_t wait_timeout_ms = 400;
    float char_time_ms = 0.0f;
    // Of the last transfer on a local port; a network port leaves it empty.
    TransferTiming last_timing;
    // The last Open failed because no such port exists (rather than because it is busy).
    bool missing = false;
    // The link mode this port's transfers and exchanges follow. Written by the settings check and
    // the loader, possibly from the upload worker while the window thread reads it; atomic so that
    // this sharing is well defined (relaxed is enough).
    std::atomic<std::uint8_t> link_mode{kLinkTulm};
    // What the line did besides answering: in the last transfer, and summed over transfers until
    // a caller sets it back (the instrument check, to tell a line at fault from a silent one).
    LineNotes last_line;
    LineNotes line_seen;

  private:
    // The network hooks at the top of Open, Close, Purge and Transfer (sio_net.cpp): true when the
    // port is a serial device server's line, with the operation's result in `result`.
    bool OpenNetwork(int& result);
    bool CloseNetwork(int& result);
    bool PurgeNetwork(int& result);
    bool TransferNetwork(const std::uint8_t* send, unsigned send_length, std::uint8_t* answer,
                         unsigned& count, int& result);

    Handle port_;
    Handle stop_event_;
    std::unique_ptr<SioNet> net_; // while the port name is a network address
};
