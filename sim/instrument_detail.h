// What the simulated instrument's parts share: frame limits, its error codes, the loader's
// refusal, and the small text helpers of its answers and faults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/frame_codec.h"
#include "protocol/wire_constants.h"
#include "text/hex.h"

namespace sim_detail {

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

inline ByteSpan BytesOf(std::string_view text) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

inline std::string HashText(std::uint16_t hash) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", hash);
    return text;
}

inline const char* KnownName(std::uint16_t hash) {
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

inline bool AllLetters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'G' && c <= 'V'; });
}

// The characters that end an answer in each form: they survive a garbled answer.
inline std::string_view TerminatorOf(int link_mode) {
    switch (link_mode) {
    case kLinkTulm:
        return "\r";
    case kLinkModbusAscii:
        return "\r\n";
    case kLinkDcon:
        return "\r";
    }
    return "";
}

// Line noise in place of an answer: bytes that form no frame, then the answer's terminator.
inline std::string garbage(std::size_t count, std::string_view terminator, unsigned seed) {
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
inline std::string SpoilChecksum(std::string answer, int link_mode) {
    if (link_mode == kLinkTulm && answer.size() >= 3) {
        auto body = decode_buffer(std::string_view(answer).substr(1, answer.size() - 2));
        if (body.empty())
            return answer;
        body.back() ^= 0xFF;
        return "#" + encode_buffer(body) + "\r";
    }
    if (link_mode == kLinkModbusRtu && !answer.empty()) {
        answer.back() = static_cast<char>(answer.back() ^ 0xFF);
        return answer;
    }
    // Modbus ASCII and DCON: two hexadecimal digits before the terminator.
    const std::size_t end = answer.size() - TerminatorOf(link_mode).size();
    if (end >= 2) {
        const int carried = text::HexByte(answer[end - 2], answer[end - 1]);
        if (carried >= 0) {
            const std::uint8_t spoiled = static_cast<std::uint8_t>(carried ^ 0xFF);
            answer.replace(end - 2, 2, text::HexText({&spoiled, 1}));
        }
    }
    return answer;
}

} // namespace sim_detail
