#include "protocol/exchange.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "protocol/frame_codec.h"
#include "protocol/value_texts.h"
#include "protocol/value_types.h"
#include "protocol/wire_constants.h"

Device* CurrentDevice = nullptr;

Device::Device() { CurrentDevice = this; }

Device::~Device() {
    if (CurrentDevice == this) CurrentDevice = nullptr;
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
    return port.Transfer(reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<unsigned>(frame.size()),
                         answer, count);
}

}  // namespace

bool exchange_frame(DeviceIO& link, int address_offset, int request_flag, std::uint16_t hash,
                    const std::uint8_t* data, unsigned length, std::uint8_t* answer_data,
                    unsigned& answer_length, std::string& error_text) {
    answer_length = 0;
    Sio& port = link.port;
    const int address = device_address(port.settings.device_address, address_offset);
    const std::string frame =
        build_request_frame(address, port.settings.address_length, request_flag != 0, hash,
                            ByteSpan(data, std::min<std::size_t>(length, wire::kMaxFrameData)));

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
        if (hash == wire::kHashAply) return true;  // never answered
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
        if (frame_answer.hash == hash) return true;
        if (frame_answer.hash == wire::kHashNErr) {
            if (frame_answer.length >= 1) error_text = describe_error_code(frame_answer.data[0]);
            return false;
        }
        error_text = kTextOtherMaster;
        return false;
    }
}

namespace {

int exchange_tulm(DeviceIO& link, Parameter& parameter, int request_flag) {
    std::vector<std::uint8_t> data;
    if (request_flag == 0) data = encode_value(parameter, parameter.value_text);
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
    if (result != kExchangeOk) return result;
    // A Modbus device echoes a write of a single coil exactly.
    if (answer_length != payload.size() || std::memcmp(answer, payload.data(), payload.size()) != 0)
        return kProbeNoEcho;
    return kExchangeOk;
}

}  // namespace

int exchange_parameter(DeviceIO& link, Parameter& parameter, int request_flag) {
    Sio& port = link.port;
    const std::uint8_t mode = port.link_mode.load(std::memory_order_relaxed);
    const bool opened_here = !port.IsOpen();
    // The result of Open is not examined: a port that stays closed fails every transfer at once.
    if (opened_here) port.Open();
    switch (mode) {
    case kLinkTulm: {
        parameter.error_text.clear();
        const int result = exchange_tulm(link, parameter, request_flag);
        if (opened_here) port.Close();
        return result;
    }
    case kLinkLoader:
        // During an upload the line belongs to the boot loader: nothing is sent.
        if (opened_here) port.Close();
        return kExchangeOk;
    case kLinkModbusRtu:
    case kLinkModbusAscii:
    case kLinkDcon:
        parameter.error_text.clear();
        return exchange_wake(link, mode);  // the port stays open for the TULM read that follows
    default:
        // No exchange has this mode: nothing is sent, and nothing is reported as done.
        if (opened_here) port.Close();
        return kExchangeFailed;
    }
}

namespace {

// The answers that the copies of a loader packet may still draw once the packet itself has had
// its reply: each is awaited for up to the answer time-out, so that none is read as the reply to
// the next packet. They say nothing more about the packet (see send_raw_packet). Silence ends the
// wait: the loader never saw the remaining copies, or does not answer them.
void await_copy_answers(Sio& port, unsigned copies) {
    while (copies > 0) {
        std::uint8_t received[kAnswerBuffer];
        unsigned count = 0;
        // Sending nothing keeps what has arrived already: it belongs to what is awaited.
        const int result = transfer(port, std::string(), received, wire::kMaxLoaderReply, count);
        if (count == 0 || result == kTransferStopped)
            return;
        copies -= std::min(count, copies);
    }
}

}  // namespace

int send_raw_packet(DeviceIO& link, const std::uint8_t* packet, std::uint16_t length, std::uint8_t* reply,
                    unsigned& reply_length, std::string& error_text) {
    link.port.link_mode.store(kLinkLoader, std::memory_order_relaxed);
    reply[0] = 0;
    reply_length = 0;
    if (packet == nullptr && length > 0) return kPacketNotEncoded;
    const std::string letters = build_raw_packet(ByteSpan(packet, length));

    std::lock_guard<std::mutex> lock(link.exchange_lock);
    link.port.wait_timeout_ms = static_cast<std::uint16_t>(link.reply_timeout & 0xFFFF);
    int timeout_resends = 0;
    int line_error_resends = 0;
    int empty_resends = 0;
    for (;;) {
        // The transfer clears a whole answer buffer; the caller's needs room for the reply only.
        std::uint8_t received[kAnswerBuffer];
        unsigned count = 0;
        const int result = transfer(link.port, letters, received, wire::kMaxLoaderReply, count);
        if (result == kTransferTimeout && count == 0) {
            if (timeout_resends == kPacketTimeoutResends) {
                error_text = kTextTimeout;
                return kPacketTimeout;
            }
            ++timeout_resends;
            continue;
        }
        // A line error, or a port that cannot be used (closed, stopped).
        if (result == kTransferLineError || result == kTransferStopped) {
            if (line_error_resends == kPacketLineErrorResends) return kPacketLineErrors;
            ++line_error_resends;
            continue;
        }
        if (count > 0) {
            // Every send before the one that drew this reply is a copy that may draw an answer of
            // its own (the reply was late, or was lost on the line). The loader answers packets in
            // the order they reached it, so the first byte is its word on the packet, and single
            // bytes close behind it are the answers to copies. Four bytes are always the identity.
            unsigned copies = static_cast<unsigned>(timeout_resends + line_error_resends + empty_resends);
            unsigned own = count;
            if (copies > 0 && count > 1 && count <= copies + 1 && count < wire::kMaxLoaderReply) {
                own = 1;
                copies -= count - 1;
            }
            reply_length = std::min<unsigned>(own, wire::kMaxLoaderReply);
            std::memcpy(reply, received, reply_length);
            await_copy_answers(link.port, copies);
            return kPacketReply;  // the caller judges what came back
        }
        if (empty_resends == kPacketEmptyResends) return kPacketLineErrors;
        ++empty_resends;
    }
}

int exchange_probe(DeviceIO& link, const std::uint8_t* payload, unsigned payload_length, std::uint8_t* answer,
                   unsigned& answer_length) {
    answer_length = 0;
    Sio& port = link.port;
    if (port.settings.address_length > 8) return kProbeLongAddress;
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
            if (timeout_resends == kProbeTimeoutResends) return kProbeTimeouts;
            ++timeout_resends;
            continue;
        }
        // A line error; a port that cannot be used counts as one rather than as an answer.
        if (result == kTransferLineError || (result == kTransferStopped && count == 0)) {
            if (line_error_resends == kProbeLineErrorResends) return kProbeLineErrors;
            ++line_error_resends;
            continue;
        }
        const ProbeAnswer probe =
            parse_probe_answer(mode, std::string_view(reinterpret_cast<const char*>(received), count));
        if (probe.result != kProbeOk) return probe.result;
        if (probe.bytes.empty()) return kProbeBadAnswerChecksum;
        if (probe.bytes[0] != address) return kProbeOtherAddress;
        answer_length = static_cast<unsigned>(probe.bytes.size() - 1);
        std::memcpy(answer, probe.bytes.data() + 1, answer_length);
        return kExchangeOk;
    }
}
