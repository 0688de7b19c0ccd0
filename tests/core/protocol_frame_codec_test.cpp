#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/frame_codec.h"
#include "tests/support/address_cases.h"

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(FrameCodec, LetterEncodingRoundTrips) {
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x5A, 0x10};
    EXPECT_EQ(encode_buffer(bytes), "GGVVLQHG");
    EXPECT_EQ(decode_buffer("GGVVLQHG"), bytes);
    EXPECT_EQ(encode_buffer({}), "");
    // An odd last letter is left out; nothing is read past the letters.
    EXPECT_EQ(decode_buffer("GGV"), std::vector<std::uint8_t>{0x00});
}

TEST(FrameCodec, ChecksumOfWorkedValues) {
    EXPECT_EQ(hash_buffer(bytes_of("abc")), 0x4F8D);
    EXPECT_EQ(hash_buffer(bytes_of("123456789")), 0xB581);
    EXPECT_EQ(hash_buffer({}), 0);
}

TEST(FrameCodec, NameHashesAndSlots) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> slots;
        std::uint16_t hash;
    };
    const Case cases[] = {
        {"n.Err", {47, 28, 54, 54}, 0x0233}, {"APLY", {20, 50, 42, 68}, 0x8403},
        {"dev", {26, 28, 62, 78}, 0xD681},   {"ver", {62, 28, 54, 78}, 0x2D5B},
        {"LOAD", {42, 48, 20, 26}, 0xD142},  {"r.OUt", {55, 48, 60, 58}, 0x9946},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_slots(c.name), c.slots);
        EXPECT_EQ(hash_name(c.name), c.hash);
    }
}

TEST(FrameCodec, NameHashEquivalences) {
    struct Case {
        const char* name;
        const char* same_as;
    };
    const Case cases[] = {
        {"N.ERR", "n.Err"},     // case is ignored
        {"ABCDE", "ABCD"},      // a fifth coded character has no effect
        {"ABCDEFGHIJ", "ABCD"}, // nor has anything after it
        {".dev", "dev"},        // a leading point is skipped
        {"de/v", "dev"},        // characters outside the table are skipped
        {"///", "    "},        // nothing coded pads with spaces, like four spaces
        {"dev\xD0\x90", "dev"}, // bytes of a non-ASCII letter are skipped too
        {"A1234567Z", "A123"},  // only the first 8 characters are looked at
        {"ЖЖЖЖЖЖЖA", "A"},      // characters, not bytes: the eighth is still walked
        {"ЖЖЖЖЖЖЖЖA", "    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hash_name(c.name), hash_name(c.same_as));
    }
    EXPECT_EQ(name_slots("///"), (std::array<std::uint8_t, 4>{78, 78, 78, 78}));
    EXPECT_EQ(hash_name(""), 0);
    EXPECT_NE(hash_name("    "), 0);
    EXPECT_NE(hash_name("ABCD"), hash_name("ABCE"));
    EXPECT_NE(hash_name("A.BC"), hash_name("ABC"));
    // Only the first eight characters are walked: a point in the ninth flags nothing.
    EXPECT_EQ(name_slots("A       ."), name_slots("A"));
}

TEST(FrameCodec, RequestFrames) {
    struct Case {
        int address;
        int address_length;
        bool request;
        std::uint16_t hash;
        std::vector<std::uint8_t> data;
        const char* frame;
    };
    const Case cases[] = {
        {16, 8, true, 0xD681, {}, "#HGHGTMOHPGMO\r"},
        {16, 11, true, 0xD681, {}, "#GIHGTMOHLKTQ\r"},
        {16, 7, true, 0xD681, {}, "#HGHGTMOHPGMO\r"}, // any length but 11 is 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(build_request_frame(c.address, c.address_length, c.request, c.hash, c.data), c.frame);
    }
    // The body of the worked "dev" read: 10 10 D6 81 90 68.
    EXPECT_EQ(decode_buffer("HGHGTMOHPGMO"), (std::vector<std::uint8_t>{0x10, 0x10, 0xD6, 0x81, 0x90, 0x68}));
}

TEST(FrameCodec, RequestFrameFieldsAndLength) {
    // A write of two bytes to address 0x5A3 in 11-bit addressing.
    const std::vector<std::uint8_t> data{0x01, 0x2C};
    const std::string frame = build_request_frame(0x5A3, 11, false, 0xD142, data);
    ASSERT_EQ(frame.size(), 2u * data.size() + 14);
    EXPECT_EQ(frame.front(), '#');
    EXPECT_EQ(frame.back(), '\r');
    const auto body = decode_buffer(std::string_view(frame).substr(1, frame.size() - 2));
    EXPECT_EQ(body[0], 0x5A3 >> 3);
    EXPECT_EQ(body[1], (0x3 << 5) | 0x02); // address bits 2..0, no request flag, L = 2
    EXPECT_EQ(body[2], 0xD1);
    EXPECT_EQ(body[3], 0x42);
    EXPECT_EQ(body[4], 0x01);
    EXPECT_EQ(body[5], 0x2C);
    EXPECT_EQ(body[6] << 8 | body[7], hash_buffer(std::span(body).first(6)));

    // Fifteen data bytes make the longest frame; more are not sent.
    const std::vector<std::uint8_t> many(20, 0xAB);
    EXPECT_EQ(build_request_frame(1, 8, false, 0x1234, many).size(), 44u);
    EXPECT_EQ(build_request_frame(1, 8, false, 0x1234, many),
              build_request_frame(1, 8, false, 0x1234, std::span(many).first(15)));
}

// An address the address length cannot carry gives no frame, never one to the address's low bits.
TEST(FrameCodec, AddressesBeyondTheAddressLengthGiveNoFrame) {
    for (const address_cases::Case& c : address_cases::kCases) {
        SCOPED_TRACE(std::to_string(c.address_length) + "/" + std::to_string(c.base) + "+" +
                     std::to_string(c.offset));
        const int address = device_address(c.base, c.offset);
        EXPECT_EQ(address_fits(address, c.address_length), c.fits);
        const std::string frame = build_request_frame(address, c.address_length, true, 0xD681, {});
        if (c.fits) {
            const FrameAnswer decoded = parse_answer_frame(frame);
            ASSERT_TRUE(decoded.checksum_ok);
            const int carried =
                c.address_length == 11 ? decoded.address << 3 | decoded.flags_length >> 5 : decoded.address;
            EXPECT_EQ(carried, address);
        } else {
            EXPECT_EQ(frame, "");
        }
    }
    EXPECT_EQ(build_request_frame(-1, 8, true, 0xD681, {}), "");
}

TEST(FrameCodec, BroadcastOffsetAddresses255) {
    EXPECT_EQ(device_address(16, -1), 255);
    EXPECT_EQ(device_address(16, 0), 16);
    EXPECT_EQ(device_address(16, 3), 19);
    const std::string frame = build_request_frame(device_address(16, -1), 8, true, 0xD681, {});
    EXPECT_EQ(frame.substr(0, 3), "#VV");
}

TEST(FrameCodec, ParsesWorkedAnswers) {
    const FrameAnswer error = parse_answer_frame("#HGGHGIJJJJTRLK\r");
    EXPECT_TRUE(error.checksum_ok);
    EXPECT_EQ(error.address, 16);
    EXPECT_EQ(error.flags_length, 0x01);
    EXPECT_EQ(error.length, 1);
    EXPECT_EQ(error.hash, wire::kHashNErr);
    EXPECT_EQ(error.data[0], 0x33);
    EXPECT_EQ(error.carried_checksum, 0xDB54);
    EXPECT_EQ(error.computed_checksum, 0xDB54);

    const FrameAnswer dev = parse_answer_frame("#HGGJTMOHKJKIKHGGVT\r");
    EXPECT_TRUE(dev.checksum_ok);
    EXPECT_EQ(dev.hash, wire::kHashDev);
    EXPECT_EQ(std::vector<std::uint8_t>(dev.payload().begin(), dev.payload().end()),
              (std::vector<std::uint8_t>{0x43, 0x42, 0x41}));
}

TEST(FrameCodec, RejectsDamagedAndShortAnswers) {
    const char* rejected[] = {
        "#HGGJTMOHKJKIKHGGVU\r", // checksum low letter changed, hash still "dev"
        "#HGGJTMOHKJKIKHGGVT",   // no carriage return: the last letter is taken for it
        "#HGGJTMOHKJKIKHGZVT\r", // a character outside G..V
        "#HGGJTMOHKJKI\r",       // cut short: the announced three data bytes are not all there
        "#HGHG\r",
        "#\r",
        "#",
        "",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_answer_frame(text).checksum_ok);
    }
    // A bad checksum is rejected even though the hash is that of the request.
    EXPECT_EQ(parse_answer_frame(rejected[0]).hash, wire::kHashDev);
    // The empty frame for "dev" carries only its header and checksum, and is accepted.
    EXPECT_TRUE(parse_answer_frame(build_request_frame(16, 8, false, 0xD681, {})).checksum_ok);
}

TEST(FrameCodec, RawPacket) {
    const std::vector<std::uint8_t> bytes{0x00, 0xFF, 0x5A, 0x10};
    EXPECT_EQ(build_raw_packet(bytes), "GGVVLQHG\n");
    EXPECT_EQ(build_raw_packet({}), "\n");
}

TEST(FrameCodec, WakeFrames) {
    const std::vector<std::uint8_t> coil_on{0x05, 0x00, 0x00, 0xFF, 0x00};
    EXPECT_EQ(modbus_crc16(bytes_of("123456789")), 0x4B37);
    EXPECT_EQ(build_probe_frame(2, 0x01, coil_on), std::string("\x01\x05\x00\x00\xFF\x00\x8C\x3A", 8));
    EXPECT_EQ(build_probe_frame(3, 0x01, coil_on), ":01050000FF00FB\r\n");
    EXPECT_EQ(build_probe_frame(4, 0x10, bytes_of("ABCD")), "%10ABCD90\r");
    EXPECT_EQ(build_probe_frame(0, 0x10, coil_on), "");

    EXPECT_EQ(probe_checksum(2, bytes_of("123456789")), "\x37\x4B");
    EXPECT_EQ(probe_checksum(3, std::vector<std::uint8_t>{0x01, 0x05, 0x00, 0x00, 0xFF, 0x00}), "FB");
    EXPECT_EQ(probe_checksum(4, bytes_of("%10ABCD")), "90");
}

TEST(FrameCodec, WakeAnswers) {
    const std::vector<std::uint8_t> coil_on{0x05, 0x00, 0x00, 0xFF, 0x00};
    std::vector<std::uint8_t> echo{0x10};
    echo.insert(echo.end(), coil_on.begin(), coil_on.end());

    struct Case {
        int mode;
        std::string received;
        int result;
        std::vector<std::uint8_t> bytes;
    };
    const std::string rtu = build_probe_frame(2, 0x10, coil_on);
    std::string rtu_bad = rtu;
    rtu_bad.back() ^= 0x01;
    const std::string ascii = build_probe_frame(3, 0x10, coil_on);
    const Case cases[] = {
        {2, rtu, 0, echo},
        {2, rtu_bad, 4, {}},
        {2, rtu.substr(0, 2), 4, {}},
        {2, "", 4, {}},
        {3, ascii, 0, echo},
        {3, ":10050FA0FF003E\r\n", 4, {}}, // LRC off by one
        {3, ":1005G0\r\n", 4, {}},         // not hexadecimal
        {3, ":1005000FF00", 4, {}},        // no carriage return
        {3, ":1\r\n", 4, {}},
        {4, "!10OK" + probe_checksum(4, bytes_of("!10OK")) + "\r", 0, {0x10, 'O', 'K'}},
        {4, "!10" + probe_checksum(4, bytes_of("!10")) + "\r", 0, {0x10}},
        {4, "?10OK" + probe_checksum(4, bytes_of("?10OK")) + "\r", 5, {}},
        {4, "!10OK00\r", 4, {}},
        {4, "!1\r", 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " case " << (&c - cases));
        const ProbeAnswer answer = parse_probe_answer(c.mode, c.received);
        EXPECT_EQ(answer.result, c.result);
        if (c.result == 0) {
            EXPECT_EQ(answer.bytes, c.bytes);
        }
    }
}

} // namespace
