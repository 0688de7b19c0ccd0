// The network backend of Sio: a serial line reached through a serial device server on the LAN.
//
// "rfc2217://HOST:PORT" speaks Telnet with the COM-PORT-OPTION (serial/telnet.h), so that the line
// settings and the purges of the local port reach the gateway's line; "tcp://HOST:PORT" is a raw
// socket to a gateway whose line settings are fixed. HOST is a name, an IPv4 address or an IPv6
// address in brackets. Transfers keep the local port's results and end rules; the socket calls
// themselves live in sio_net_posix.cpp and sio_net_win32.cpp.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/sio.h"
#include "serial/telnet.h"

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

// Why the last Open of a network port failed.
enum class NetworkFailure {
    None,
    BadAddress,     // the name is no rfc2217:// or tcp:// address
    NotResolved,    // the host name does not resolve
    Refused,        // nothing listens at the address
    NoAnswer,       // no answer to the connection in time
    LineHeld,       // the gateway takes the connection and hangs up: its line is held
    NoComPort,      // the gateway will not do the COM-PORT-OPTION
    SettingIgnored, // the gateway did not confirm a line setting in time
    SettingRefused, // the gateway's line took another setting than the one asked
    SemiAutomatic,  // a semi-automatic converter cannot be driven through a gateway
    ProtocolError,  // the gateway broke the Telnet protocol
};
// The reason in words, for the tools' messages; "" for None.
const char* NetworkFailureText(NetworkFailure why);

// One session with a gateway; Sio forwards to it while its port name is a network address.
//
// The session outlives a Close. The program closes the port and opens it again around every
// change of line settings (into the boot loader's and back); through a gateway each such reopen
// would be a new connection, which a gateway that holds its line for a while after a client
// leaves, or another client taking the line in between, turns into a failure. So Close only
// parks the session: an Open of the same address within kParkMs takes it up again and sends the
// new line settings on it (SET-BAUDRATE and the rest, each awaited). A parked session ends when
// the port is really given up: an Open of another address or of a local port, the Sio's end, or
// kParkMs without an Open (a reaper thread ends it then, so that a program that lets the port go
// never holds the gateway's line). While parked nothing reads the socket; what the gateway sends
// meanwhile waits in the system's buffers and is discarded by the reopen's purge.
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
    bool IsOpen() const;
    NetworkFailure failure() const { return failure_; }
    // Connections made so far (a session taken up again is not a new one).
    unsigned connections() const { return connections_; }

    static constexpr std::intptr_t kNoSocket = -1;
    static constexpr int kParkMs = 3000;
    // The most line data held between transfers; beyond it characters are lost, as a driver
    // whose queue is full loses them, and the next transfer that keeps the queue reports a line
    // error.
    static constexpr std::size_t kMaxHeld = 4096;

  private:
    // Reads what the gateway has sent within `wait_ms`: line data into `data_`, negotiation
    // answered at once. 1 something arrived, 0 nothing in time, -1 stopped, -2 connection gone
    // (or broken by the gateway).
    int Pump(Sio::Handle stop, int wait_ms);
    bool Connect(Sio& port, Sio::Handle stop, std::chrono::steady_clock::time_point deadline);
    int SendLineSettings(Sio& port, Sio::Handle stop, std::chrono::steady_clock::time_point deadline);
    bool Send(const std::vector<std::uint8_t>& bytes, Sio::Handle stop, int budget_ms);
    // Ends the session: the gateway is told and given a moment to let its line go.
    void End();
    void Drop();
    // The connection is gone (dead_ from now on): the transfer's result, kTransferPortGone.
    int ConnectionLost();
    void Reap();

    std::string name_; // the port name of the session
    NetworkAddress address_;
    std::intptr_t socket_ = kNoSocket;
    bool dead_ = false; // the gateway closed the connection: every transfer finds the port gone
    bool lost_ = false; // line data were lost for want of room
    telnet::Decoder telnet_;
    std::vector<std::uint8_t> data_; // the line's data received and not yet taken
    NetworkFailure failure_ = NetworkFailure::None;
    unsigned connections_ = 0;

    // The parked session and its reaper.
    mutable std::mutex park_lock_;
    std::condition_variable park_changed_;
    bool parked_ = false;
    bool ending_ = false;
    std::chrono::steady_clock::time_point park_ends_{};
    std::thread reaper_;
};

// The socket calls of one operating system (sio_net_posix.cpp, sio_net_win32.cpp).
namespace netio {
enum ConnectFailure { kConnected, kNotResolved, kRefused, kNoAnswer };
// A connected stream socket to the first address of `host` that answers within `timeout_ms`;
// SioNet::kNoSocket when none does or the stop event is signalled, with the reason in `failure`.
std::intptr_t Connect(const std::string& host, const std::string& service, int timeout_ms, Sio::Handle stop,
                      ConnectFailure& failure);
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
