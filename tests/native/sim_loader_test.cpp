// The simulated boot loader: the supplied package uploaded record by record at the loader's link,
// the records it refuses, and the image it starts.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "protocol/wire_constants.h"
#include "tests/support/sim_runner.h"

using namespace simtest;

namespace {

const std::vector<std::uint8_t> kQuery = {0,    0,    0,    0,    0,    0, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,    0,    0};

// Writes "LOAD" at the instrument's link and moves to the loader's.
void enter_loader(RawClient& client) {
    client.Set(9600);
    const FrameAnswer ack = parse_answer_frame(client.Exchange(write_request("LOAD", {0x00})));
    ASSERT_TRUE(ack.checksum_ok);
    client.Set(115200);
}

// Sends records [from, to) and returns the index of the first one not answered "U" (or `to`).
std::size_t upload(RawClient& client, const std::deque<std::vector<std::uint8_t>>& records, std::size_t from,
                   std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (client.Packet(records[i]) != "U")
            return i;
    return to;
}

} // namespace

TEST(SimLoader, FullUploadStartsTheLoadedVersion) {
    const auto records = package_records();
    ASSERT_EQ(records.size(), 945u);
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    enter_loader(client);

    EXPECT_EQ(upload(client, records, 0, records.size()), records.size());
    // The verified image runs: the instrument answers at its own link with the loaded version.
    client.Set(9600);
    const FrameAnswer ver = parse_answer_frame(client.Exchange(read_request("ver")));
    ASSERT_TRUE(ver.checksum_ok);
    EXPECT_EQ(reversed(answer_data(ver)), "1.16");

    const SimStatus status = sim.Stop();
    EXPECT_EQ(StatusLine(status), "records=945 verified=yes version=1.16 state=instrument");
    EXPECT_EQ(sim.Log({"\"event\":\"verify\"", "\"ok\":true"}).size(), 1u);
}

TEST(SimLoader, RefusesDamagedRepeatedAndSkippedRecords) {
    const auto records = package_records();
    ASSERT_EQ(records.size(), 945u);
    struct Case {
        const char* what;
        std::size_t at;
        std::function<std::vector<std::uint8_t>()> packet;
        const char* verdict;
    };
    const Case cases[] = {
        {"a flipped byte in record 500", 500,
         [&] {
             auto r = records[500];
             r[40] ^= 0x01;
             return r;
         },
         "bad check value"},
        {"record 199 sent again after record 200", 201, [&] { return records[199]; }, "repeated"},
        {"record 301 skipped", 301, [&] { return records[302]; }, "out of order"},
        {"a data record cut short", 10,
         [&] { return std::vector<std::uint8_t>(records[10].begin(), records[10].end() - 1); }, "wrong size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimRunner sim;
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path());
        enter_loader(client);
        ASSERT_EQ(upload(client, records, 0, c.at), c.at);
        const std::string reply = client.Packet(c.packet());
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_NE(reply, "U");
        const std::string record = "\"record\":" + std::to_string(c.at) + ",";
        EXPECT_EQ(sim.Log({"\"event\":\"packet\"", record, c.verdict}).size(), 1u);
        // The load is not spoilt: the right record is still taken.
        EXPECT_EQ(client.Packet(records[c.at]), "U");
        EXPECT_EQ(sim.Stop().records, c.at + 1);
    }
}

TEST(SimLoader, LastRecordSentAgainIsAcknowledgedAgainAndTakenOnce) {
    const auto records = package_records();
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    enter_loader(client);
    ASSERT_EQ(upload(client, records, 0, 201), 201u);
    // The program missed the "U" for record 200 and sends it again.
    EXPECT_EQ(client.Packet(records[200]), "U");
    EXPECT_EQ(sim.Log({"\"event\":\"packet\"", "\"record\":200,", "acknowledged again"}).size(), 1u);
    ASSERT_EQ(upload(client, records, 201, records.size()), records.size());
    EXPECT_EQ(StatusLine(sim.Stop()), "records=945 verified=yes version=1.16 state=instrument");
}

TEST(SimLoader, StrictLoaderAnswersLateRefusesCopiesAndFailsItsFinalCheck) {
    // A sector erase before record 200: its "U" comes late, after the program has sent a copy,
    // which the loader reads from its buffer once the erase is over and refuses as a repeat.
    const auto records = package_records();
    ASSERT_EQ(records.size(), 945u);
    SimOptions options;
    options.late_ack_record = 200;
    options.late_ack_ms = 300;
    options.copy_refusal = 0x21;
    options.final_check_fails = true;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    enter_loader(client);
    ASSERT_EQ(upload(client, records, 0, 200), 200u);

    const auto sent = Clock::now();
    client.Send(build_raw_packet(records[200]));
    EXPECT_EQ(client.Listen(150), "");
    client.Send(build_raw_packet(records[200]));
    std::vector<Clock::time_point> times; // read a character at a time
    EXPECT_EQ(client.Receive('U', 1000, &times), "U");
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(300));
    // The copy's answer comes after its own check, apart from the late "U".
    EXPECT_EQ(client.Receive('\0', 500), "!");
    EXPECT_EQ(sim.Log({"\"event\":\"packet\"", "\"record\":200,", "refused as a repeat"}).size(), 1u);

    // The rest is taken; the last record is refused after the image check, which fails.
    ASSERT_EQ(upload(client, records, 201, 944), 944u);
    const std::string last = client.Packet(records[944]);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_NE(last, "U");
    EXPECT_EQ(sim.Log({"\"event\":\"verify\"", "\"ok\":false", "final-check"}).size(), 1u);
    const SimStatus status = sim.Stop();
    EXPECT_FALSE(status.verified);
    EXPECT_TRUE(status.in_loader);
    EXPECT_EQ(status.version, "1.15");
}

TEST(SimLoader, BrokenOffUploadStartsAgainFromTheFirstRecord) {
    const auto records = package_records();
    ASSERT_EQ(records.size(), 945u);
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    enter_loader(client);
    ASSERT_EQ(upload(client, records, 0, 400), 400u);

    // Half way the line goes quiet; the instrument stays in its boot loader. It does not speak
    // TULM, and it takes the upload again from the announcement.
    client.Set(9600);
    EXPECT_EQ(client.Exchange(read_request("dev"), 150), "");
    client.Set(115200);
    EXPECT_EQ(client.Packet(kQuery), "U");
    EXPECT_EQ(upload(client, records, 0, records.size()), records.size());
    EXPECT_EQ(StatusLine(sim.Stop()), "records=945 verified=yes version=1.16 state=instrument");
}

TEST(SimLoader, RecordsOfAnotherLoaderAreRefused) {
    const auto records = package_records();
    ASSERT_FALSE(records.empty());
    SimOptions options;
    options.loader_firmware_id = 0x1111; // a loader for other firmware
    options.loader_identity = true;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    enter_loader(client);
    EXPECT_EQ(client.Packet(kQuery), std::string("\x11\x11\x23\x05", 4));
    const std::string reply = client.Packet(records[0]);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_NE(reply, "U");
    EXPECT_EQ(sim.Log({"\"event\":\"packet\"", "foreign firmware"}).size(), 1u);
}

TEST(SimLoader, QueryAnswers) {
    struct Case {
        const char* what;
        bool identity;
        std::optional<std::uint16_t> id;
        std::optional<std::uint16_t> version;
        std::string reply;
    };
    // The supplied package: firmware identifier 0x4712, loader version 0x2305.
    const Case cases[] = {
        {"ready", false, {}, {}, "U"},
        {"identity of the package", true, {}, {}, std::string("\x47\x12\x23\x05", 4)},
        {"wrong identifier", false, 0x4713, {}, std::string("\x47\x13\x23\x05", 4)},
        {"wrong loader version", false, {}, 0x0100, std::string("\x47\x12\x01\x00", 4)},
    };
    for (const Case& c : cases) {
        SimOptions options;
        options.start_in_loader = true;
        options.loader_identity = c.identity || c.id || c.version;
        options.loader_firmware_id = c.id;
        options.loader_version = c.version;
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path(), 115200);
        EXPECT_EQ(client.Packet(kQuery), c.reply) << c.what;
    }
}

TEST(SimLoader, PacketsAtTheInstrumentsLinkAreNoise) {
    SimOptions options;
    options.start_in_loader = true;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path(), 9600);
    EXPECT_EQ(client.Packet(kQuery, 150), "");
    client.Set(115200);
    EXPECT_EQ(client.Packet(kQuery), "U");
}
