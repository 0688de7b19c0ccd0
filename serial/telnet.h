// The Telnet stream of a serial device server (RFC 854/855) with its COM-PORT-OPTION (RFC 2217):
// the gateway's bytes split into the line's data and what the gateway says about the line, and
// the client's own commands. No socket here: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telnet {

// Telnet commands and the options this client speaks.
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr std::uint8_t kOptBinary = 0, kOptSuppressGoAhead = 3, kOptComPort = 44;

// COM-PORT-OPTION commands from the client; the gateway answers each with 100 more.
constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5,
                       kNotifyLineState = 6, kSetLineStateMask = 10, kSetModemStateMask = 11, kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;
// SET-CONTROL values and the PURGE-DATA value that discards both of the gateway's buffers.
constexpr std::uint8_t kNoFlowControl = 1, kDtrOff = 9, kPurgeBoth = 3;
// Line-state bits that mean a character was lost or damaged: break, framing error, parity error,
// overrun.
constexpr std::uint8_t kLineStateErrors = 0x10 | 0x08 | 0x04 | 0x02;
// The longest subnegotiation this client accepts, IAC SB and IAC SE not counted. Every one the
// COM-PORT-OPTION defines is the option, the command and at most four value bytes; the signature
// text is the only longer one and is never asked for. A gateway that goes on past this is broken
// (or hostile), and its session ends rather than the client's memory growing with it.
constexpr std::size_t kMaxSubnegotiation = 64;

// The gateway's stream decoded. Feed takes the bytes in any pieces.
class Decoder {
  public:
    // What this client offers in its greeting: it will use and asks the gateway to use binary and
    // no go-ahead, and it will use the COM-PORT-OPTION.
    Decoder();

    // Line data go to `data`; negotiation answers that are due go to `reply`. Once the stream is
    // broken, further bytes are ignored.
    void Feed(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& data,
              std::vector<std::uint8_t>& reply);

    // Whether the gateway agreed to the COM-PORT-OPTION, or will not do it.
    bool com_port = false;
    bool refused = false;
    // The gateway's answers to the line settings since the answers were last forgotten: bit n is
    // set once command n was answered, with the value (the setting the gateway's line now has) in
    // answer_value[n]. Commands 1 to 12.
    unsigned answered = 0;
    std::uint32_t answer_value[13] = {};
    // A break or a damaged or lost character the gateway reported (NOTIFY-LINESTATE).
    bool line_error = false;
    // The stream broke the protocol (a subnegotiation without end): nothing more is decoded.
    bool broken = false;

  private:
    void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
    void Subnegotiation();

    enum class State { Data, Iac, Verb, Sub, SubIac } state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t sub_[kMaxSubnegotiation];
    std::size_t sub_length_ = 0;
    // Options this side uses (WILL sent) and has asked the gateway to use (DO sent).
    bool will_[256] = {};
    bool do_[256] = {};
};

// The client's opening of a session: binary both ways, no go-ahead, the COM-PORT-OPTION.
std::vector<std::uint8_t> Greeting();
// A COM-PORT-OPTION command with its value bytes, 0xFF doubled, appended to `out`.
void AppendComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value,
                          std::vector<std::uint8_t>& out);
// The line's data for the gateway, 0xFF doubled, appended to `out`.
void AppendData(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& out);

} // namespace telnet
