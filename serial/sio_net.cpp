// The network backend of Sio, without the socket calls: addresses, the session with a gateway and
// the transfer with the local port's end rules over it.
#include "serial/sio_net.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
using namespace telnet;

constexpr const char* kTelnetScheme = "rfc2217://";
constexpr const char* kRawScheme = "tcp://";

// The answers Open waits for: baud rate, data size, parity and stop size reached the line.
constexpr unsigned kLineAnswers =
    (1u << kSetBaudRate) | (1u << kSetDataSize) | (1u << kSetParity) | (1u << kSetStopSize);

// How long Open may take in all, and how long the end of a session waits for the gateway to let
// its line go.
constexpr int kOpenBudgetMs = 3000;
constexpr int kCloseBudgetMs = 1000;
// How long the rest of an answer spoilt by a line error is awaited after its last character.
constexpr int kSpoiltSettleMs = 50;
// A raw gateway that cannot give its line to this client says so and hangs up at once.
constexpr int kRawRefusalWaitMs = 20;

int MsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::uint8_t GatewayParity(std::int32_t code) {
    // NONE 1, ODD 2, EVEN 3, MARK 4, SPACE 5; codes 0 and 3 send no parity bit.
    switch (code) {
    case 1:
        return 3;
    case 2:
        return 4;
    case 4:
        return 2;
    case 5:
        return 5;
    default:
        return 1;
    }
}

struct OpenFailed {
    int code;
    NetworkFailure why;
};

} // namespace

bool IsNetworkPortName(const char* name) {
    return StartsWith(name, kTelnetScheme) || StartsWith(name, kRawScheme);
}

bool IsFixedLinePortName(const char* name) {
    return StartsWith(name, kRawScheme);
}

bool PortNameFits(const char* name) {
    const std::size_t length = std::strlen(name);
    return length > 0 && length <= (IsNetworkPortName(name) ? kMaxPortName : kMaxLocalPortName);
}

bool ParseNetworkAddress(const char* name, NetworkAddress& address) {
    std::string rest;
    if (StartsWith(name, kTelnetScheme)) {
        address.telnet = true;
        rest = name + std::strlen(kTelnetScheme);
    } else if (StartsWith(name, kRawScheme)) {
        address.telnet = false;
        rest = name + std::strlen(kRawScheme);
    } else {
        return false;
    }
    std::size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        address.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos || rest.find(':') != colon)
            return false;
        address.host = rest.substr(0, colon);
    }
    address.service = rest.substr(colon + 1);
    if (address.host.empty() || address.service.empty() || address.service.size() > 5)
        return false;
    for (char c : address.service)
        if (c < '0' || c > '9')
            return false;
    const long port = std::stol(address.service);
    return port > 0 && port <= 65535;
}

const char* NetworkFailureText(NetworkFailure why) {
    switch (why) {
    case NetworkFailure::None:
        return "";
    case NetworkFailure::BadAddress:
        return "not a gateway address (rfc2217://HOST:PORT or tcp://HOST:PORT)";
    case NetworkFailure::NotResolved:
        return "the gateway's host name does not resolve";
    case NetworkFailure::Refused:
        return "the gateway refused the connection (nothing listens at that port)";
    case NetworkFailure::NoAnswer:
        return "the gateway did not answer the connection";
    case NetworkFailure::LineHeld:
        return "the gateway took the connection and closed it: its line is held by another client";
    case NetworkFailure::NoComPort:
        return "the gateway does not do RFC 2217 (COM-PORT-OPTION refused): use a tcp:// port";
    case NetworkFailure::SettingIgnored:
        return "the gateway did not confirm the line settings";
    case NetworkFailure::SettingRefused:
        return "the gateway refused the line settings";
    case NetworkFailure::SemiAutomatic:
        return "a semi-automatic converter cannot be switched through a gateway: use the gateway's own "
               "RS-485 "
               "direction control";
    case NetworkFailure::ProtocolError:
        return "the gateway broke the Telnet protocol";
    }
    return "";
}

SioNet::~SioNet() {
    {
        std::lock_guard<std::mutex> lock(park_lock_);
        ending_ = true;
        parked_ = false;
    }
    park_changed_.notify_all();
    if (reaper_.joinable())
        reaper_.join();
    End();
}

bool SioNet::IsOpen() const {
    std::lock_guard<std::mutex> lock(park_lock_);
    return socket_ != kNoSocket && !parked_;
}

void SioNet::Drop() {
    if (socket_ != kNoSocket)
        netio::CloseSocket(socket_);
    socket_ = kNoSocket;
    dead_ = false;
    lost_ = false;
    data_.clear();
    telnet_ = Decoder{};
}

void SioNet::End() {
    if (socket_ == kNoSocket)
        return;
    if (!dead_) {
        // The gateway lets its line go once it has seen this client leave; waiting for its end of
        // the connection keeps the next open (of this or another program) from finding the line
        // still taken.
        netio::ShutdownSend(socket_);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCloseBudgetMs);
        std::uint8_t buffer[512];
        while (MsUntil(deadline) > 0 &&
               netio::WaitReadable(socket_, kNoStopEvent, MsUntil(deadline)) == netio::kReadable) {
            const long n = netio::Receive(socket_, buffer, sizeof buffer);
            if (n == 0 || n == -2)
                break;
        }
    }
    Drop();
}

// The reaper ends a parked session once its time is up. It touches the session only while it is
// parked, and under the lock; Open takes a session out of the park under the same lock.
void SioNet::Reap() {
    std::unique_lock<std::mutex> lock(park_lock_);
    while (!ending_) {
        if (!parked_) {
            park_changed_.wait(lock);
            continue;
        }
        if (Clock::now() < park_ends_) {
            park_changed_.wait_until(lock, park_ends_);
            continue;
        }
        End();
        parked_ = false;
    }
}

int SioNet::Pump(Sio::Handle stop, int wait_ms) {
    switch (netio::WaitReadable(socket_, stop, wait_ms)) {
    case netio::kStopped:
        return -1;
    case netio::kFailed:
        return -2;
    case netio::kTimedOut:
        return 0;
    case netio::kReadable:
        break;
    }
    std::uint8_t buffer[4096];
    const long n = netio::Receive(socket_, buffer, sizeof buffer);
    if (n == -1)
        return 0;
    if (n <= 0)
        return -2;
    const std::size_t before = data_.size();
    if (!address_.telnet) {
        data_.insert(data_.end(), buffer, buffer + n);
    } else {
        std::vector<std::uint8_t> reply;
        telnet_.Feed(buffer, static_cast<std::size_t>(n), data_, reply);
        if (telnet_.broken) {
            failure_ = NetworkFailure::ProtocolError;
            return -2;
        }
        if (!reply.empty() && !Send(reply, stop, kCloseBudgetMs))
            return -2;
    }
    if (data_.size() > kMaxHeld) {
        // What does not fit is lost, the characters already held are kept.
        data_.resize(std::max(before, kMaxHeld));
        lost_ = true;
    }
    return 1;
}

bool SioNet::Send(const std::vector<std::uint8_t>& bytes, Sio::Handle stop, int budget_ms) {
    return netio::SendAll(socket_, bytes.data(), bytes.size(), stop, budget_ms);
}

// Sends the line settings, the line-state mask, the direction control and a purge, and waits for
// the gateway to confirm the line settings: 0; 1 when the gateway hung up meanwhile (it took the
// client before it found its line still held by the one before). Throws when the gateway ignores
// or refuses a setting, or the open is stopped.
int SioNet::SendLineSettings(Sio& port, Sio::Handle stop, Clock::time_point deadline) {
    const std::uint32_t baud = port.settings.baud_rate;
    const std::uint32_t asked[5] = {0, baud, static_cast<std::uint32_t>(port.settings.data_bits),
                                    GatewayParity(port.settings.ParityCode),
                                    static_cast<std::uint32_t>(port.settings.stop_bits)};
    std::vector<std::uint8_t> setup;
    AppendComPortCommand(kSetBaudRate,
                         {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)},
                         setup);
    for (std::uint8_t command : {kSetDataSize, kSetParity, kSetStopSize})
        AppendComPortCommand(command, {static_cast<std::uint8_t>(asked[command])}, setup);
    // Breaks and damaged or lost characters are to be reported (the mask starts empty at the
    // gateway); the modem lines are of no interest. Neither mask is answered by every gateway.
    AppendComPortCommand(kSetLineStateMask, {kLineStateErrors}, setup);
    AppendComPortCommand(kSetModemStateMask, {0}, setup);
    // The direction control of the local port: no flow control, DTR off; both buffers discarded.
    // The gateway's answers to SET-CONTROL are not awaited: a gateway whose line has no modem
    // lines never gives them.
    AppendComPortCommand(kSetControl, {kNoFlowControl}, setup);
    AppendComPortCommand(kSetControl, {kDtrOff}, setup);
    AppendComPortCommand(kPurgeData, {kPurgeBoth}, setup);
    telnet_.answered = 0;
    if (!Send(setup, stop, MsUntil(deadline)))
        return 1;
    // The first request must not reach the line before its settings have.
    while ((telnet_.answered & kLineAnswers) != kLineAnswers) {
        if (MsUntil(deadline) == 0)
            throw OpenFailed{-4, NetworkFailure::SettingIgnored};
        const int r = Pump(stop, MsUntil(deadline));
        if (r == -2 && telnet_.broken)
            throw OpenFailed{-1, NetworkFailure::ProtocolError};
        if (r == -2)
            return 1;
        if (r == -1)
            throw OpenFailed{-4, NetworkFailure::SettingIgnored};
    }
    // The gateway answers with the setting its line now has.
    for (std::uint8_t command : {kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize})
        if (telnet_.answer_value[command] != asked[command])
            throw OpenFailed{-4, NetworkFailure::SettingRefused};
    return 0;
}

// A new connection to the gateway, its session negotiated, within the open's time. False when the
// gateway took the connection and hung up.
bool SioNet::Connect(Sio& port, Sio::Handle stop, Clock::time_point deadline) {
    netio::ConnectFailure why = netio::kNoAnswer;
    socket_ = netio::Connect(address_.host, address_.service, MsUntil(deadline), stop, why);
    if (socket_ == kNoSocket) {
        throw OpenFailed{-1, why == netio::kNotResolved ? NetworkFailure::NotResolved
                             : why == netio::kRefused   ? NetworkFailure::Refused
                                                        : NetworkFailure::NoAnswer};
    }
    ++connections_;
    if (!address_.telnet) {
        const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(kRawRefusalWaitMs);
        for (int r = 1; r != 0 && MsUntil(settled) > 0;) {
            r = Pump(stop, MsUntil(settled));
            if (r == -1)
                throw OpenFailed{-1, NetworkFailure::NoAnswer};
            if (r == -2)
                return false;
        }
        return true;
    }
    if (!Send(Greeting(), stop, MsUntil(deadline)))
        return false;
    while (!telnet_.com_port && !telnet_.refused) {
        if (MsUntil(deadline) == 0)
            throw OpenFailed{-1, NetworkFailure::NoComPort};
        const int r = Pump(stop, MsUntil(deadline));
        if (r == -1)
            throw OpenFailed{-1, NetworkFailure::NoAnswer};
        if (r == -2 && telnet_.broken)
            throw OpenFailed{-1, NetworkFailure::ProtocolError};
        if (r == -2)
            return false;
    }
    if (telnet_.refused)
        throw OpenFailed{-4, NetworkFailure::NoComPort};
    (void)port;
    return true;
}

int SioNet::Open(Sio& port, Sio::Handle stop) {
    failure_ = NetworkFailure::None;
    const std::string name = port.settings.port_name;
    bool resumed = false;
    {
        // A parked session of the same address is taken up again; any other ends.
        std::lock_guard<std::mutex> lock(park_lock_);
        resumed = parked_ && socket_ != kNoSocket && !dead_ && name == name_;
        parked_ = false;
    }
    park_changed_.notify_all();
    if (!resumed)
        End();
    try {
        if (!resumed && !ParseNetworkAddress(name.c_str(), address_))
            throw OpenFailed{-1, NetworkFailure::BadAddress};
        name_ = name;
        // The gateway's line cannot turn RTS in step with the data: its modem-line commands take
        // effect when the gateway handles them, not when the bytes before them have left its line.
        if (port.settings.ConverterMode == kConverterSemiAutomatic)
            throw OpenFailed{-4, NetworkFailure::SemiAutomatic};
        try {
            CheckLineSettings(port.settings, port.char_time_ms);
        } catch (const PortException& e) {
            throw OpenFailed{e.code, NetworkFailure::None};
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kOpenBudgetMs);
        if (resumed) {
            // What the gateway sent while the session was parked is read and dropped; a gateway
            // that let the session go meanwhile is connected to again.
            for (int r, rounds = 0; rounds < 64 && (r = Pump(stop, 0)) != 0; ++rounds) {
                if (r == -1)
                    throw OpenFailed{-1, NetworkFailure::NoAnswer};
                if (r == -2) {
                    Drop();
                    resumed = false;
                    break;
                }
            }
        }
        // A gateway still letting go of the previous client's line hangs up on a new one; it is
        // asked again until the open's time runs out.
        for (;;) {
            if (socket_ == kNoSocket && !Connect(port, stop, deadline)) {
                Drop();
            } else if (address_.telnet && SendLineSettings(port, stop, deadline) != 0) {
                Drop();
            } else {
                break;
            }
            if (MsUntil(deadline) == 0)
                throw OpenFailed{-1, NetworkFailure::LineHeld};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port.receive_mask = 0xC1;
        ComputeTimeouts(port.char_time_ms, port.timeouts);
        data_.clear();
        lost_ = false;
        telnet_.line_error = false;
        return 0;
    } catch (const OpenFailed& e) {
        failure_ = e.why;
        // A session whose settings failed is no good to anyone: it ends now. One that was never
        // connected leaves nothing behind.
        End();
        return e.code;
    }
}

int SioNet::Close() {
    {
        std::lock_guard<std::mutex> lock(park_lock_);
        if (socket_ == kNoSocket || parked_)
            return -2;
        if (!dead_) {
            parked_ = true;
            park_ends_ = Clock::now() + std::chrono::milliseconds(kParkMs);
            if (!reaper_.joinable())
                reaper_ = std::thread([this] { Reap(); });
        }
    }
    park_changed_.notify_all();
    if (dead_)
        Drop();
    return 0;
}

int SioNet::Purge() {
    if (!IsOpen())
        return -2;
    data_.clear();
    lost_ = false;
    if (dead_)
        return -1;
    if (address_.telnet) {
        std::vector<std::uint8_t> purge;
        AppendComPortCommand(kPurgeData, {kPurgeBoth}, purge);
        if (!Send(purge, kNoStopEvent, kCloseBudgetMs)) {
            dead_ = true;
            return -1;
        }
    }
    return 0;
}

int SioNet::ConnectionLost() {
    // The gateway closed the connection, or broke it: that is no noise on its line, which a resend
    // could get past, but the line itself gone from this computer, as a converter pulled out.
    dead_ = true;
    return kTransferPortGone;
}

int SioNet::Transfer(Sio& port, Sio::Handle stop, const std::uint8_t* send, unsigned send_length,
                     std::uint8_t* answer, unsigned& count) {
    if (!IsOpen()) {
        count = 0;
        return kTransferStopped;
    }
    const unsigned maximum = count & 0xFF;
    count = 0;
    std::memset(answer, 0, kAnswerClearBytes);
    // A stopped port sends nothing; a connection the gateway has closed carries nothing more, until
    // the port is opened again.
    if (netio::WaitReadable(socket_, stop, 0) == netio::kStopped)
        return kTransferStopped;
    if (dead_)
        return ConnectionLost();

    port.last_line = {};
    const std::uint8_t mode = port.link_mode.load(std::memory_order_relaxed);
    if (send_length > 0) {
        // What is still on its way from the gateway is discarded, as the local port discards its
        // queues. The gateway's own buffers are not purged here but in Open and Purge: a gateway
        // passes what its line receives on at once, so its buffers hold nothing older than what
        // arrives here, while a PURGE-DATA costs ser2net some 45 ms, which per record would more
        // than double an upload. A transfer that sends nothing goes on listening: what has
        // arrived meanwhile, and any line error with it, is kept. In the loader's link nothing is
        // discarded at all: a byte that came between two packets is one of the loader's answers,
        // and the exchange reads and counts it.
        for (int r, rounds = 0; rounds < 64 && (r = Pump(stop, 0)) != 0; ++rounds) {
            if (r == -1)
                return kTransferStopped;
            if (r == -2)
                return ConnectionLost();
        }
        if (mode != kLinkLoader)
            data_.clear();
        lost_ = false;
        telnet_.line_error = false;

        std::vector<std::uint8_t> out;
        if (address_.telnet)
            AppendData(send, send_length, out);
        else
            out.assign(send, send + send_length);
        // The request leaves at the line's rate once the gateway has it; the socket takes it at
        // once unless the gateway stopped reading.
        const std::uint32_t budget = WriteWaitMs(port.timeouts, send_length, port.char_time_ms);
        if (!Send(out, stop, static_cast<int>(budget))) {
            if (netio::WaitReadable(socket_, stop, 0) == netio::kStopped)
                return kTransferStopped;
            return ConnectionLost();
        }
    }

    // The local port's end rules (answer_end.h), fed with what the gateway passes on.
    AnswerEnd end(port.AnswerRules(send, send_length, maximum), answer, Clock::now());
    const auto finish = [&](int result) {
        count = end.count();
        port.last_line = end.notes();
        port.line_seen += port.last_line;
        return result;
    };
    // A listen takes what the gateway has sent meanwhile before the end rules have their say.
    if (send_length == 0) {
        const int r = Pump(stop, 0);
        if (r == -1)
            return finish(kTransferStopped);
        if (r == -2)
            return finish(ConnectionLost());
    }
    bool spoilt = false;
    Clock::time_point settle_ends{};
    const Clock::time_point spoilt_limit = Clock::now() + std::chrono::milliseconds(2 * port.wait_timeout_ms);
    for (;;) {
        // A break or a damaged character spoils the answer it belongs to, as on a local port. The
        // gateway's report and the characters around it travel apart over the LAN: what is left of
        // the damaged answer is taken with it, until the line pauses, so that the next transfer
        // does not read it as its own.
        if ((telnet_.line_error || lost_) && !spoilt && !end.Complete()) {
            spoilt = true;
            settle_ends = Clock::now() + std::chrono::milliseconds(kSpoiltSettleMs);
        }
        if (!data_.empty()) {
            if (spoilt)
                settle_ends = Clock::now() + std::chrono::milliseconds(kSpoiltSettleMs);
            else
                end.Feed(data_.data(), static_cast<unsigned>(data_.size()), Clock::now());
            data_.clear();
        }
        int wait_ms;
        if (spoilt) {
            // The rest of a spoilt answer is awaited until the line pauses, and no longer than a
            // line that never falls silent gets.
            const Clock::time_point until = std::min(settle_ends, spoilt_limit);
            if (MsUntil(until) == 0)
                return finish(kTransferLineError);
            wait_ms = MsUntil(until);
        } else {
            const Clock::time_point now = Clock::now();
            if (const int verdict = end.Check(now); verdict != kAnswerPending)
                return finish(verdict);
            wait_ms = static_cast<int>(end.WaitMs(now));
            // The quiet pause after a loader's "U" is slept exactly; the socket is then looked at once.
            if (const double pause = end.PauseLeftMs(now); pause >= 0.0) {
                Sio::SleepExactly(pause);
                wait_ms = 0;
            }
        }
        const int r = Pump(stop, wait_ms);
        if (r == -1)
            return finish(kTransferStopped);
        if (r == -2)
            return finish(ConnectionLost());
    }
}

bool Sio::OpenNetwork(int& result) {
    if (!IsNetworkPortName(settings.port_name)) {
        net_.reset();
        // A local port's name is at most that of a COM port: a longer one names no port.
        if (std::strlen(settings.port_name) > kMaxLocalPortName) {
            missing = true;
            result = -1;
            return true;
        }
        return false;
    }
    if (!net_)
        net_ = std::make_unique<SioNet>();
    missing = false; // a gateway that cannot be reached says why in OpenFailureText
    result = net_->Open(*this, stop_event_);
    return true;
}

bool Sio::CloseNetwork(int& result) {
    if (!net_)
        return false;
    result = net_->Close();
    return true;
}

bool Sio::PurgeNetwork(int& result) {
    if (!net_)
        return false;
    result = net_->Purge();
    return true;
}

bool Sio::TransferNetwork(const std::uint8_t* send, unsigned send_length, std::uint8_t* answer,
                          unsigned& count, int& result) {
    if (!net_)
        return false;
    result = net_->Transfer(*this, stop_event_, send, send_length, answer, count);
    return true;
}

const char* Sio::OpenFailureText() const {
    return net_ ? NetworkFailureText(net_->failure()) : "";
}
