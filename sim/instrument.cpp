#include "sim/instrument.h"

#include <algorithm>
#include <cstdio>

#include "protocol/frame_codec.h"
#include "protocol/wire_constants.h"

namespace {

// A frame longer than the longest request cannot be one: its characters are line junk.
constexpr std::size_t kMaxFrameChars = wire::kMaxRequestChars + 8;
constexpr std::size_t kMaxWakeChars = 64;
constexpr std::size_t kMaxRtuBytes = 256;
// A record is at most 65535 bytes: two letters each and the line feed.
constexpr std::size_t kMaxPacketChars = 2 * 65535 + 1;

// Error codes of the instrument's error answer.
constexpr std::uint8_t kErrRomParameter = 0x03;
constexpr std::uint8_t kErrFrameChecksum = 0x27;
constexpr std::uint8_t kErrNoDescriptor = 0x28;
constexpr std::uint8_t kErrDataSize = 0x31;
constexpr std::uint8_t kErrRequestBit = 0x32;
constexpr std::uint8_t kErrInvalidValue = 0x47;

// The loader's refusal of a record or a packet it cannot read.
constexpr char kRefusal = 0x00;

ByteSpan bytes_of(std::string_view text) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string hash_text(std::uint16_t hash) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", hash);
    return text;
}

const char* known_name(std::uint16_t hash) {
    switch (hash) {
    case wire::kHashDev:
        return "dev";
    case wire::kHashVer:
        return "ver";
    case wire::kHashLoad:
        return "LOAD";
    case wire::kHashAply:
        return "APLY";
    case wire::kHashNErr:
        return "n.Err";
    case wire::kHashROut:
        return "r.OUt";
    }
    return "";
}

bool all_letters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'G' && c <= 'V'; });
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The characters that end an answer in each form: they survive a garbled answer.
std::string_view terminator_of(int link_mode) {
    switch (link_mode) {
    case wire::kModeTulm:
        return "\r";
    case wire::kModeModbusAscii:
        return "\r\n";
    case wire::kModeDcon:
        return "\r";
    }
    return "";
}

// Line noise in place of an answer: bytes that form no frame, then the answer's terminator.
std::string garbage(std::size_t count, std::string_view terminator, unsigned seed) {
    std::string out;
    std::uint32_t x = 0x2545F491u ^ (seed * 2654435761u);
    while (out.size() < count) {
        x = x * 1103515245u + 12345u;
        const char c = static_cast<char>((x >> 16) & 0xFF);
        if (c == '\r' || c == '\n' || c == '#' || c == ':' || c == '%' || c == '!' || c == 'U')
            continue;
        out += c;
    }
    return out + std::string(terminator);
}

// The same answer with its checksum spoiled.
std::string spoil_checksum(std::string answer, int link_mode) {
    if (link_mode == wire::kModeTulm && answer.size() >= 3) {
        auto body = decode_buffer(std::string_view(answer).substr(1, answer.size() - 2));
        if (body.empty())
            return answer;
        body.back() ^= 0xFF;
        return "#" + encode_buffer(body) + "\r";
    }
    if (link_mode == wire::kModeModbusRtu && !answer.empty()) {
        answer.back() = static_cast<char>(answer.back() ^ 0xFF);
        return answer;
    }
    // Modbus ASCII and DCON: two hexadecimal digits before the terminator.
    const std::size_t end = answer.size() - terminator_of(link_mode).size();
    if (end >= 2) {
        const int high = hex_digit(answer[end - 2]);
        const int low = hex_digit(answer[end - 1]);
        if (high >= 0 && low >= 0) {
            static constexpr char digits[] = "0123456789ABCDEF";
            const int spoiled = (high * 16 + low) ^ 0xFF;
            answer[end - 2] = digits[spoiled >> 4];
            answer[end - 1] = digits[spoiled & 0x0F];
        }
    }
    return answer;
}

std::string two_hex(std::uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

} // namespace

std::string StatusLine(const SimStatus& status) {
    return "records=" + std::to_string(status.records) + " verified=" + (status.verified ? "yes" : "no") +
           " version=" + status.version + " state=" + (status.in_loader ? "loader" : "instrument");
}

Instrument::Instrument(const SimOptions& options, const PackageInfo& package, EventLog& log,
                       bool pseudo_terminal)
    : options_(options), package_(package), log_(log), pseudo_terminal_(pseudo_terminal),
      protocol_(options.protocol), version_(options.version),
      loader_firmware_id_(options.loader_firmware_id.value_or(package.firmware_id)),
      loader_version_(options.loader_version.value_or(package.loader_version)),
      checker_(package.key, loader_firmware_id_, loader_version_) {
    for (const auto& rule : options.record_faults)
        rules_.push_back(RuleState{rule, true, false, {}});
    JsonLine start("start");
    start.Text("state", options.start_in_loader ? "loader" : "instrument")
        .Text("protocol", BusProtocolName(protocol_))
        .Number("address", options.address)
        .Number("address_length", options.address_length)
        .Settings("link", options.link)
        .Settings("loader_link", package.loader_link)
        .Text("version", version_);
    log_.Write(start);
    if (options.start_in_loader)
        EnterLoader("start");
}

LineSettings Instrument::Listening() const {
    return in_loader_ ? package_.loader_link : options_.link;
}

SimStatus Instrument::Status() const {
    return SimStatus{records_, verified_, version_, in_loader_};
}

std::vector<Reply> Instrument::Receive(std::string_view chars, const LineSettings& seen, double now) {
    std::vector<Reply> out;
    if (chars.empty())
        return out;
    if (!SettingsMatch(Listening(), seen, pseudo_terminal_)) {
        // Characters sent at another rate or framing arrive as noise: whatever was being collected
        // is spoilt with them.
        FlushJunk();
        JsonLine entry("noise");
        entry.Settings("line", seen).Settings("listening", Listening()).Text("raw", chars);
        if (!buffer_.empty())
            entry.Text("lost", buffer_);
        log_.Write(entry);
        buffer_.clear();
        return out;
    }
    seen_ = seen;
    for (const char c : chars) {
        Take(c, now, out);
        // A cut line hears nothing more.
        if (!out.empty() && out.back().kind == Reply::Kind::Cut)
            break;
    }
    return out;
}

void Instrument::Quiet() {
    if (!in_loader_ && protocol_ == BusProtocol::ModbusRtu && !buffer_.empty()) {
        Junk(buffer_);
        buffer_.clear();
    }
    FlushJunk();
}

void Instrument::Take(char c, double now, std::vector<Reply>& out) {
    if (in_loader_)
        return TakeLoader(c, now, out);
    switch (protocol_) {
    case BusProtocol::Tulm:
        return TakeDelimited(c, wire::kFrameStart, wire::kFrameEnd, kMaxFrameChars, &Instrument::HandleFrame, now,
                             out);
    case BusProtocol::ModbusRtu:
        return TakeModbusRtu(c, now, out);
    case BusProtocol::ModbusAscii:
        return TakeDelimited(c, ':', '\n', kMaxWakeChars, &Instrument::HandleWake, now, out);
    case BusProtocol::Dcon:
        return TakeDelimited(c, '%', '\r', kMaxWakeChars, &Instrument::HandleWake, now, out);
    }
}

void Instrument::TakeDelimited(char c, char start, char end, std::size_t max_chars, Handler handle, double now,
                               std::vector<Reply>& out) {
    if (c == start) {
        // A new start character abandons a frame that never ended.
        Junk(buffer_);
        FlushJunk();
        buffer_.assign(1, c);
        frame_start_ = now;
        return;
    }
    if (buffer_.empty())
        return Junk(std::string_view(&c, 1));
    buffer_ += c;
    if (c == end) {
        const std::string frame = std::move(buffer_);
        buffer_.clear();
        return (this->*handle)(frame, now, out);
    }
    if (buffer_.size() > max_chars) {
        Junk(buffer_);
        buffer_.clear();
    }
}

void Instrument::TakeModbusRtu(char c, double now, std::vector<Reply>& out) {
    // Modbus RTU has no start or end character: a frame is whatever ends in a sound CRC. The
    // instrument looks only for its wake frame at the end of what has arrived.
    if (buffer_.empty())
        frame_start_ = now;
    buffer_ += c;
    if (options_.address <= 0xFF) {
        const std::string wake = build_probe_frame(
            wire::kModeModbusRtu, static_cast<std::uint8_t>(options_.address), wire::kModbusWakePayload);
        if (buffer_.ends_with(wake)) {
            Junk(std::string_view(buffer_).substr(0, buffer_.size() - wake.size()));
            FlushJunk();
            buffer_.clear();
            return HandleWake(wake, now, out);
        }
    }
    if (buffer_.size() > kMaxRtuBytes) {
        Junk(std::string_view(buffer_).substr(0, buffer_.size() - kMaxRtuBytes / 2));
        buffer_.erase(0, buffer_.size() - kMaxRtuBytes / 2);
    }
}

void Instrument::TakeLoader(char c, double now, std::vector<Reply>& out) {
    if (c == wire::kPacketEnd) {
        const std::string packet = std::move(buffer_);
        buffer_.clear();
        return HandlePacket(packet, now, out);
    }
    if (c >= 'G' && c <= 'V' && buffer_.size() < kMaxPacketChars) {
        if (buffer_.empty()) {
            FlushJunk();
            frame_start_ = now;
        }
        buffer_ += c;
        return;
    }
    // A packet holds letters only: anything else spoils what has been collected.
    Junk(buffer_);
    buffer_.clear();
    Junk(std::string_view(&c, 1));
}

void Instrument::Junk(std::string_view chars) {
    junk_ += chars;
}

void Instrument::FlushJunk() {
    if (junk_.empty())
        return;
    JsonLine entry("ignored");
    entry.Settings("line", seen_).Text("raw", junk_).Text("reason", "not a frame of the current protocol");
    log_.Write(entry);
    junk_.clear();
}

std::string Instrument::TulmAnswer(std::uint16_t hash, std::span<const std::uint8_t> data) const {
    // An answer has the layout of a request, with the request flag clear.
    return build_request_frame(options_.address, options_.address_length, false, hash, data);
}

std::string Instrument::ErrorAnswer(std::uint8_t code) const {
    const std::uint8_t data[1] = {code};
    return TulmAnswer(wire::kHashNErr, data);
}

std::string Instrument::Identity(std::uint16_t firmware_id) const {
    return {static_cast<char>(firmware_id >> 8), static_cast<char>(firmware_id & 0xFF),
            static_cast<char>(loader_version_ >> 8), static_cast<char>(loader_version_ & 0xFF)};
}

void Instrument::HandleFrame(const std::string& raw, double now, std::vector<Reply>& out) {
    JsonLine entry("frame");
    entry.Settings("line", seen_).Text("raw", raw);
    const std::string_view letters = std::string_view(raw).substr(1, raw.size() - 2);
    const std::vector<std::uint8_t> body = decode_buffer(letters);
    if (body.size() < 4) {
        entry.Text("verdict", "too short to be addressed");
        return log_.Write(entry);
    }
    int address = body[0];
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
        .Text("hash", hash_text(hash))
        .Text("name", known_name(hash));

    // Frames to another instrument pass by; address 255 reaches any instrument.
    if (address != options_.address && address != wire::kBroadcastAddress) {
        entry.Text("verdict", "another address");
        return log_.Write(entry);
    }
    ++frames_seen_;
    if (options_.mute || frames_seen_ <= options_.ignore_first) {
        entry.Text("verdict", "not heard").Text("fault", options_.mute ? "mute" : "ignore-first");
        return log_.Write(entry);
    }
    for (const std::string& name : options_.mute_names) {
        if (hash_name(name) == hash) {
            entry.Text("verdict", "not heard").Text("fault", "mute-name");
            return log_.Write(entry);
        }
    }

    // The checksum covers everything before it, whatever the length field says; a frame whose
    // length field disagrees with a sound checksum gets its own error code.
    const std::size_t n = body.size();
    const bool checksum_ok = all_letters(letters) && letters.size() % 2 == 0 && n >= wire::kBodyOverhead &&
                             hash_buffer(ByteSpan(body.data(), n - 2)) == (body[n - 2] << 8 | body[n - 1]);
    const std::size_t data_end = std::min(body.size(), 4 + length);
    const std::span<const std::uint8_t> data(body.data() + 4, data_end > 4 ? data_end - 4 : 0);
    entry.Hex("data", data).Text("checksum", checksum_ok ? "ok" : "bad");

    std::uint16_t answer_hash = hash;
    std::vector<std::uint8_t> answer_data;
    bool answer = true;
    bool enter_loader = false;
    auto refuse = [&](std::uint8_t code, const char* why) {
        answer_hash = wire::kHashNErr;
        answer_data.assign(1, code);
        entry.Text("verdict", why);
    };
    if (!checksum_ok) {
        refuse(kErrFrameChecksum, "bad checksum");
    } else if (body.size() != wire::kBodyOverhead + length) {
        refuse(kErrDataSize, "length field does not fit the frame");
    } else if (hash == wire::kHashAply) {
        answer = false; // "APLY" is never answered
        entry.Text("verdict", "not answered");
    } else if (options_.error_code &&
               (options_.error_only.empty() || options_.error_only == known_name(hash))) {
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
        Answer(TulmAnswer(answer_hash, answer_data), wire::kModeTulm, raw.size(), now, entry, out);
    }
    log_.Write(entry);
    if (enter_loader)
        EnterLoader("\"LOAD\" command");
}

void Instrument::HandleWake(const std::string& raw, double now, std::vector<Reply>& out) {
    JsonLine entry("wake");
    entry.Settings("line", seen_).Text("raw", raw).Text("protocol", BusProtocolName(protocol_));
    if (options_.address > 0xFF) {
        entry.Text("verdict", "no wake frame reaches an 11-bit address");
        return log_.Write(entry);
    }
    const auto address = static_cast<std::uint8_t>(options_.address);
    int mode = wire::kModeModbusRtu;
    std::string expected;
    std::string answer;
    if (protocol_ == BusProtocol::ModbusRtu || protocol_ == BusProtocol::ModbusAscii) {
        mode = protocol_ == BusProtocol::ModbusRtu ? wire::kModeModbusRtu : wire::kModeModbusAscii;
        expected = build_probe_frame(mode, address, wire::kModbusWakePayload);
        answer = expected; // a write single coil is answered with its echo
    } else {
        mode = wire::kModeDcon;
        expected = build_probe_frame(mode, address, wire::kDconWakePayload);
        std::string head = "!" + two_hex(address);
        answer = head + probe_checksum(mode, bytes_of(head)) + "\r";
    }
    // In the text forms the address is the two hex digits after the start character.
    int frame_address = -1;
    if (mode != wire::kModeModbusRtu && raw.size() >= 3 && hex_digit(raw[1]) >= 0 && hex_digit(raw[2]) >= 0)
        frame_address = hex_digit(raw[1]) * 16 + hex_digit(raw[2]);
    else if (mode == wire::kModeModbusRtu && !raw.empty())
        frame_address = static_cast<std::uint8_t>(raw[0]);
    entry.Number("addr", frame_address);
    if (frame_address != address) {
        entry.Text("verdict", "another address");
        return log_.Write(entry);
    }
    ++frames_seen_;
    if (options_.mute || frames_seen_ <= options_.ignore_first) {
        entry.Text("verdict", "not heard").Text("fault", options_.mute ? "mute" : "ignore-first");
        return log_.Write(entry);
    }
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

void Instrument::Answer(std::string answer, int link_mode, std::size_t request_chars, double now,
                        JsonLine& entry, std::vector<Reply>& out) {
    Reply reply;
    std::string faults;
    auto fault = [&](const char* name) {
        if (!faults.empty())
            faults += ",";
        faults += name;
    };
    ++answers_;
    if (options_.bad_checksum) {
        answer = spoil_checksum(std::move(answer), link_mode);
        fault("bad-checksum");
    }
    if (options_.garbage) {
        const std::string_view end = terminator_of(link_mode);
        answer = garbage(answer.size() - end.size(), end, answers_);
        fault("garbage");
    }
    if (options_.line_error) {
        reply.kind = Reply::Kind::Break;
        answer.clear();
        fault("line-error");
    }
    if (options_.slow_gap_ms > 0) {
        reply.gap_ms = options_.slow_gap_ms;
        fault("slow");
    }
    if (options_.pace) {
        // The request took its characters' time to arrive; the answer takes its own to leave.
        reply.char_us = Listening().CharacterMicroseconds();
        reply.not_before = frame_start_ + static_cast<double>(request_chars) * reply.char_us / 1e6;
    } else {
        reply.not_before = now;
    }
    reply.bytes = answer;
    entry.Text("answer", answer);
    if (!faults.empty())
        entry.Text("fault", faults);
    out.push_back(std::move(reply));
}

void Instrument::LoaderReply(std::string bytes, std::size_t request_chars, double now, bool flash_write,
                             std::vector<Reply>& out) {
    Reply reply;
    reply.bytes = std::move(bytes);
    if (options_.pace) {
        reply.char_us = Listening().CharacterMicroseconds();
        reply.not_before = frame_start_ + static_cast<double>(request_chars) * reply.char_us / 1e6;
    } else {
        reply.not_before = now;
    }
    if (flash_write)
        reply.not_before += options_.flash_ms / 1000.0;
    out.push_back(std::move(reply));
}

Instrument::RuleState* Instrument::StrikingRule(const std::vector<std::uint8_t>& packet, long position) {
    for (auto& state : rules_) {
        // A fault strikes the first upload that reaches its record, resends of that packet
        // included; anything else that arrives afterwards means that upload is over.
        if (state.struck && !options_.faults_every_upload && packet != state.struck_packet) {
            state.struck = false;
            state.armed = false;
        }
    }
    if (position < 0)
        return nullptr;
    for (auto& state : rules_) {
        if (state.armed && state.rule.record == position) {
            state.struck = true;
            state.struck_packet = packet;
            return &state;
        }
    }
    return nullptr;
}

void Instrument::HandlePacket(const std::string& raw, double now, std::vector<Reply>& out) {
    JsonLine entry("packet");
    entry.Settings("line", seen_).Text("raw", raw + "\n");
    const std::vector<std::uint8_t> packet = decode_buffer(raw);
    const std::size_t chars = raw.size() + 1;
    if (raw.empty() || raw.size() % 2 != 0) {
        StrikingRule(packet, -1);
        const std::string reply(1, kRefusal);
        entry.Text("kind", "malformed").Text("verdict", "refused").Text("answer", reply);
        LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }
    if (!package_.loader_query.empty() && packet == package_.loader_query) {
        StrikingRule(packet, -1);
        std::string reply = options_.loader_identity ? Identity(loader_firmware_id_) : std::string(1, 'U');
        switch (options_.query_fault) {
        case QueryFault::None:
            break;
        case QueryFault::Refuse:
            reply.assign(1, static_cast<char>(options_.query_fault_value));
            entry.Text("fault", "query-refuse");
            break;
        case QueryFault::ShortReply:
            reply = Identity(loader_firmware_id_).substr(0, static_cast<std::size_t>(options_.query_fault_value));
            entry.Text("fault", "query-short");
            break;
        case QueryFault::Silent:
            reply.clear();
            entry.Text("fault", "query-silent");
            break;
        }
        entry.Text("kind", "query").Text("answer", reply);
        if (!reply.empty())
            LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }

    // A program that missed the "U" for a record sends it again: the loader, which has taken it,
    // acknowledges it again without taking it twice.
    if (!last_taken_.empty() && packet == last_taken_) {
        entry.Text("kind", "record")
            .Number("record", static_cast<long>(checker_.RecordsTaken()))
            .Number("size", static_cast<long long>(packet.size()))
            .Text("verdict", "taken before, acknowledged again")
            .Text("answer", "U");
        LoaderReply("U", chars, now, false, out);
        return log_.Write(entry);
    }

    // The record the loader expects: 0 for an announcement (which always starts a new upload),
    // else the data record after the last one taken.
    const long position = checker_.Announced() && packet.size() != kAnnounceRecordSize
                              ? static_cast<long>(checker_.RecordsTaken()) + 1
                              : 0;
    entry.Text("kind", "record")
        .Number("record", position)
        .Number("size", static_cast<long long>(packet.size()));
    if (RuleState* rule = StrikingRule(packet, position)) {
        std::string reply;
        switch (rule->rule.fault) {
        case RecordFault::Refuse:
            reply.assign(1, static_cast<char>(rule->rule.value));
            entry.Text("fault", "refuse");
            break;
        case RecordFault::Silent:
            entry.Text("fault", "silent");
            break;
        case RecordFault::ShortReply:
            reply = Identity(loader_firmware_id_).substr(0, static_cast<std::size_t>(rule->rule.value));
            entry.Text("fault", "short-reply");
            break;
        case RecordFault::Identity:
            reply = Identity(loader_firmware_id_);
            entry.Text("fault", "identity");
            break;
        case RecordFault::WrongIdentity:
            reply = Identity(static_cast<std::uint16_t>(loader_firmware_id_ ^ 0xA5A5));
            entry.Text("fault", "wrong-identity");
            break;
        case RecordFault::Cut:
            entry.Text("fault", "cut").Text("verdict", "line cut");
            log_.Write(entry);
            Reply cut;
            cut.kind = Reply::Kind::Cut;
            out.push_back(std::move(cut));
            return;
        }
        entry.Text("verdict", "not taken").Text("answer", reply);
        if (!reply.empty())
            LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }

    const RecordVerdict verdict = checker_.Take(packet);
    entry.Text("verdict", RecordVerdictName(verdict));
    if (verdict == RecordVerdict::ImageCorrupt) {
        JsonLine verify("verify");
        verify.Flag("ok", false).Number("records", static_cast<long long>(records_));
        log_.Write(verify);
    }
    if (verdict != RecordVerdict::Accepted) {
        const std::string reply(1, kRefusal);
        entry.Text("answer", reply);
        LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }
    if (packet.size() == kAnnounceRecordSize) {
        records_ = 1;
        verified_ = false;
        last_taken_.clear();
    } else {
        ++records_;
        last_taken_ = packet;
    }
    entry.Text("answer", "U");
    LoaderReply("U", chars, now, true, out);
    log_.Write(entry);
    if (checker_.ImageVerified())
        Boot();
}

void Instrument::EnterLoader(const char* why) {
    in_loader_ = true;
    buffer_.clear();
    checker_.Reset();
    records_ = 0;
    last_taken_.clear();
    verified_ = false;
    JsonLine state("state");
    state.Text("state", "loader").Text("why", why).Settings("listening", package_.loader_link);
    log_.Write(state);
}

void Instrument::Boot() {
    const ImageIdentity& identity = checker_.Identity();
    JsonLine verify("verify");
    verify.Flag("ok", true)
        .Number("records", static_cast<long long>(records_))
        .Text("version", identity.version_text);
    log_.Write(verify);
    in_loader_ = false;
    buffer_.clear();
    protocol_ = BusProtocol::Tulm;
    // An image that started but still reports the old version (a bad build of the firmware).
    if (!options_.keep_version)
        version_ = identity.version_text;
    verified_ = true;
    ++boots_;
    JsonLine state("state");
    state.Text("state", "instrument")
        .Text("why", "image started")
        .Text("version", version_)
        .Settings("listening", options_.link);
    log_.Write(state);
}
