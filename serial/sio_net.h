// The network backend of Sio: a serial line reached through a serial device server on the LAN.
//
// "rfc2217://HOST:PORT" speaks Telnet with the COM-PORT-OPTION, so that the line settings, RTS and
// the purges of the local port reach the gateway's line; "tcp://HOST:PORT" is a raw socket to a
// gateway whose line settings are fixed. HOST is a name, an IPv4 address or an IPv6 address in
// brackets. Transfers keep the local port's results and end rules; the socket calls themselves
// live in sio_net_posix.cpp and sio_net_win32.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/sio.h"

// Whether a port name is a network address rather than a local port.
bool IsNetworkPortName(const char* name);
// Whether the port carries the line at fixed settings that no program can change (tcp://).
bool IsFixedLinePortName(const char* name);

// The stop handle of a wait that no stop event ends.
#if defined(_WIN32)
inline const Sio::Handle kNoStopEvent = nullptr;
#else
inline constexpr Sio::Handle kNoStopEvent = -1;
#endif

// A port name split into its parts; false for a malformed network address.
struct NetworkAddress {
    bool telnet = false; // rfc2217://
    std::string host;
    std::string service;
};
bool ParseNetworkAddress(const char* name, NetworkAddress& address);

// What decoding the gateway's byte stream found besides the line's data (RFC 854/855, RFC 2217).
class TelnetDecoder {
  public:
    // Line data go to `data`; negotiation answers that are due go to `reply`.
    void Feed(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& data,
              std::vector<std::uint8_t>& reply);
    // Whether the gateway agreed to the COM-PORT-OPTION, and which of its answers to the line
    // settings have arrived since the last ForgetAnswers (bit n: answer to command n).
    bool com_port = false;
    bool refused = false; // the gateway will not do the COM-PORT-OPTION
    unsigned answered = 0;
    // A break or a line error the gateway reported (NOTIFY-LINESTATE).
    bool line_error = false;

  private:
    void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
    void Subnegotiation();

    enum class State { Data, Iac, Verb, Sub, SubIac } state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
    // Options this side has agreed to use (WILL sent) and asked the gateway to use (DO sent).
    bool will_[256] = {};
    bool do_[256] = {};

    friend class SioNet;
};

// The client's opening of a Telnet session: binary both ways, no go-ahead, the COM-PORT-OPTION.
std::vector<std::uint8_t> TelnetGreeting();
// A COM-PORT-OPTION command with its value bytes, 0xFF doubled.
std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value);
// The line's data for the gateway, 0xFF doubled.
void AppendTelnetData(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& out);

// Longest a transfer may take in all, in milliseconds: the sending of the request at the line's
// rate, the first wait, the answer's most characters at the line's rate twice over (a gateway
// passes them on in bursts) and two more waits for the gaps a LAN puts between those bursts.
unsigned NetworkTransferBudgetMs(unsigned send_length, unsigned maximum, std::uint16_t wait_ms,
                                 float char_time_ms);

// One connection to a gateway; Sio forwards to it while its port name is a network address.
class SioNet {
  public:
    SioNet() = default;
    ~SioNet();
    SioNet(const SioNet&) = delete;
    SioNet& operator=(const SioNet&) = delete;

    int Open(Sio& port, Sio::Handle stop);
    int Close();
    int Purge();
    int Transfer(Sio& port, Sio::Handle stop, const std::uint8_t* send, unsigned send_length,
                 std::uint8_t* answer, unsigned& count);
    bool IsOpen() const { return socket_ != kNoSocket; }

    static constexpr std::intptr_t kNoSocket = -1;

  private:
    // Reads what the gateway has sent within `wait_ms`: line data into `data_`, negotiation
    // answered at once. 1 something arrived, 0 nothing in time, -1 stopped, -2 connection gone.
    int Pump(Sio::Handle stop, int wait_ms);
    bool SendLineSettings(Sio& port, Sio::Handle stop, std::chrono::steady_clock::time_point deadline);
    bool Send(const std::vector<std::uint8_t>& bytes, Sio::Handle stop, int budget_ms);
    void Drop();

    NetworkAddress address_;
    std::intptr_t socket_ = kNoSocket;
    bool dead_ = false; // the gateway closed the connection: every transfer is a line error
    TelnetDecoder telnet_;
    std::vector<std::uint8_t> data_; // the line's data received and not yet taken
};

// The socket calls of one operating system (sio_net_posix.cpp, sio_net_win32.cpp).
namespace netio {
// A connected stream socket to the first address of `host` that answers within `timeout_ms`;
// SioNet::kNoSocket when none does or the stop event is signalled.
std::intptr_t Connect(const std::string& host, const std::string& service, int timeout_ms, Sio::Handle stop);
enum Wait { kReadable, kTimedOut, kStopped, kFailed };
Wait WaitReadable(std::intptr_t socket, Sio::Handle stop, int timeout_ms);
// Bytes read (> 0), 0 when the peer closed the connection, -1 when nothing is there, -2 on error.
long Receive(std::intptr_t socket, std::uint8_t* buffer, std::size_t size);
// Everything written within `timeout_ms`; false on a stop, an error or the time running out.
bool SendAll(std::intptr_t socket, const std::uint8_t* bytes, std::size_t length, Sio::Handle stop,
             int timeout_ms);
// Ends the sending direction, so that the gateway sees the client leave and lets its line go.
void ShutdownSend(std::intptr_t socket);
void CloseSocket(std::intptr_t socket);
} // namespace netio
