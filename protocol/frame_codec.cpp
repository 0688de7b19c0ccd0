/*
 * Codes the TULM frames and the wake frames of three foreign protocols; nothing here keeps state
 * between calls. Every byte of a TULM body travels as two letters counted from wire::kFirstLetter.
 * A request body (address, flags-and-length, hash, data) gets its CRC from hash_buffer, and
 * parse_answer_frame runs that same CRC to check an answer. hash_name puts a parameter name
 * through the same bitwise CRC, after name_slots has coded it into four 7-bit slots. The wake
 * frames of Modbus RTU, Modbus ASCII and DCON are built by build_probe_frame and unpacked by
 * parse_probe_answer, and both use probe_checksum's helpers, so a sent frame and a checked answer
 * follow the same rules.
 */
#include "protocol/frame_codec.h"

#include <cstdio>

#include "text/hex.h"

namespace {

// Shared by the frame checksum and the name hash: both go through crc_bit.
constexpr std::uint16_t kTulmPolynomial = 0x8F57;
constexpr std::uint16_t kModbusPolynomial = 0xA001;

// Body offsets of a TULM frame.
constexpr std::size_t kAddressByte = 0;
constexpr std::size_t kFlagsByte = 1;
constexpr std::size_t kHashHigh = 2;
constexpr std::size_t kHashLow = 3;
constexpr std::size_t kDataStart = 4;

// One bit through the CRC register, most significant first.
inline std::uint16_t crc_bit(std::uint16_t reg, unsigned bit) {
    // The bit that leaves the register, XORed with the incoming bit, decides whether the
    // polynomial is applied. The register therefore takes one bit at a time, which lets
    // hash_buffer feed 8 bits per byte and hash_name 7 bits per slot.
    const unsigned top = (reg >> 15) & 1u;
    reg = static_cast<std::uint16_t>(reg << 1);
    if ((top ^ bit) != 0)
        reg ^= kTulmPolynomial;
    return reg;
}

// The two's complement of the 8-bit sum, so the bytes plus the LRC add up to 0 mod 256. For
// example, 0x01 and 0x03 sum to 4 and give 0xFC.
std::uint8_t lrc(ByteSpan bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return static_cast<std::uint8_t>(-sum);
}

// A plain 8-bit sum that wraps: 0xFF and 0x02 give 0x01.
std::uint8_t char_sum(ByteSpan bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

// A view, not a copy: the span is valid only while the text it views lives.
ByteSpan as_bytes(std::string_view text) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Code of one name character in a slot, or -1 for a character the name coding skips.
int name_char_code(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c == '-')
        return 36;
    if (c == '_')
        return 37;
    if (c == ' ')
        return 39;
    return -1;
}

} // namespace

std::string encode_buffer(ByteSpan bytes) {
    std::string letters;
    letters.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first. With the letters 'G'..'V', 0x3A becomes "JQ".
        letters += static_cast<char>(wire::kFirstLetter + (b >> 4));
        letters += static_cast<char>(wire::kFirstLetter + (b & 0x0F));
    }
    return letters;
}

std::vector<std::uint8_t> decode_buffer(std::string_view letters) {
    // Integer division drops an odd last letter.
    std::vector<std::uint8_t> bytes(letters.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto high = static_cast<std::uint8_t>(letters[2 * i] - wire::kFirstLetter);
        const auto low = static_cast<std::uint8_t>(letters[2 * i + 1] - wire::kFirstLetter);
        bytes[i] = static_cast<std::uint8_t>((high << 4) + (low & 0x0F));
    }
    return bytes;
}

std::uint16_t hash_buffer(ByteSpan bytes) {
    // Initial value 0, and each byte goes in from its most significant bit.
    std::uint16_t reg = 0;
    for (std::uint8_t b : bytes)
        for (int i = 7; i >= 0; --i)
            reg = crc_bit(reg, (b >> i) & 1u);
    return reg;
}

std::array<std::uint8_t, 4> name_slots(std::string_view name) {
    // Space is code 39, doubled to leave the point bit free. Unfilled slots stay spaces, so "AB"
    // hashes exactly like "AB  ".
    constexpr std::uint8_t kSpaceSlot = 39 * 2;
    // A fifth coded character is stored but never hashed: the walk ends when it is stored.
    std::array<std::uint8_t, 5> slots{kSpaceSlot, kSpaceSlot, kSpaceSlot, kSpaceSlot, kSpaceSlot};
    std::size_t k = 0;
    // Names are UTF-8: the first eight characters are walked, and every byte of a character
    // outside ASCII is skipped like any other character without a code.
    std::size_t position = 0;
    // The fifth slot keeps the walk going past the fourth coded character, so that a point right
    // after that character can still flag it.
    for (std::size_t i = 0; i < name.size() && k < slots.size(); ++i) {
        char c = name[i];
        // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) count as characters, and the
        // walk stops when the ninth one begins. For "//////ABCD", A and B are the seventh and
        // eighth characters, C ends the walk, and the slots are A, B, space, space.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && position++ == 8)
            break;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c == '.') {
            // A point flags the character before it; a leading point (or one before any coded
            // character) has nothing to flag and is skipped.
            if (i > 0 && k > 0)
                slots[k - 1] = static_cast<std::uint8_t>(slots[k - 1] + 1);
            continue;
        }
        const int code = name_char_code(c);
        if (code < 0)
            continue;
        slots[k++] = static_cast<std::uint8_t>(code * 2);
    }
    // The fifth slot is left out here.
    return {slots[0], slots[1], slots[2], slots[3]};
}

std::uint16_t hash_name(std::string_view name) {
    // An empty name gives 0 without hashing. A name made only of uncoded characters is different:
    // it is hashed as four space slots.
    if (name.empty())
        return 0;
    std::uint16_t reg = 0;
    // Each slot holds at most 39 * 2 + 1 = 79, so 7 bits carry it. Bit 6 goes in first, and 4 × 7
    // = 28 bits are hashed.
    for (std::uint8_t slot : name_slots(name))
        for (int i = 6; i >= 0; --i)
            reg = crc_bit(reg, (slot >> i) & 1u);
    return reg;
}

int device_address(int base_address, int address_offset) {
    // The broadcast offset ignores the base address.
    if (address_offset == wire::kBroadcastOffset)
        return wire::kBroadcastAddress;
    return base_address + address_offset;
}

int max_address(int address_length) {
    return address_length == 11 ? 2047 : 255;
}

bool address_fits(long long address, int address_length) {
    return address >= 0 && address <= max_address(address_length);
}

std::string build_request_frame(int address, int address_length, bool request, std::uint16_t hash,
                                ByteSpan data) {
    // An empty string means no frame, so the caller must check for it before sending.
    if (!address_fits(address, address_length))
        return {};
    if (data.size() > wire::kMaxFrameData)
        data = data.first(wire::kMaxFrameData);
    std::uint8_t address_byte;
    std::uint8_t address_low = 0;
    if (address_length == 11) {
        // Eleven-bit addresses split: the high 8 bits fill the address byte and the low 3 go into
        // the flags byte. For example, 1001 gives 0x7D with low bits 1.
        address_byte = static_cast<std::uint8_t>((address >> 3) & 0xFF);
        address_low = static_cast<std::uint8_t>(address & 0x07);
    } else {
        address_byte = static_cast<std::uint8_t>(address & 0xFF);
    }
    std::vector<std::uint8_t> body;
    body.reserve(wire::kBodyOverhead + data.size());
    body.push_back(address_byte);
    // The length field is masked, which is safe because the data was already cut to the maximum
    // above.
    body.push_back(static_cast<std::uint8_t>((address_low << wire::kAddressLowShift) |
                                             (request ? wire::kRequestFlagBit : 0) |
                                             (data.size() & wire::kLengthMask)));
    body.push_back(static_cast<std::uint8_t>(hash >> 8));
    body.push_back(static_cast<std::uint8_t>(hash & 0xFF));
    body.insert(body.end(), data.begin(), data.end());
    // The CRC covers every body byte before it, address and hash included, and is appended high
    // byte first.
    const std::uint16_t crc = hash_buffer(body);
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));

    std::string frame(1, wire::kFrameStart);
    frame += encode_buffer(body);
    frame += wire::kFrameEnd;
    return frame;
}

FrameAnswer parse_answer_frame(std::string_view received) {
    FrameAnswer answer;
    // The first character is the start character, the last normally the carriage return: the
    // letters are the n - 2 characters between them. A count of 1 or 2 leaves nothing to decode.
    if (received.size() < 3)
        return answer;
    // The first and the last character are dropped whatever they are; the last one is not checked
    // for a carriage return.
    const std::vector<std::uint8_t> body = decode_buffer(received.substr(1, received.size() - 2));
    const std::size_t k = body.size();
    // Positions past the decoded body read as 0, so a short answer never reads out of range.
    auto byte_at = [&](std::size_t i) -> std::uint8_t { return i < k ? body[i] : 0; };

    answer.address = byte_at(kAddressByte);
    answer.flags_length = byte_at(kFlagsByte);
    answer.length = answer.flags_length & wire::kLengthMask;
    answer.hash = static_cast<std::uint16_t>(byte_at(kHashHigh) << 8 | byte_at(kHashLow));
    for (std::size_t i = 0; i < answer.length; ++i)
        answer.data[i] = byte_at(kDataStart + i);
    const std::size_t crc_at = kDataStart + answer.length;
    answer.carried_checksum = static_cast<std::uint16_t>(byte_at(crc_at) << 8 | byte_at(crc_at + 1));
    // The computed value covers the body minus its last two bytes, while the carried value is read
    // right after the announced data. The check below also requires the body to reach that far.
    answer.computed_checksum = k >= 2 ? hash_buffer(ByteSpan(body.data(), k - 2)) : 0;
    // An answer shorter than its length field announces cannot carry its checksum.
    answer.checksum_ok = k >= crc_at + 2 && answer.carried_checksum == answer.computed_checksum;
    return answer;
}

std::string build_raw_packet(ByteSpan bytes) {
    std::string packet = encode_buffer(bytes);
    packet += wire::kPacketEnd;
    return packet;
}

std::uint16_t modbus_crc16(ByteSpan bytes) {
    // Bits leave from the low end, which is why the polynomial is the reflected one.
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t b : bytes) {
        reg ^= b;
        for (int i = 0; i < 8; ++i) {
            const bool low = (reg & 1u) != 0;
            reg = static_cast<std::uint16_t>(reg >> 1);
            if (low)
                reg ^= kModbusPolynomial;
        }
    }
    return reg;
}

std::string probe_checksum(int link_mode, ByteSpan bytes) {
    std::string out;
    switch (link_mode) {
    case kLinkModbusRtu: {
        const std::uint16_t crc = modbus_crc16(bytes);
        // Modbus RTU sends the CRC low byte first.
        out += static_cast<char>(crc & 0xFF);
        out += static_cast<char>(crc >> 8);
        break;
    }
    case kLinkModbusAscii:
        text::AppendHex(out, lrc(bytes));
        break;
    case kLinkDcon:
        text::AppendHex(out, char_sum(bytes));
        break;
    default:
        break;
    }
    return out;
}

std::string build_probe_frame(int link_mode, std::uint8_t address, ByteSpan payload) {
    std::string frame;
    switch (link_mode) {
    case kLinkModbusRtu: {
        // The address and the payload go out as raw bytes, and the CRC covers both.
        frame += static_cast<char>(address);
        frame.append(reinterpret_cast<const char*>(payload.data()), payload.size());
        frame += probe_checksum(link_mode, as_bytes(frame));
        break;
    }
    case kLinkModbusAscii: {
        // The LRC is computed over the binary bytes, not over their hex digits.
        std::vector<std::uint8_t> bytes{address};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        frame += ':';
        for (std::uint8_t b : bytes)
            text::AppendHex(frame, b);
        frame += probe_checksum(link_mode, bytes);
        frame += "\r\n";
        break;
    }
    case kLinkDcon: {
        frame += '%';
        text::AppendHex(frame, address);
        frame.append(reinterpret_cast<const char*>(payload.data()), payload.size());
        // The sum covers the characters as sent, '%' and the hex address included.
        frame += probe_checksum(link_mode, as_bytes(frame));
        frame += '\r';
        break;
    }
    default:
        break;
    }
    return frame;
}

ProbeAnswer parse_probe_answer(int link_mode, std::string_view received) {
    ProbeAnswer answer;
    const ByteSpan raw = as_bytes(received);
    switch (link_mode) {
    case kLinkModbusRtu: {
        // At least the address and the two CRC bytes.
        if (raw.size() < 3)
            return answer;
        const ByteSpan content = raw.first(raw.size() - 2);
        const std::uint16_t carried =
            static_cast<std::uint16_t>(raw[raw.size() - 2] | raw[raw.size() - 1] << 8);
        if (modbus_crc16(content) != carried)
            return answer;
        answer.bytes.assign(content.begin(), content.end());
        answer.result = kProbeOk;
        return answer;
    }
    case kLinkModbusAscii: {
        // ':', at least the address as two digits, the LRC as two digits, then '\r'.
        const std::size_t r = received.find('\r');
        // Everything between ':' and the two LRC digits is hex pairs, giving (r - 3) / 2 bytes.
        // For example, ":0103FC\r" has r = 7, which yields bytes 01 and 03 and the LRC FC. The ':'
        // itself is not checked.
        if (r == std::string_view::npos || r < 5)
            return answer;
        const std::size_t count = (r - 3) / 2;
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < count; ++i) {
            const int b = text::HexByte(received[1 + 2 * i], received[2 + 2 * i]);
            if (b < 0)
                return answer;
            bytes.push_back(static_cast<std::uint8_t>(b));
        }
        const int carried = text::HexByte(received[r - 2], received[r - 1]);
        if (carried < 0 || carried != lrc(bytes))
            return answer;
        answer.bytes = std::move(bytes);
        answer.result = kProbeOk;
        return answer;
    }
    case kLinkDcon: {
        // '!', the address as two digits, the checksum as two digits and the carriage return.
        const std::size_t n = received.size();
        if (n < 6)
            return answer;
        const int carried = text::HexByte(received[n - 3], received[n - 2]);
        // The checksum is tested before the lead character, so a sound answer that does not start
        // with '!' reports kProbeNoBang rather than a checksum error. The character after the
        // checksum is not examined.
        if (carried < 0 || carried != char_sum(raw.first(n - 3)))
            return answer;
        if (received[0] != '!') {
            answer.result = kProbeNoBang;
            return answer;
        }
        const int address = text::HexByte(received[1], received[2]);
        if (address < 0)
            return answer;
        // The address digits take the place of one byte: address, then characters 3 to n - 4.
        answer.bytes.assign(raw.begin() + 2, raw.begin() + (n - 3));
        answer.bytes[0] = static_cast<std::uint8_t>(address);
        answer.result = kProbeOk;
        return answer;
    }
    default:
        return answer;
    }
}
