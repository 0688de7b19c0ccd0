// The TULM frame codec: letter encoding, the 0x8F57 checksum, name hashes, request and answer
// frames, loader packets and the wake frames of the foreign protocols. Pure functions, no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/probe_codes.h"
#include "protocol/wire_constants.h"

using ByteSpan = std::span<const std::uint8_t>;

// The 2n letters 'G'..'V' of n bytes, high nibble first.
std::string encode_buffer(ByteSpan bytes);

// The m / 2 bytes coded by m letters. Characters are not checked: a letter outside 'G'..'V' gives a
// wrong nibble, which the frame checksum then catches. An odd last letter is ignored.
std::vector<std::uint8_t> decode_buffer(std::string_view letters);

// CRC-16, polynomial 0x8F57, initial value 0, most significant bit first, no final XOR.
std::uint16_t hash_buffer(ByteSpan bytes);

// The parameter hash: the same CRC over the 28 bits of the name's first four coded characters.
std::uint16_t hash_name(std::string_view name);

// The four character slots of a name as hash_name codes them (code * 2 + point flag, 78 = space).
std::array<std::uint8_t, 4> name_slots(std::string_view name);

// The instrument address of a parameter: base + offset, or 255 for the offset -1.
int device_address(int base_address, int address_offset);

// The highest address an address length carries: 255 for 8 bits, 2047 for 11 (any length other
// than 11 is taken as 8).
int max_address(int address_length);
// Whether the address can be carried by the address length: 0 to max_address.
bool address_fits(long long address, int address_length);
// What an exchange reports for an address its address length cannot carry.
inline constexpr const char* kTextAddressRange = "Адрес прибора не помещается в длину адреса";

// '#', the letters of the body (address, flags-and-length, hash, data, checksum) and '\r'. An
// address length other than 11 is treated as 8. At most 15 data bytes are sent; more are dropped.
// An address the address length cannot carry gives no frame (an empty text): cut to its low bits
// it would reach another instrument.
std::string build_request_frame(int address, int address_length, bool request, std::uint16_t hash,
                                ByteSpan data);

struct FrameAnswer {
    std::uint8_t address = 0;      // body byte 0 as received
    std::uint8_t flags_length = 0; // body byte 1 as received
    std::uint8_t length = 0;       // data length L, the low four bits of byte 1
    std::uint16_t hash = 0;
    std::array<std::uint8_t, wire::kMaxFrameData> data{};
    std::uint16_t carried_checksum = 0;
    std::uint16_t computed_checksum = 0;
    bool checksum_ok = false; // the frame is accepted

    ByteSpan payload() const { return ByteSpan(data.data(), length); }
};

// Decodes the characters of an answer: the first is the start character (not examined), the last
// normally the carriage return. Only received characters are read: when fewer bytes arrived than
// the length field announces, the missing bytes read as 0 and the answer is rejected.
FrameAnswer parse_answer_frame(std::string_view received);

// A loader packet: the letters of the bytes and a line feed.
std::string build_raw_packet(ByteSpan bytes);

// Modbus CRC-16: initial 0xFFFF, reflected polynomial 0xA001, no final XOR.
std::uint16_t modbus_crc16(ByteSpan bytes);

// The checksum of a wake frame as it is sent: mode 2 the CRC's two bytes low byte first, mode 3
// the LRC and mode 4 the 8-bit character sum as two upper-case hex digits. Empty for other modes.
std::string probe_checksum(int link_mode, ByteSpan bytes);

// The wake frame of link mode 2, 3 or 4 for one address byte and its payload; empty otherwise.
std::string build_probe_frame(int link_mode, std::uint8_t address, ByteSpan payload);

struct ProbeAnswer {
    int result = kProbeBadChecksum;
    std::vector<std::uint8_t> bytes; // the answering address, then the answer's content
};

// Unpacks a wake answer: kProbeOk, kProbeBadChecksum or kProbeNoBang.
ProbeAnswer parse_probe_answer(int link_mode, std::string_view received);
