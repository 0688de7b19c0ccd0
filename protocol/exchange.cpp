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

// Splits `bytes` into answers when at most `expected` may have come. Several answers arrive
// together only as single bytes ("U" or a refusal); four bytes that are not all "U" are the
// loader's identity, and two or three such bytes for one packet are one unusable reply.
LoaderAnswers split_loader_answers(const std::uint8_t* bytes, unsigned count, unsigned expected) {
    const bool all_accepted =
        std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == wire::kLoaderAccepted; });
    if (count <= 1 || (all_accepted && count <= expected))
        return {count, std::min(count, 1u), false};
    if (all_accepted)
        return {0, 0, true};
    if (count == wire::kMaxLoaderReply)
        return {1, count, false};
    if (expected == 1)
        return {1, count, false};
    if (count <= expected)
        return {count, 1, false};
    return {0, 0, true};
}

// How long an owed answer is awaited: reply_timeout beyond the longest the loader took to give a
// first answer. A copy is answered no later than its original was, counted from the answer before
// it.
std::uint16_t owed_answer_wait_ms(std::int32_t reply_timeout, std::uint32_t longest_ms) {
    const std::uint32_t timeout = static_cast<std::uint32_t>(reply_timeout) & 0xFFFF;
    return static_cast<std::uint16_t>(
        std::min<std::uint32_t>(timeout + std::max(timeout, longest_ms), 0xFFFF));
}

// Listens for up to a loader reply's bytes, silence ending it after `wait_ms`, without sending:
// sending nothing keeps what has arrived already, which belongs to what is awaited. The port's
// per-wait time-out is left as it was.
unsigned listen_for_answers(Sio& port, std::uint16_t wait_ms, std::uint8_t* received) {
    const std::uint16_t previous_wait = port.wait_timeout_ms;
    port.wait_timeout_ms = wait_ms;
    unsigned count = 0;
    transfer(port, std::string(), received, wire::kMaxLoaderReply, count);
    port.wait_timeout_ms = previous_wait;
    return count;
}

// What of a reception is the loader's reply. The instrument's own answer to "LOAD" can come after
// the program stopped waiting for it (three sends without an answer in time), and so while the
// boot loader's answer to the first record is awaited. It is a TULM frame: the start character,
// letters and the end character, longer than any loader answer (one byte, or the four identity
// bytes, per packet). Such a frame at the start is dropped and what came after it is the reply;
// of anything else the first bytes, up to a reply's length, are (the rest is no answer of the
// loader's). Returns the count kept in `received`.
unsigned loader_reply_of(std::uint8_t* received, unsigned count) {
    const auto letter = [](std::uint8_t b) {
        return b >= static_cast<std::uint8_t>(wire::kFirstLetter) &&
               b < static_cast<std::uint8_t>(wire::kFirstLetter) + 16;
    };
    std::uint8_t* end = std::find(received, received + count, static_cast<std::uint8_t>(wire::kFrameEnd));
    const bool instrument_frame = count > 0 && received[0] == static_cast<std::uint8_t>(wire::kFrameStart) &&
                                  end != received + count &&
                                  end - received > static_cast<std::ptrdiff_t>(wire::kMaxLoaderReply) &&
                                  std::all_of(received + 1, end, letter);
    if (instrument_frame) {
        const auto after = static_cast<unsigned>(received + count - (end + 1));
        std::memmove(received, end + 1, after);
        count = after;
    }
    return std::min<unsigned>(count, wire::kMaxLoaderReply);
}

// Awaits the answers owed for copies; those that do not come in time are given up. False when
// more answers came than were owed.
bool await_owed_answers(Sio& port, LoaderAnswerLedger& ledger, std::uint16_t wait_ms) {
    while (ledger.owed > 0) {
        std::uint8_t received[kAnswerBuffer];
        const unsigned count = listen_for_answers(port, wait_ms, received);
        if (count == 0) {
            ledger.given_up += ledger.owed;
            ledger.owed = 0;
            break;
        }
        const LoaderAnswers answers = split_loader_answers(received, count, ledger.owed);
        if (answers.excess) {
            ledger.owed = 0;
            return false;
        }
        ledger.owed -= answers.count;
    }
    return true;
}

} // namespace

int send_raw_packet(DeviceIO& link, const std::uint8_t* packet, std::uint16_t length, std::uint8_t* reply,
                    unsigned& reply_length, std::string& error_text) {
    LoaderAnswerLedger& ledger = link.loader_answers;
    // A new loader session starts with nothing owed.
    if (link.port.link_mode.exchange(kLinkLoader, std::memory_order_relaxed) != kLinkLoader)
        ledger = {};
    reply[0] = 0;
    reply_length = 0;
    if (packet == nullptr && length > 0)
        return kPacketNotEncoded;
    const std::string letters = build_raw_packet(ByteSpan(packet, length));

    std::lock_guard<std::mutex> lock(link.exchange_lock);
    // Answers still owed by a packet that ended without its acknowledgement are given up.
    ledger.given_up += ledger.owed;
    ledger.owed = 0;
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
        if (result == kTransferPortGone)
            return kPacketPortGone;
        count = loader_reply_of(received, count);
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
            if (answers.excess)
                return kPacketUncertain;
            reply_length = answers.first_length;
            std::memcpy(reply, received, reply_length);
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - first_send);
            ledger.longest_ms = std::max(ledger.longest_ms, static_cast<std::uint32_t>(waited.count()));
            ledger.owed = sends - answers.count;
            // Only an acknowledged record goes on to the next packet, which must not meet these
            // answers; after any other reply the upload ends where it is.
            const bool acknowledged = reply_length == 1 && reply[0] == wire::kLoaderAccepted;
            if (acknowledged && ledger.owed > 0 &&
                !await_owed_answers(link.port, ledger,
                                    owed_answer_wait_ms(link.reply_timeout, ledger.longest_ms)))
                return kPacketUncertain;
            return kPacketReply; // the caller judges what came back
        }
        if (empty_resends == kPacketEmptyResends) {
            ledger.given_up += sends;
            return kPacketLineErrors;
        }
        ++empty_resends;
    }
}

bool settle_loader_answers(DeviceIO& link) {
    std::lock_guard<std::mutex> lock(link.exchange_lock);
    LoaderAnswerLedger& ledger = link.loader_answers;
    ledger.given_up += ledger.owed;
    ledger.owed = 0;
    if (ledger.given_up == 0)
        return true;
    std::uint8_t received[kAnswerBuffer];
    const unsigned count =
        listen_for_answers(link.port, owed_answer_wait_ms(link.reply_timeout, ledger.longest_ms), received);
    // Nothing came within the bound: what was given up is gone for good.
    ledger.given_up = 0;
    return count == 0;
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
