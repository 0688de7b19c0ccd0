// The Telnet stream of a serial device server with its COM-PORT-OPTION.
#include "serial/telnet.h"

namespace telnet {

// Marks as already sent the five requests Greeting sends, so the gateway's agreeing answers to
// them draw no reply from Negotiate.
Decoder::Decoder() {
    will_[kOptBinary] = will_[kOptSuppressGoAhead] = will_[kOptComPort] = true;
    do_[kOptBinary] = do_[kOptSuppressGoAhead] = true;
}

void Decoder::Feed(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& data,
                   std::vector<std::uint8_t>& reply) {
    // The state and a partly received subnegotiation carry over between calls, so a command split
    // across two pieces decodes as one; once broken is set, the rest of this piece and every later
    // one is dropped.
    for (std::size_t i = 0; i < length && !broken; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            // IAC IAC is an escaped 0xFF of the line's data.
            if (b == kIac) {
                data.push_back(kIac);
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                verb_ = b;
                state_ = State::Verb;
            } else if (b == kSb) {
                sub_length_ = 0;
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
        case State::SubIac:
            // Sub and SubIac share one path: IAC in Sub waits for the next byte, IAC SE ends the
            // subnegotiation, and any other byte after IAC, a second IAC included, is stored as
            // itself.
            if (state_ == State::Sub && b == kIac) {
                state_ = State::SubIac;
                break;
            }
            if (state_ == State::SubIac && b == kSe) {
                Subnegotiation();
                state_ = State::Data;
                break;
            }
            // A byte of the subnegotiation (IAC IAC inside it is one 0xFF).
            if (sub_length_ == kMaxSubnegotiation) {
                // A 65th byte sets broken instead of overrunning sub_, and the loop then ends.
                broken = true;
                break;
            }
            sub_[sub_length_++] = b;
            state_ = State::Sub;
            break;
        }
    }
}

void Decoder::Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply) {
    const auto say = [&](std::uint8_t answer) { reply.insert(reply.end(), {kIac, answer, option}); };
    const bool ours = option == kOptBinary || option == kOptSuppressGoAhead || option == kOptComPort;
    switch (verb) {
    case kWill: // the gateway offers to use an option: binary and no go-ahead are welcome
        if (option == kOptBinary || option == kOptSuppressGoAhead) {
            // Answering only when the state changes keeps the two sides from answering each
            // other's answers without end.
            if (!do_[option]) {
                do_[option] = true;
                say(kDo);
            }
        } else {
            // Any other offered option is declined on each offer, since no state is kept for it.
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
        // com_port is set on every DO of the option, also when WILL was already sent by the
        // greeting and no reply is due.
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

void Decoder::Subnegotiation() {
    // sub_ holds the option, the command and its value bytes; anything not for the COM-PORT-OPTION
    // is ignored.
    if (sub_length_ < 2 || sub_[0] != kOptComPort)
        return;
    const unsigned command = sub_[1];
    if (command == kServerOffset + kNotifyLineState) {
        // line_error only latches; nothing in this file clears it.
        if (sub_length_ >= 3 && (sub_[2] & kLineStateErrors))
            line_error = true;
        return;
    }
    // Only server answers 101 to 112 are kept, indexed by command minus 100: 101, the baud rate
    // answer, lands in answer_value[1] and bit 1 of answered.
    if (command <= kServerOffset || command - kServerOffset >= sizeof answer_value / sizeof answer_value[0])
        return;
    // The value as the gateway sent it, most significant byte first (four for the baud rate).
    std::uint32_t value = 0;
    // At most bytes 2 to 5 are read, so 00 01 C2 00 gives 115200; a one-byte value is just that
    // byte.
    for (std::size_t i = 2; i < sub_length_ && i < 6; ++i)
        value = (value << 8) | sub_[i];
    answer_value[command - kServerOffset] = value;
    answered |= 1u << (command - kServerOffset);
}

std::vector<std::uint8_t> Greeting() {
    return {kIac, kWill, kOptBinary,          kIac, kDo,   kOptBinary, kIac, kWill, kOptSuppressGoAhead,
            kIac, kDo,   kOptSuppressGoAhead, kIac, kWill, kOptComPort};
}

void AppendComPortCommand(std::uint8_t command, const std::vector<std::uint8_t>& value,
                          std::vector<std::uint8_t>& out) {
    // The value is escaped by AppendData; the framing IACs around it are not.
    out.insert(out.end(), {kIac, kSb, kOptComPort, command});
    AppendData(value.data(), value.size(), out);
    out.insert(out.end(), {kIac, kSe});
}

void AppendData(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac)
            out.push_back(kIac);
    }
}

} // namespace telnet
