#include "protocol/exchange.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "protocol/frame_codec.h"
#include "protocol/value_texts.h"
#include "protocol/value_types.h"
#include "protocol/wire_constants.h"

Device* CurrentDevice = nullptr;

Device::Device() {
    CurrentDevice = this;
}

Device::~Device() {
    if (CurrentDevice == this)
        CurrentDevice = nullptr;
}

namespace {

// Sends of one TULM frame: the first and two more on silence; fifteen more when the line gave
// something that was no answer at all.
constexpr int kTulmTimeoutResends = 2;
constexpr int kTulmLostStartResends = 15;
// Wake frames: three resends on silence, sixteen on line errors.
constexpr int kProbeTimeoutResends = 3;
constexpr int kProbeLineErrorResends = 16;
// Loader packets: two resends on silence, three on line errors, fifteen on empty receptions.
constexpr int kPacketTimeoutResends = 2;
constexpr int kPacketLineErrorResends = 3;
constexpr int kPacketEmptyResends = 15;

constexpr std::uint16_t kTulmWaitMs = 400;

// Room for any answer: the transfer clears 37 bytes and accepts at most 37 characters.
constexpr std::size_t kAnswerBuffer = 64;

int transfer(Sio& port, const std::string& frame, std::uint8_t* answer, unsigned maximum, unsigned& count) {
    count = maximum;
    return port.Transfer(reinterpret_cast<const std::uint8_t*>(frame.data()),
                         static_cast<unsigned>(frame.size()), answer, count);
}

} // namespace

bool exchange_frame(DeviceIO& link, int address_offset, int request_flag, std::uint16_t hash,
                    const std::uint8_t* data, unsigned length, std::uint8_t* answer_data,
                    unsigned& answer_length, std::string& error_text) {
    answer_length = 0;
    Sio& port = link.port;
    const int address = device_address(port.settings.device_address, address_offset);
    const std::string frame =
        build_request_frame(address, port.settings.address_length, request_flag != 0, hash,
                            ByteSpan(data, std::min<std::size_t>(length, wire::kMaxFrameData)));
    if (frame.empty()) {
        error_text = kTextAddressRange;
        return false;
    }

    // The per-wait time-out is set under the lock, so that a transaction of the other thread
    // never runs with this one's time-out.
    std::lock_guard<std::mutex> lock(link.exchange_lock);
    port.wait_timeout_ms = kTulmWaitMs;
    int timeout_resends = 0;
    int lost_start_resends = 0;
    for (;;) {
        std::uint8_t answer[kAnswerBuffer];
        unsigned count = 0;
        const int result = transfer(port, frame, answer, wire::kMaxAnswerChars, count);
        if (hash == wire::kHashAply)
            return true; // never answered
        if (count == 0) {
            if (result == kTransferTimeout) {
                if (timeout_resends == kTulmTimeoutResends) {
                    error_text = kTextTimeout;
                    return false;
                }
                ++timeout_resends;
            } else {
                if (lost_start_resends == kTulmLostStartResends) {
                    error_text = kTextLostStart;
                    return false;
                }
                ++lost_start_resends;
            }
            continue;
        }
        const FrameAnswer frame_answer =
            parse_answer_frame(std::string_view(reinterpret_cast<const char*>(answer), count));
        if (!frame_answer.checksum_ok) {
            error_text = kTextBadChecksum;
            return false;
        }
        std::memcpy(answer_data, frame_answer.data.data(), frame_answer.length);
        answer_length = frame_answer.length;
        if (frame_answer.hash == hash)
            return true;
        if (frame_answer.hash == wire::kHashNErr) {
            if (frame_answer.length >= 1)
                error_text = describe_error_code(frame_answer.data[0]);
            return false;
        }
        error_text = kTextOtherMaster;
        return false;
    }
}

namespace {

int exchange_tulm(DeviceIO& link, Parameter& parameter, int request_flag) {
    std::vector<std::uint8_t> data;
    if (request_flag == 0)
        data = encode_value(parameter, parameter.value_text);
    // Zeroed, so that a failure without an answer never reads as an error answer.
    std::uint8_t answer[wire::kMaxFrameData] = {};
    unsigned answer_length = 0;
    if (!exchange_frame(link, parameter.address_offset, request_flag, parameter.hash(), data.data(),
                        static_cast<unsigned>(data.size()), answer, answer_length, parameter.error_text))
        return answer[0] == wire::kErrorEditForbidden ? kExchangeEditForbidden : kExchangeFailed;
    DecodedValue value = decode_value(parameter, ByteSpan(answer, answer_length));
    if (value.failed()) {
        parameter.error_text = kTextUndecodable;
        parameter.set_value_text(std::string());
        return kExchangeUndecodable;
    }
    parameter.set_value_text(std::move(value.text));
    return kExchangeOk;
}

int exchange_wake(DeviceIO& link, std::uint8_t mode) {
    std::uint8_t answer[kAnswerBuffer];
    unsigned answer_length = 0;
    if (mode == kLinkDcon)
        return exchange_probe(link, wire::kDconWakePayload.data(), wire::kDconWakePayload.size(), answer,
                              answer_length);
    const auto& payload = wire::kModbusWakePayload;
    const int result = exchange_probe(link, payload.data(), payload.size(), answer, answer_length);
    if (result != kProbeOk)
        return result;
    // A Modbus device echoes a write of a single coil exactly.
    if (answer_length != payload.size() || std::memcmp(answer, payload.data(), payload.size()) != 0)
        return kProbeNoEcho;
    return kProbeOk;
}

} // namespace

int exchange_parameter(DeviceIO& link, Parameter& parameter, int request_flag) {
    Sio& port = link.port;
    const std::uint8_t mode = port.link_mode.load(std::memory_order_relaxed);
    const bool opened_here = !port.IsOpen();
    // The result of Open is not examined: a port that stays closed fails every transfer at once.
    if (opened_here)
        port.Open();
    switch (mode) {
    case kLinkTulm: {
        parameter.error_text.clear();
        const int result = exchange_tulm(link, parameter, request_flag);
        if (opened_here)
            port.Close();
        return result;
    }
    case kLinkLoader:
        // During an upload the line belongs to the boot loader: nothing is sent.
        if (opened_here)
            port.Close();
        return kExchangeOk;
    case kLinkModbusRtu:
    case kLinkModbusAscii:
    case kLinkDcon:
        parameter.error_text.clear();
        return exchange_wake(link, mode); // the port stays open for the TULM read that follows
    default:
        // No exchange has this mode: nothing is sent, and nothing is reported as done.
        if (opened_here)
            port.Close();
        return kExchangeFailed;
    }
}

namespace {

// What one transfer collected, read as the loader's answers: how many, and how long the first is.
struct LoaderAnswers {
    unsigned count = 0;
    unsigned first_length = 0;
    bool excess = false; // more answers than `expected`: whose is whose cannot be known
};

// Splits `bytes` into answers when at most `expected` may have come. Every byte is an answer of
// its own ("U" or a refusal), counted in order, except four bytes that came as the one reply to
// one packet: the loader's identity. Nothing else is guessed: four bytes for two or more sends
// are four answers, and any byte more than the sends makes the count unsure.
LoaderAnswers split_loader_answers(const std::uint8_t* bytes, unsigned count, unsigned expected) {
    if (count == 0)
        return {};
    const bool all_accepted =
        std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == wire::kLoaderAccepted; });
    if (expected == 1 && count == wire::kMaxLoaderReply && !all_accepted)
        return {1, count, false};
    if (count <= expected)
        return {count, 1, false};
    return {0, 0, true};
}

// Whether an unsure count holds a byte that an RS-485 line gives by itself: 0x00 or 0xFF, as an
// unbiased line does each time its direction turns, or a converter that answers out of turn. Such
// a byte more likely comes from the line than from the loader.
bool strange_bytes(const std::uint8_t* bytes, unsigned count) {
    return std::any_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0x00 || b == 0xFF; });
}

// How long an owed answer is awaited: reply_timeout beyond the longest the loader took to give a
// first answer. A copy is answered no later than its original was, counted from the answer before
// it.
std::uint16_t owed_answer_wait_ms(std::int32_t reply_timeout, std::uint32_t longest_ms) {
    const std::uint32_t timeout = static_cast<std::uint32_t>(reply_timeout) & 0xFFFF;
    return static_cast<std::uint16_t>(
        std::min<std::uint32_t>(timeout + std::max(timeout, longest_ms), 0xFFFF));
}

// How a listen ended. Only silence means that nothing came: a line error, a line that never fell
// silent, a stop or a device that left may each have hidden an answer.
enum class Heard { Bytes, Silence, LineError, Endless, Stopped, PortGone };

// Listens for the loader's answers, silence ending it after `wait_ms` (0: only what has arrived
// already), without sending: sending nothing keeps what has arrived, which belongs to what is
// awaited. The port's per-wait time-out is left as it was.
Heard listen_for_answers(Sio& port, std::uint16_t wait_ms, std::uint8_t* received, unsigned& count) {
    const std::uint16_t previous_wait = port.wait_timeout_ms;
    port.wait_timeout_ms = wait_ms;
    count = 0;
    const int result = transfer(port, std::string(), received, wire::kMaxAnswerChars, count);
    port.wait_timeout_ms = previous_wait;
    switch (result) {
    case kTransferDone:
        return count > 0 ? Heard::Bytes : Heard::Silence;
    case kTransferTimeout:
        // Nothing kept: silence, unless bytes came and the line never fell silent.
        return port.last_line.heard > 0 ? Heard::Endless : Heard::Silence;
    case kTransferLineError:
        return Heard::LineError;
    case kTransferPortGone:
        return Heard::PortGone;
    default:
        return Heard::Stopped;
    }
}

// The packet result of a listen that did not end in bytes or silence. A port that cannot be used
// counts as a line error, as it does for a packet.
int packet_result_of(Heard heard) {
    switch (heard) {
    case Heard::Endless:
        return kPacketTimeout;
    case Heard::PortGone:
        return kPacketPortGone;
    default:
        return kPacketLineErrors;
    }
}

bool is_letter(std::uint8_t b) {
    return b >= static_cast<std::uint8_t>(wire::kFirstLetter) &&
           b < static_cast<std::uint8_t>(wire::kFirstLetter) + 16;
}

// What of a reception is the loader's. The instrument's own answer to "LOAD" can come after the
// program stopped waiting for it (three sends without an answer in time), and so while the boot
// loader's answer to the first record is awaited. It is a TULM frame: the start character,
// letters and the end character, longer than any loader answer (one byte, or the four identity
// bytes, per packet). Such a frame at the start is dropped, and so is the rest of one whose
// beginning came before (`frame_begun`); everything after it is counted. Returns the count kept in
// `received`.
unsigned loader_reply_of(std::uint8_t* received, unsigned count, bool frame_begun) {
    std::uint8_t* const end_of = received + count;
    std::uint8_t* end = std::find(received, end_of, static_cast<std::uint8_t>(wire::kFrameEnd));
    bool instrument_frame = false;
    if (end != end_of && frame_begun)
        instrument_frame = std::all_of(received, end, is_letter);
    else if (end != end_of && count > 0 && received[0] == static_cast<std::uint8_t>(wire::kFrameStart))
        instrument_frame = end - received > static_cast<std::ptrdiff_t>(wire::kMaxLoaderReply) &&
                           std::all_of(received + 1, end, is_letter);
    if (!instrument_frame)
        return count;
    const auto after = static_cast<unsigned>(end_of - (end + 1));
    std::memmove(received, end + 1, after);
    return after;
}

// Whether `bytes` are the beginning of an instrument's frame whose end has not come yet.
bool frame_begins(const std::uint8_t* bytes, unsigned count) {
    return count > 0 && bytes[0] == static_cast<std::uint8_t>(wire::kFrameStart) &&
           std::all_of(bytes + 1, bytes + count, is_letter);
}

// Awaits the answers owed for copies; those that do not come in time are given up. kPacketReply
// when every answer is accounted for, kPacketUncertain when more came than were owed, or the
// result of a listen that did not end in silence (then what it hid is given up as well).
int await_owed_answers(Sio& port, LoaderAnswerLedger& ledger, std::uint16_t wait_ms) {
    while (ledger.owed > 0) {
        std::uint8_t received[kAnswerBuffer];
        unsigned count = 0;
        const Heard heard = listen_for_answers(port, wait_ms, received, count);
        if (heard != Heard::Bytes) {
            ledger.given_up += ledger.owed;
            ledger.owed = 0;
            return heard == Heard::Silence ? kPacketReply : packet_result_of(heard);
        }
        const LoaderAnswers answers = split_loader_answers(received, count, ledger.owed);
        if (answers.excess) {
            ledger.owed = 0;
            ledger.strange = strange_bytes(received, count);
            return kPacketUncertain;
        }
        ledger.owed -= answers.count;
    }
    return kPacketReply;
}

} // namespace

namespace {

// The loader's answer time to the transfer just made: its last character leaves the line no
// sooner than the driver took the request, nor sooner than the characters' own time on the line.
double answer_after_last_char_ms(const Sio& port, std::size_t characters) {
    const TransferTiming& timing = port.last_timing;
    if (timing.answer_ms < 0.0)
        return -1.0;
    const double line_ms = static_cast<double>(characters) * port.char_time_ms;
    return std::max(0.0, timing.answer_ms - std::max(0.0, line_ms - timing.send_ms));
}

} // namespace

int send_raw_packet(DeviceIO& link, const std::uint8_t* packet, std::uint16_t length, std::uint8_t* reply,
                    unsigned& reply_length, std::string& error_text) {
    LoaderAnswerLedger& ledger = link.loader_answers;
    reply[0] = 0;
    reply_length = 0;
    if (packet == nullptr && length > 0)
        return kPacketNotEncoded;
    const std::string letters = build_raw_packet(ByteSpan(packet, length));

    std::lock_guard<std::mutex> lock(link.exchange_lock);
    // A new loader session starts with nothing owed, and with nothing of the link mode before it
    // on the line. From then on nothing the line brings is discarded: a byte that came between two
    // packets is an answer no packet was owed.
    bool frame_begun = false;
    if (link.port.link_mode.exchange(kLinkLoader, std::memory_order_relaxed) != kLinkLoader) {
        ledger = {};
        (void)link.port.Purge();
    } else {
        std::uint8_t received[kAnswerBuffer];
        unsigned count = 0;
        const Heard heard = listen_for_answers(link.port, 0, received, count);
        if (heard == Heard::Bytes && frame_begins(received, count)) {
            frame_begun = true;
        } else if (heard == Heard::Bytes && (count = loader_reply_of(received, count, false)) > 0) {
            ledger.strange = strange_bytes(received, count);
            return kPacketUncertain;
        } else if (heard != Heard::Bytes && heard != Heard::Silence) {
            ledger.given_up += ledger.owed;
            ledger.owed = 0;
            return packet_result_of(heard);
        }
    }
    // Answers still owed by a packet that ended without its acknowledgement are given up.
    ledger.given_up += ledger.owed;
    ledger.owed = 0;
    ledger.strange = false;
    ledger.last_sends = 0;
    ledger.last_answer_ms = -1.0;
    link.port.wait_timeout_ms = static_cast<std::uint16_t>(link.reply_timeout & 0xFFFF);
    const auto first_send = std::chrono::steady_clock::now();
    unsigned sends = 0;
    int timeout_resends = 0;
    int line_error_resends = 0;
    int empty_resends = 0;
    for (;;) {
        // The transfer clears a whole answer buffer; the caller's needs room for the reply only.
        std::uint8_t received[kAnswerBuffer];
        unsigned count = 0;
        // Read as far as an instrument's frame, so that one that comes late is known for what it is.
        const int result = transfer(link.port, letters, received, wire::kMaxAnswerChars, count);
        ++sends;
        ledger.last_sends = sends;
        ledger.last_answer_ms = sends == 1 ? answer_after_last_char_ms(link.port, letters.size()) : -1.0;
        if (result == kTransferPortGone)
            return kPacketPortGone;
        count = loader_reply_of(received, count, frame_begun);
        frame_begun = false;
        if (result == kTransferTimeout && count == 0) {
            if (timeout_resends == kPacketTimeoutResends) {
                error_text = kTextTimeout;
                ledger.given_up += sends;
                return kPacketTimeout;
            }
            ++timeout_resends;
            continue;
        }
        // A line error, or a port that cannot be used (closed, stopped).
        if (result == kTransferLineError || result == kTransferStopped) {
            if (line_error_resends == kPacketLineErrorResends) {
                ledger.given_up += sends;
                return kPacketLineErrors;
            }
            ++line_error_resends;
            continue;
        }
        if (count > 0) {
            const LoaderAnswers answers = split_loader_answers(received, count, sends);
            if (answers.excess) {
                ledger.strange = strange_bytes(received, count);
                return kPacketUncertain;
            }
            reply_length = answers.first_length;
            std::memcpy(reply, received, reply_length);
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - first_send);
            ledger.longest_ms = std::max(ledger.longest_ms, static_cast<std::uint32_t>(waited.count()));
            ledger.owed = sends - answers.count;
            // Only an acknowledged record goes on to the next packet, which must not meet these
            // answers; after any other reply the upload ends where it is.
            const bool acknowledged = reply_length == 1 && reply[0] == wire::kLoaderAccepted;
            if (acknowledged && ledger.owed > 0)
                return await_owed_answers(link.port, ledger,
                                          owed_answer_wait_ms(link.reply_timeout, ledger.longest_ms));
            return kPacketReply; // the caller judges what came back
        }
        if (empty_resends == kPacketEmptyResends) {
            ledger.given_up += sends;
            return kPacketLineErrors;
        }
        ++empty_resends;
    }
}

int settle_loader_answers(DeviceIO& link) {
    std::lock_guard<std::mutex> lock(link.exchange_lock);
    LoaderAnswerLedger& ledger = link.loader_answers;
    ledger.given_up += ledger.owed;
    ledger.owed = 0;
    // With answers given up, one more is listened for as long as an owed one gets; without, only
    // what has come already since the last packet is looked at.
    const std::uint16_t wait_ms =
        ledger.given_up > 0 ? owed_answer_wait_ms(link.reply_timeout, ledger.longest_ms) : 0;
    std::uint8_t received[kAnswerBuffer];
    unsigned count = 0;
    const Heard heard = listen_for_answers(link.port, wait_ms, received, count);
    // Whatever the listen came to, what was given up is settled: gone, or shown by what came.
    ledger.given_up = 0;
    if (heard == Heard::Silence)
        return kPacketReply;
    if (heard == Heard::Bytes) {
        ledger.strange = strange_bytes(received, count);
        return kPacketUncertain;
    }
    return packet_result_of(heard);
}

int exchange_probe(DeviceIO& link, const std::uint8_t* payload, unsigned payload_length, std::uint8_t* answer,
                   unsigned& answer_length) {
    answer_length = 0;
    Sio& port = link.port;
    if (port.settings.address_length > 8)
        return kProbeLongAddress;
    const std::uint8_t mode = port.link_mode.load(std::memory_order_relaxed);
    const std::uint8_t address = static_cast<std::uint8_t>(port.settings.device_address);
    const std::string frame = build_probe_frame(mode, address, ByteSpan(payload, payload_length));

    // The per-wait time-out is the one the TULM read before the wake sequence left (400 ms).
    std::lock_guard<std::mutex> lock(link.exchange_lock);
    int timeout_resends = 0;
    int line_error_resends = 0;
    for (;;) {
        std::uint8_t received[kAnswerBuffer];
        unsigned count = 0;
        const int result = transfer(port, frame, received, wire::kMaxAnswerChars, count);
        if (result == kTransferTimeout && count == 0) {
            if (timeout_resends == kProbeTimeoutResends)
                return kProbeTimeouts;
            ++timeout_resends;
            continue;
        }
        // A line error; a port that cannot be used counts as one rather than as an answer.
        if (result == kTransferLineError || (result == kTransferStopped && count == 0)) {
            if (line_error_resends == kProbeLineErrorResends)
                return kProbeLineErrors;
            ++line_error_resends;
            continue;
        }
        const ProbeAnswer probe =
            parse_probe_answer(mode, std::string_view(reinterpret_cast<const char*>(received), count));
        if (probe.result != kProbeOk)
            return probe.result;
        if (probe.bytes.empty())
            return kProbeBadChecksum;
        if (probe.bytes[0] != address)
            return kProbeOtherAddress;
        answer_length = static_cast<unsigned>(probe.bytes.size() - 1);
        std::memcpy(answer, probe.bytes.data() + 1, answer_length);
        return kProbeOk;
    }
}
