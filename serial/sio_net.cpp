// The network backend of Sio, without the socket calls: addresses, the Telnet stream with the
// COM-PORT-OPTION, and the transfer with the local port's end rules over a connection.
#include "serial/sio_net.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTelnetScheme = "rfc2217://";
constexpr const char* kRawScheme = "tcp://";

// Telnet commands (RFC 854) and the options this client speaks.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kOptBinary = 0, kOptSuppressGoAhead = 3, kOptComPort = 44;

// COM-PORT-OPTION commands from the client (RFC 2217); the server answers each with 100 more.
constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5,
                       kPurgeData = 12;
constexpr std::uint8_t kNotifyLineState = 106;
constexpr std::uint8_t kServerOffset = 100;
// SET-CONTROL values and the PURGE-DATA value that discards both of the gateway's buffers.
constexpr std::uint8_t kNoFlowControl = 1, kDtrOff = 9, kRtsOn = 11, kRtsOff = 12, kPurgeBoth = 3;
// NOTIFY-LINESTATE bits: break, framing error, parity error, overrun.
constexpr std::uint8_t kLineStateErrors = 0x10 | 0x08 | 0x04 | 0x02;
// The answers Open waits for: baud rate, data size, parity and stop size reached the line.
constexpr unsigned kLineAnswers = (1u << kSetBaudRate) | (1u << kSetDataSize) | (1u << kSetParity) |
                                  (1u << kSetStopSize);

// How long Open may take in all, and how long Close waits for the gateway to let its line go.
constexpr int kOpenBudgetMs = 3000;
constexpr int kCloseBudgetMs = 1000;
// A raw gateway that cannot give its line to this client says so and hangs up at once.
constexpr int kRawRefusalWaitMs = 20;

int MsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::uint8_t GatewayParity(std::int32_t code) {
    // NONE 1, ODD 2, EVEN 3, MARK 4, SPACE 5; codes 0 and 3 send no parity bit.
    switch (code) {
    case 1: return 3;
    case 2: return 4;
    case 4: return 2;
    case 5: return 5;
    default: return 1;
    }
}

} // namespace

bool IsNetworkPortName(const char* name) {
    return StartsWith(name, kTelnetScheme) || StartsWith(name, kRawScheme);
}

bool IsFixedLinePortName(const char* name) {
    return StartsWith(name, kRawScheme);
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

void TelnetDecoder::Feed(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& data,
                         std::vector<std::uint8_t>& reply) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            if (b == kIac) {
                data.push_back(kIac);
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, GA and the other one-byte commands mean nothing here
            }
            break;
        case State::Verb:
            Negotiate(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            else
                sub_.push_back(b);
            break;
        case State::SubIac:
            if (b == kSe) {
                Subnegotiation();
                state_ = State::Data;
            } else {
                sub_.push_back(b); // IAC IAC inside a subnegotiation is one 0xFF
                state_ = State::Sub;
            }
            break;
        }
    }
}

void TelnetDecoder::Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply) {
    const auto say = [&](std::uint8_t answer) {
        reply.insert(reply.end(), {kIac, answer, option});
    };
    const bool ours = option == kOptBinary || option == kOptSuppressGoAhead || option == kOptComPort;
    switch (verb) {
    case kWill: // the gateway offers to use an option: binary and no go-ahead are welcome
        if (option == kOptBinary || option == kOptSuppressGoAhead) {
            if (!do_[option]) {
                do_[option] = true;
                say(kDo);
            }
        } else {
            say(kDont); // an echo of the line's own data would read as the instrument's answer
        }
        break;
    case kWont:
        if (do_[option]) {
            do_[option] = false;
            say(kDont);
        }
        break;
    case kDo:
        if (ours) {
            if (!will_[option]) {
                will_[option] = true;
                say(kWill);
            }
            if (option == kOptComPort)
                com_port = true;
        } else {
            say(kWont);
        }
        break;
    case kDont:
        if (will_[option]) {
            will_[option] = false;
            say(kWont);
        }
        if (option == kOptComPort) {
            com_port = false;
            refused = true;
        }
        break;
    }
}

void TelnetDecoder::Subnegotiation() {
    if (sub_.size() < 2 || sub_[0] != kOptComPort)
        return;
    const std::uint8_t command = sub_[1];
    if (command == kNotifyLineState) {
        if (sub_.size() >= 3 && (sub_[2] & kLineStateErrors))
            line_error = true;
        return;
    }
    if (command > kServerOffset && command - kServerOffset < 32)
        answered |= 1u << (command - kServerOffset);
}

std::vector<std::uint8_t> TelnetGreeting() {
    return {kIac, kWill, kOptBinary, kIac, kDo,   kOptBinary,          kIac, kWill,
            kOptSuppressGoAhead,     kIac, kDo,   kOptSuppressGoAhead, kIac, kWill, kOptComPort};
}

std::vector<std::uint8_t> ComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> out{kIac, kSb, kOptComPort, command};
    AppendTelnetData(value.data(), value.size(), out);
    out.insert(out.end(), {kIac, kSe});
    return out;
}

void AppendTelnetData(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac)
            out.push_back(kIac);
    }
}

unsigned NetworkTransferBudgetMs(unsigned send_length, unsigned maximum, std::uint16_t wait_ms,
                                 float char_time_ms) {
    const double line_ms = static_cast<double>(char_time_ms) * (send_length + 2.0 * maximum);
    return static_cast<unsigned>(std::ceil(line_ms)) + 3u * wait_ms;
}

SioNet::~SioNet() {
    Close();
}

void SioNet::Drop() {
    if (socket_ != kNoSocket)
        netio::CloseSocket(socket_);
    socket_ = kNoSocket;
    dead_ = false;
    data_.clear();
    telnet_ = TelnetDecoder{};
}

int SioNet::Pump(Sio::Handle stop, int wait_ms) {
    switch (netio::WaitReadable(socket_, stop, wait_ms)) {
    case netio::kStopped: return -1;
    case netio::kFailed: return -2;
    case netio::kTimedOut: return 0;
    case netio::kReadable: break;
    }
    std::uint8_t buffer[4096];
    const long n = netio::Receive(socket_, buffer, sizeof buffer);
    if (n == -1)
        return 0;
    if (n <= 0)
        return -2;
    if (!address_.telnet) {
        data_.insert(data_.end(), buffer, buffer + n);
        return 1;
    }
    std::vector<std::uint8_t> reply;
    telnet_.Feed(buffer, static_cast<std::size_t>(n), data_, reply);
    if (!reply.empty() && !Send(reply, stop, kCloseBudgetMs))
        return -2;
    return 1;
}

bool SioNet::Send(const std::vector<std::uint8_t>& bytes, Sio::Handle stop, int budget_ms) {
    return netio::SendAll(socket_, bytes.data(), bytes.size(), stop, budget_ms);
}

// Sends the line settings, the direction control and a purge, and waits for the gateway to
// confirm the line settings. False when the gateway hung up meanwhile (or took nothing more); a
// stop or the open's time running out throws -4.
bool SioNet::SendLineSettings(Sio& port, Sio::Handle stop, Clock::time_point deadline) {
    // The line settings, then the direction control of the local port: no flow control,
    // DTR off, RTS low (the line is left in receive direction), both buffers discarded.
    const std::uint32_t baud = port.settings.baud_rate;
    std::vector<std::uint8_t> setup = ComPortCommand(
        kSetBaudRate, {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                       static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    const auto add = [&](std::uint8_t command, std::uint8_t value) {
        const auto bytes = ComPortCommand(command, {value});
        setup.insert(setup.end(), bytes.begin(), bytes.end());
    };
    add(kSetDataSize, static_cast<std::uint8_t>(port.settings.data_bits));
    add(kSetParity, GatewayParity(port.settings.ParityCode));
    add(kSetStopSize, static_cast<std::uint8_t>(port.settings.stop_bits));
    add(kSetControl, kNoFlowControl);
    add(kSetControl, kDtrOff);
    add(kSetControl, kRtsOff);
    add(kPurgeData, kPurgeBoth);
    telnet_.answered = 0;
    if (!Send(setup, stop, MsUntil(deadline)))
        return false;
    // The first request must not reach the line before its settings have. The gateway's
    // answers to SET-CONTROL are not awaited: a gateway whose line has no modem lines
    // never gives them.
    while ((telnet_.answered & kLineAnswers) != kLineAnswers) {
        const int r = MsUntil(deadline) == 0 ? -1 : Pump(stop, MsUntil(deadline));
        if (r == -2)
            return false;
        if (r < 0)
            throw PortException{-4, "Не удалось установить параметры порта"};
    }
    return true;
}

int SioNet::Open(Sio& port, Sio::Handle stop) {
    if (IsOpen())
        Close();
    try {
        if (!ParseNetworkAddress(port.settings.port_name, address_))
            throw PortException{-1, "Ошибка открытия порта"};
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kOpenBudgetMs);
        // A gateway still letting go of the previous client's line hangs up on a new one; it is
        // asked again until the open's time runs out.
        for (;;) {
            socket_ = netio::Connect(address_.host, address_.service, MsUntil(deadline), stop);
            if (socket_ == kNoSocket)
                throw PortException{-1, "Ошибка открытия порта"};
            bool hung_up = false;
            if (address_.telnet) {
                if (!Send(TelnetGreeting(), stop, MsUntil(deadline)))
                    throw PortException{-1, "Ошибка открытия порта"};
                for (auto& w : telnet_.will_)
                    w = false;
                telnet_.will_[kOptBinary] = telnet_.will_[kOptSuppressGoAhead] = telnet_.will_[kOptComPort] = true;
                telnet_.do_[kOptBinary] = telnet_.do_[kOptSuppressGoAhead] = true;
                while (!telnet_.com_port && !telnet_.refused && !hung_up && MsUntil(deadline) > 0) {
                    const int r = Pump(stop, MsUntil(deadline));
                    if (r == -1)
                        throw PortException{-1, "Ошибка открытия порта"};
                    hung_up = r == -2;
                }
                if (telnet_.refused)
                    throw PortException{-4, "Не удалось установить параметры порта"};
            } else {
                const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(kRawRefusalWaitMs);
                for (int r = 1; r != 0 && !hung_up && MsUntil(settled) > 0;) {
                    r = Pump(stop, MsUntil(settled));
                    if (r == -1)
                        throw PortException{-1, "Ошибка открытия порта"};
                    hung_up = r == -2;
                }
            }
            if (!hung_up && (!address_.telnet || telnet_.com_port)) {
                data_.clear();
                CheckLineSettings(port.settings, port.char_time_ms);
                // The gateway may take the client first and hang up once it finds its line still
                // held (by the client before this one): that too is asked again.
                if (!address_.telnet || SendLineSettings(port, stop, deadline))
                    break;
            }
            Drop();
            if (MsUntil(deadline) == 0)
                throw PortException{-1, "Ошибка открытия порта"};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port.receive_mask = 0xC1;
        ComputeTimeouts(port.char_time_ms, port.timeouts);
        data_.clear();
        return 0;
    } catch (const PortException& e) {
        return e.code;
    }
}

int SioNet::Close() {
    if (!IsOpen())
        return -2;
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
    return 0;
}

int SioNet::Purge() {
    if (!IsOpen())
        return -2;
    data_.clear();
    if (dead_)
        return -1;
    if (address_.telnet && !Send(ComPortCommand(kPurgeData, {kPurgeBoth}), kNoStopEvent, kCloseBudgetMs)) {
        dead_ = true;
        return -1;
    }
    return 0;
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
    // A connection the gateway has closed carries nothing more: a line error, at once, until the
    // port is opened again.
    if (dead_)
        return kTransferLineError;

    // What is still on its way from the gateway is discarded, as the local port discards its
    // queues. The gateway's own buffers are not purged here but in Open and Purge: a gateway
    // passes what its line receives on at once, so its buffers hold nothing older than what
    // arrives here, while a PURGE-DATA costs ser2net some 45 ms, which per record would more than
    // double an upload.
    for (int r, rounds = 0; rounds < 64 && (r = Pump(stop, 0)) != 0; ++rounds) {
        if (r == -1)
            return kTransferStopped;
        if (r == -2) {
            dead_ = true;
            return kTransferLineError;
        }
    }
    data_.clear();
    telnet_.line_error = false;

    const bool semi = port.settings.ConverterMode == kConverterSemiAutomatic;
    std::vector<std::uint8_t> out;
    if (address_.telnet) {
        // The gateway raises RTS before the request and lowers it after the request's last byte;
        // its answers to these commands are never awaited.
        if (semi) {
            const auto on = ComPortCommand(kSetControl, {kRtsOn});
            out.insert(out.end(), on.begin(), on.end());
        }
        AppendTelnetData(send, send_length, out);
        if (semi) {
            const auto off = ComPortCommand(kSetControl, {kRtsOff});
            out.insert(out.end(), off.begin(), off.end());
        }
    } else {
        out.assign(send, send + send_length);
    }

    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::milliseconds(
                    NetworkTransferBudgetMs(send_length, maximum, port.wait_timeout_ms, port.char_time_ms));
    if (!Send(out, stop, MsUntil(deadline))) {
        if (netio::WaitReadable(socket_, stop, 0) == netio::kStopped)
            return kTransferStopped;
        dead_ = true;
        return kTransferLineError;
    }

    const std::uint8_t mode = port.link_mode.load(std::memory_order_relaxed);
    bool received = false;
    Clock::time_point silence_ends = Clock::now() + std::chrono::milliseconds(port.wait_timeout_ms);
    for (;;) {
        if (!data_.empty()) {
            // Past the maximum, characters only prolong the wait; the next transfer discards them.
            const unsigned take = std::min<unsigned>(static_cast<unsigned>(data_.size()), maximum - count);
            std::copy_n(data_.begin(), take, answer + count);
            count += take;
            data_.clear();
            received = true;
            silence_ends = Clock::now() + std::chrono::milliseconds(port.wait_timeout_ms);
            if (take > 0 && AnswerComplete(mode, answer, count)) {
                if (mode == kLinkLoader) port.PauseAfterLoaderReply();
                return kTransferDone;
            }
        }
        if (telnet_.line_error)
            return kTransferLineError;
        const Clock::time_point now = Clock::now();
        if (now >= silence_ends)
            return received ? kTransferDone : kTransferTimeout;
        // A line that never falls silent keeps a transfer alive only up to its deadline.
        if (now >= deadline)
            return kTransferLineError;
        const int r = Pump(stop, MsUntil(std::min(silence_ends, deadline)));
        if (r == -1)
            return kTransferStopped;
        if (r == -2) {
            dead_ = true;
            return kTransferLineError;
        }
    }
}

bool Sio::OpenNetwork(int& result) {
    if (!IsNetworkPortName(settings.port_name)) {
        net_.reset();
        return false;
    }
    if (!net_)
        net_ = std::make_unique<SioNet>();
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

bool Sio::TransferNetwork(const std::uint8_t* send, unsigned send_length, std::uint8_t* answer, unsigned& count,
                          int& result) {
    if (!net_)
        return false;
    result = net_->Transfer(*this, stop_event_, send, send_length, answer, count);
    return true;
}
