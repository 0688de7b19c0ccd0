// The simulated instrument's TULM interface, driven through a raw pseudo-terminal with hand-built
// frames.
#include <gtest/gtest.h>

#include "protocol/wire_constants.h"
#include "tests/support/sim_runner.h"

using namespace simtest;

namespace {

// A frame of the given body bytes with a sound checksum, whatever its length field says.
std::string sealed(std::vector<std::uint8_t> body) {
    // The checksum is appended high byte first, and the body is then encoded between '#' and '\r'.
    // The length field inside the body stays as given, so a length mismatch still arrives under a
    // sound checksum.
    const std::uint16_t crc = hash_buffer(body);
    body.push_back(static_cast<std::uint8_t>(crc >> 8));
    body.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return "#" + encode_buffer(body) + "\r";
}

} // namespace

// The hand-built frame is answered at the default 9600 link from address 16, without the request
// bit, and carries the device name. The same bytes at 19200 are logged once as noise, and the
// instrument still works after the return to 9600.
TEST(SimInstrument, AnswersTheWorkedDevReadAtItsLinkOnly) {
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path(), 9600);
    ASSERT_TRUE(client.ok());

    const std::string answer = client.Exchange("#HGHGTMOHPGMO\r");
    const FrameAnswer frame = parse_answer_frame(answer);
    ASSERT_TRUE(frame.checksum_ok) << answer;
    EXPECT_EQ(answer.front(), '#');
    EXPECT_EQ(frame.hash, 0xD681);
    EXPECT_EQ(frame.address, 16);
    EXPECT_EQ(frame.flags_length & wire::kRequestFlagBit, 0) << "an answer is not a request";
    EXPECT_EQ(reversed(answer_data(frame)), "QX470");

    // The same frame at another rate is line noise to the instrument.
    client.Set(19200);
    EXPECT_EQ(client.Exchange("#HGHGTMOHPGMO\r", 200), "");
    EXPECT_EQ(sim.Log({"\"event\":\"noise\"", "\"baud\":19200"}).size(), 1u);

    // And the instrument still answers once the program is back at 9600.
    client.Set(9600);
    const FrameAnswer ver = parse_answer_frame(client.Exchange(read_request("ver")));
    ASSERT_TRUE(ver.checksum_ok);
    EXPECT_EQ(ver.hash, 0x2D5B);
    EXPECT_EQ(reversed(answer_data(ver)), "1.15");
}

// One client switches framing between cases against the same simulator. Only 9600 with one stop
// bit and no parity is answered, so changing the stop bits, the parity or the rate alone leaves
// the read unheard.
TEST(SimInstrument, HearsOnlyItsOwnFraming) {
    struct Case {
        const char* what;
        unsigned baud;
        int stop_bits;
        bool odd;
        bool answered;
    };
    const Case cases[] = {
        {"its own link", 9600, 1, false, true},
        {"two stop bits", 9600, 2, false, false},
        {"odd parity", 9600, 1, true, false},
        {"another rate", 115200, 1, false, false},
    };
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    for (const auto& c : cases) {
        client.Set(c.baud, c.stop_bits, c.odd);
        const std::string answer = client.Exchange(read_request("dev"), 200);
        EXPECT_EQ(!answer.empty(), c.answered) << c.what;
    }
}

TEST(SimInstrument, AnswersRequestsByName) {
    struct Case {
        const char* what;
        std::string request;
        std::uint16_t hash; // 0: no answer at all
        std::string data;   // as sent
    };
    const Case cases[] = {
        {"unknown name", read_request("bPS"), wire::kHashNErr, "\x28"},
        {"write to dev", write_request("dev", {}), wire::kHashNErr, std::string(1, '\x03')},
        {"write to ver", write_request("ver", {0x31}), wire::kHashNErr, std::string(1, '\x03')},
        {"read of LOAD", read_request("LOAD"), wire::kHashNErr, "\x32"},
        {"LOAD with another value", write_request("LOAD", {0x07}), wire::kHashNErr, "\x47"},
        {"APLY", write_request("APLY", {}), 0, ""},
        {"another address", read_request("dev", 17), 0, ""},
        {"any address (255)", read_request("dev", 255), wire::kHashDev, "074XQ"},
        {"damaged checksum", "#HGHGTMOHPGMP\r", wire::kHashNErr, "\x27"},
        {"length field larger than the data", sealed({0x10, 0x11, 0xD6, 0x81}), wire::kHashNErr, "\x31"},
        {"length field smaller than the data", sealed({0x10, 0x10, 0xD6, 0x81, 0x55}), wire::kHashNErr,
         "\x31"},
    };
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    for (const auto& c : cases) {
        // A hash of 0 marks a case expected to get silence, which waits only 200 ms. Data is
        // compared as sent, so the read at 255 shows the name reversed.
        const std::string answer = client.Exchange(c.request, c.hash ? 1000 : 200);
        if (c.hash == 0) {
            EXPECT_EQ(answer, "") << c.what;
            continue;
        }
        const FrameAnswer frame = parse_answer_frame(answer);
        EXPECT_TRUE(frame.checksum_ok) << c.what << ": " << answer;
        EXPECT_EQ(frame.hash, c.hash) << c.what;
        EXPECT_EQ(answer_data(frame), c.data) << c.what;
    }
}

// With 11-bit addressing, the address field holds the address shifted right by 3 and the top three
// bits of flags_length hold the rest. For 1234 that gives 154 and 2; 1235 differs in those low
// bits, and an 8-bit frame to 210 does not match.
TEST(SimInstrument, ElevenBitAddressing) {
    SimOptions options;
    options.address_length = 11;
    options.address = 1234;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());

    const FrameAnswer frame = parse_answer_frame(client.Exchange(read_request("dev", 1234, 11)));
    ASSERT_TRUE(frame.checksum_ok);
    EXPECT_EQ(frame.address, 1234 >> 3);
    EXPECT_EQ(frame.flags_length >> 5, 1234 & 7);
    EXPECT_EQ(reversed(answer_data(frame)), "QX470");
    // The low address bits count: a frame to 1235 or with 8-bit addressing is not for it.
    EXPECT_EQ(client.Exchange(read_request("dev", 1235, 11), 200), "");
    EXPECT_EQ(client.Exchange(read_request("dev", 1234 & 0xFF, 8), 200), "");
}

// The hand-built 11-bit frame reaches the default address, 16, and gets the same hash as the
// worked 8-bit read.
TEST(SimInstrument, TheWorkedElevenBitFrameReachesAddressSixteen) {
    SimOptions options;
    options.address_length = 11;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    const FrameAnswer frame = parse_answer_frame(client.Exchange("#GIHGTMOHLKTQ\r"));
    ASSERT_TRUE(frame.checksum_ok);
    EXPECT_EQ(frame.hash, 0xD681);
}

// A LOAD write of 0 is acknowledged with the LOAD hash. After that, a "dev" read at 9600 goes
// unheard, the loader answers the query at 115200 with "U", and the state change is logged once.
TEST(SimInstrument, LoadCommandEntersTheBootLoader) {
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    // The supplied package's command value is 0: "uint" sends it as one byte.
    const FrameAnswer ack = parse_answer_frame(client.Exchange(write_request("LOAD", {0x00})));
    ASSERT_TRUE(ack.checksum_ok);
    EXPECT_EQ(ack.hash, wire::kHashLoad);

    // The instrument now listens only at the loader's link.
    EXPECT_EQ(client.Exchange(read_request("dev"), 200), "");
    client.Set(115200);
    const std::uint8_t query[18] = {0,    0,    0,    0,    0,    0, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,    0,    0};
    EXPECT_EQ(client.Packet(query), "U");
    EXPECT_EQ(sim.Stop().in_loader, true);
    EXPECT_EQ(sim.Log({"\"event\":\"state\"", "\"state\":\"loader\""}).size(), 1u);
}

// With load_silent, the switch to the loader still happens, but the LOAD write gets no
// acknowledgement.
TEST(SimInstrument, LoadSilentSwitchesWithoutAnswer) {
    SimOptions options;
    options.load_silent = true;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    EXPECT_EQ(client.Exchange(write_request("LOAD", {0x00}), 200), "");
    EXPECT_TRUE(sim.Stop().in_loader);
}
