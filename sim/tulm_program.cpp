// The simulated instrument's own program: TULM requests and their answers, and the wake frames of
// the foreign protocols it can be set to.
#include "sim/instrument.h"

#include <algorithm>
#include <cstdio>

#include "sim/instrument_detail.h"

using namespace sim_detail;

// Frames hash and data at this instrument's own address and address length; both HandleFrame and
// ErrorAnswer build their answers through it.
std::string Instrument::TulmAnswer(std::uint16_t hash, std::span<const std::uint8_t> data) const {
    // An answer has the layout of a request, with the request flag clear.
    return build_request_frame(options_.address, options_.address_length, false, hash, data);
}

// An error answer is a kHashNErr answer whose single data byte is the code.
std::string Instrument::ErrorAnswer(std::uint8_t code) const {
    const std::uint8_t data[1] = {code};
    return TulmAnswer(wire::kHashNErr, data);
}

// Counts addressed frames only, so with ignore_first 2 the third frame to this address is the
// first heard, and frames to others never count. A frame not heard is logged here, so callers
// return without logging again.
bool Instrument::Hears(bool addressed, JsonLine& entry) {
    if (!addressed) {
        entry.Text("verdict", "another address");
        log_.Write(entry);
        return false;
    }
    ++frames_seen_;
    if (options_.mute || frames_seen_ <= options_.ignore_first) {
        entry.Text("verdict", "not heard").Text("fault", options_.mute ? "mute" : "ignore-first");
        log_.Write(entry);
        return false;
    }
    return true;
}

// Decodes one TULM frame, logs its fields and picks one answer through a fixed order of checks.
// Every path writes the entry once. A "LOAD" carrying the package's command value enters the boot
// loader after its answer is queued.
void Instrument::HandleFrame(const std::string& raw, double now, std::vector<Reply>& out) {
    JsonLine entry("frame");
    entry.Settings("line", seen_).Text("raw", raw);
    const std::string_view letters = std::string_view(raw).substr(1, raw.size() - 2);
    const std::vector<std::uint8_t> body = decode_buffer(letters);
    // Four bytes hold the address, the flag and length byte and the two hash bytes; fewer cannot
    // be routed.
    if (body.size() < 4) {
        entry.Text("verdict", "too short to be addressed");
        return log_.Write(entry);
    }
    int address = body[0];
    // With 11-bit addresses the first byte gives all but the low bits: first byte 2 with no
    // address bits in the second byte gives 2 << 3 = 16.
    if (options_.address_length == 11)
        address = (body[0] << 3) | (body[1] >> wire::kAddressLowShift);
    else if (body[1] >> wire::kAddressLowShift)
        address = -1; // carries 11-bit address bits: not a frame for an 8-bit address
    const std::uint16_t hash = static_cast<std::uint16_t>(body[2] << 8 | body[3]);
    const bool request = body[1] & wire::kRequestFlagBit;
    const std::size_t length = body[1] & wire::kLengthMask;
    entry.Number("addr", address)
        .Flag("request", request)
        .Number("len", static_cast<long long>(length))
        .Text("hash", HashText(hash))
        .Text("name", KnownName(hash));

    // Frames to another instrument pass by; address 255 reaches any instrument.
    if (!Hears(address == options_.address || address == wire::kBroadcastAddress, entry))
        return;
    for (const std::string& name : options_.mute_names) {
        if (hash_name(name) == hash) {
            entry.Text("verdict", "not heard").Text("fault", "mute-name");
            return log_.Write(entry);
        }
    }
    if (StreamsAfter(KnownName(hash))) {
        entry.Text("verdict", "not answered").Text("fault", "stream");
        return log_.Write(entry);
    }

    // The checksum covers everything before it, whatever the length field says; a frame whose
    // length field disagrees with a sound checksum gets its own error code.
    const std::size_t n = body.size();
    // Sound only when every letter is valid, the letters pair into whole bytes, the body reaches
    // its overhead, and the last two bytes, big-endian, equal the hash of all bytes before them.
    const bool checksum_ok = AllLetters(letters) && letters.size() % 2 == 0 && n >= wire::kBodyOverhead &&
                             hash_buffer(ByteSpan(body.data(), n - 2)) == (body[n - 2] << 8 | body[n - 1]);
    // Data is clamped to what arrived: a length field of 10 on an 8-byte body gives bytes 4 to 7,
    // and a 4-byte body gives empty data.
    const std::size_t data_end = std::min(body.size(), 4 + length);
    const std::span<const std::uint8_t> data(body.data() + 4, data_end > 4 ? data_end - 4 : 0);
    entry.Hex("data", data).Text("checksum", checksum_ok ? "ok" : "bad");

    std::uint16_t answer_hash = hash;
    std::vector<std::uint8_t> answer_data;
    bool answer = true;
    bool enter_loader = false;
    // Turns the answer into an error answer with one code byte, so every outcome meets the single
    // answer and log at the end.
    auto refuse = [&](std::uint8_t code, const char* why) {
        answer_hash = wire::kHashNErr;
        answer_data.assign(1, code);
        entry.Text("verdict", why);
    };
    // The checks run in order, so a bad checksum wins over a wrong length, and an injected error
    // code reaches only frames that passed both and are not "APLY".
    if (!checksum_ok) {
        refuse(kErrFrameChecksum, "bad checksum");
    } else if (body.size() != wire::kBodyOverhead + length) {
        refuse(kErrDataSize, "length field does not fit the frame");
    } else if (hash == wire::kHashAply) {
        answer = false; // "APLY" is never answered
        entry.Text("verdict", "not answered");
    } else if (options_.error_code &&
               (options_.error_only.empty() || options_.error_only == KnownName(hash))) {
        refuse(static_cast<std::uint8_t>(*options_.error_code), "error answer");
        entry.Text("fault", "error-code");
    } else if (hash == wire::kHashDev || hash == wire::kHashVer) {
        if (!request) {
            refuse(kErrRomParameter, "write to a read-only parameter");
        } else {
            // The instrument sends its texts last character first.
            const std::string& text = hash == wire::kHashDev ? options_.device_id : version_;
            answer_data.assign(text.rbegin(), text.rend());
            entry.Text("verdict", "answered");
        }
    } else if (hash == wire::kHashLoad) {
        if (request) {
            refuse(kErrRequestBit, "\"LOAD\" is a command, not a value");
        } else if (length < 1 || length > 2) {
            refuse(kErrDataSize, "\"LOAD\" value of wrong size");
        } else {
            // A two-byte value is big-endian: data 0x01 0x02 gives 258.
            const unsigned value = length == 1 ? data[0] : (data[0] << 8 | data[1]);
            if (value != package_.loader_command) {
                refuse(kErrInvalidValue, "\"LOAD\" with another command value");
            } else {
                answer_data.assign(data.begin(), data.end());
                enter_loader = true;
                answer = !options_.load_silent;
                entry.Text("verdict",
                           answer ? "entering the boot loader" : "entering the boot loader, silently");
            }
        }
    } else {
        refuse(kErrNoDescriptor, "unknown parameter");
    }

    if (answer) {
        if (options_.foreign_hash) {
            // Another master on the bus: an answer about some other parameter.
            answer_hash = answer_hash == wire::kHashROut ? wire::kHashDev : wire::kHashROut;
        }
        Answer(TulmAnswer(answer_hash, answer_data), kLinkTulm, raw.size(), now, entry, out);
        // The delay goes on the last Reply in out; a load_answer_ms of 250 moves its not_before
        // 0.25 s later.
        if (enter_loader && options_.load_answer_ms > 0) {
            // The instrument is in its boot loader at once; only its answer is late.
            out.back().not_before += options_.load_answer_ms / 1000.0;
            entry.Text("fault", "late-load");
        }
    }
    log_.Write(entry);
    if (enter_loader)
        EnterLoader("\"LOAD\" command");
}

// Handles a frame in the foreign protocol the instrument is set to. It builds the one wake frame
// accepted at this address and the answer to it, then requires a byte-for-byte match. On a match
// it answers and switches to TULM, unless wake_only keeps the protocol.
void Instrument::HandleWake(const std::string& raw, double now, std::vector<Reply>& out) {
    JsonLine entry("wake");
    entry.Settings("line", seen_).Text("raw", raw).Text("protocol", BusProtocolName(protocol_));
    // A wake frame carries one address byte, so an address above 255 can never match.
    if (options_.address > 0xFF) {
        entry.Text("verdict", "no wake frame reaches an 11-bit address");
        return log_.Write(entry);
    }
    const auto address = static_cast<std::uint8_t>(options_.address);
    int mode = kLinkModbusRtu;
    std::string expected;
    std::string answer;
    if (protocol_ == BusProtocol::ModbusRtu || protocol_ == BusProtocol::ModbusAscii) {
        mode = protocol_ == BusProtocol::ModbusRtu ? kLinkModbusRtu : kLinkModbusAscii;
        expected = build_probe_frame(mode, address, wire::kModbusWakePayload);
        answer = expected; // a write single coil is answered with its echo
    } else {
        // Any protocol but the two Modbus forms is handled as DCON; its answer is "!", the address
        // as two hex digits, the checksum over those characters and a carriage return.
        mode = kLinkDcon;
        expected = build_probe_frame(mode, address, wire::kDconWakePayload);
        std::string head = "!" + text::HexText({&address, 1});
        answer = head + probe_checksum(mode, BytesOf(head)) + "\r";
    }
    // In the text forms the address is the two hex digits after the start character.
    int frame_address = -1;
    // A frame that is too short, or whose second and third characters are not hex, keeps -1 and so
    // is never heard.
    if (mode != kLinkModbusRtu && raw.size() >= 3 && text::HexByte(raw[1], raw[2]) >= 0)
        frame_address = text::HexByte(raw[1], raw[2]);
    else if (mode == kLinkModbusRtu && !raw.empty())
        frame_address = static_cast<std::uint8_t>(raw[0]);
    entry.Number("addr", frame_address);
    if (!Hears(frame_address == address, entry))
        return;
    if (StreamsAfter("wake")) {
        entry.Text("verdict", "not answered").Text("fault", "stream");
        return log_.Write(entry);
    }
    // Only the exact expected frame wakes the instrument; an addressed frame with other content is
    // logged and left unanswered.
    if (raw != expected) {
        entry.Text("verdict", "not the wake command");
        return log_.Write(entry);
    }
    if (options_.wake_only) {
        entry.Text("verdict", "answered, staying in its protocol").Text("fault", "wake-only");
        Answer(answer, mode, raw.size(), now, entry, out);
        return log_.Write(entry);
    }
    entry.Text("verdict", "switching to TULM");
    Answer(answer, mode, raw.size(), now, entry, out);
    log_.Write(entry);
    protocol_ = BusProtocol::Tulm;
    JsonLine state("state");
    state.Text("state", "instrument").Text("protocol", "tulm").Text("why", "wake frame");
    log_.Write(state);
}
