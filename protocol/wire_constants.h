// Wire constants of the QX470 bus: frame limits, well-known parameter hashes and the instrument's
// own command values that the exchange engine and the simulated instrument share. The link modes
// (the form of an exchange) are those of serial/link_mode.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "serial/link_mode.h"

namespace wire {

// Every byte of a TULM body or loader packet goes out as two letters 'G' + nibble.
inline constexpr char kFirstLetter = 'G';
inline constexpr char kFrameStart = '#';
inline constexpr char kFrameEnd = '\r';
inline constexpr char kPacketEnd = '\n';

// A body is address, flags-and-length, hash high, hash low, L data bytes, checksum high and low.
inline constexpr std::size_t kMaxFrameData = 15;
inline constexpr std::size_t kBodyOverhead = 6;
inline constexpr std::size_t kMaxRequestChars = 2 * (kBodyOverhead + kMaxFrameData) + 2; // 44
// At most this many characters of a TULM or wake answer are collected (11 data bytes for TULM).
inline constexpr std::size_t kMaxAnswerChars = 37;
// A loader reply is "U", another single byte, or the four identity bytes.
inline constexpr std::size_t kMaxLoaderReply = 4;

// Byte 1 of a body: three low address bits (11-bit addressing), request flag, data length.
inline constexpr std::uint8_t kRequestFlagBit = 0x10;
inline constexpr std::uint8_t kLengthMask = 0x0F;
inline constexpr int kAddressLowShift = 5;
// An address offset of -1 selects address 255 whatever the base address is.
inline constexpr int kBroadcastOffset = -1;
inline constexpr int kBroadcastAddress = 255;

// Hashes of the names the program and the instrument rely on.
inline constexpr std::uint16_t kHashNErr = 0x0233; // "n.Err": error answer, code in data byte 0
inline constexpr std::uint16_t kHashAply = 0x8403; // "APLY": never answered
inline constexpr std::uint16_t kHashDev = 0xD681;  // "dev": firmware identifier
inline constexpr std::uint16_t kHashVer = 0x2D5B;  // "ver": firmware version
inline constexpr std::uint16_t kHashLoad = 0xD142; // "LOAD": enter the boot loader
inline constexpr std::uint16_t kHashROut = 0x9946; // "r.OUt": output value

// Error code 0x33: editing forbidden by the access attributes (exchange result 51).
inline constexpr std::uint8_t kErrorEditForbidden = 0x33;

// The loader's single-character "record taken" reply.
inline constexpr char kLoaderAccepted = 'U';

// Modbus wake: write single coil (function 5) of the instrument's protocol-switch coil, value on.
// The QX470 firmware maps its "back to TULM" command to this coil in both Modbus forms.
inline constexpr std::uint8_t kModbusWriteSingleCoil = 0x05;
inline constexpr std::uint16_t kProtocolSwitchCoil = 0x0FA0;
inline constexpr std::uint16_t kCoilOn = 0xFF00;
inline constexpr std::array<std::uint8_t, 5> kModbusWakePayload = {
    kModbusWriteSingleCoil,
    static_cast<std::uint8_t>(kProtocolSwitchCoil >> 8),
    static_cast<std::uint8_t>(kProtocolSwitchCoil & 0xFF),
    static_cast<std::uint8_t>(kCoilOn >> 8),
    static_cast<std::uint8_t>(kCoilOn & 0xFF),
};

// DCON-style wake: the firmware's own four-character command word, sent as "%AA" + word + sum.
inline constexpr std::array<std::uint8_t, 4> kDconWakePayload = {'T', 'U', 'L', 'M'};

// "r.co": the data bytes the firmware expects for the first and the second item of its list.
inline constexpr std::array<std::uint8_t, 2> kRcoFirstItem = {0xA5, 0x01};
inline constexpr std::array<std::uint8_t, 2> kRcoSecondItem = {0xA5, 0x02};

} // namespace wire
