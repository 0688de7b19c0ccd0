// The line and the converter the simulator puts between the program and the instrument: the echo
// of a 2-wire converter, the byte of an unbiased line at each turn, a USB converter's batches, the
// pace of a real line, each alone and together, and the boot loader's faults on each.
#include <gtest/gtest.h>

#include "protocol/wire_constants.h"
#include "sim/line_output.h"
#include "tests/support/sim_runner.h"

using namespace simtest;

namespace {

const std::vector<std::uint8_t> kQuery = {0,    0,    0,    0,    0,    0, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,    0,    0};

struct LineModel {
    const char* name;
    bool pace;
    bool echo;
    std::optional<std::uint8_t> turnaround;
    int usb_latency_ms;
    int usb_batch_bytes = 64;
};

SimOptions WithLine(SimOptions options, const LineModel& line) {
    options.pace = line.pace;
    options.echo = line.echo;
    options.turnaround = line.turnaround;
    options.usb_latency_ms = line.usb_latency_ms;
    options.usb_batch_bytes = line.usb_batch_bytes;
    return options;
}

// Reads until `silence_ms` pass without a byte, keeping each read apart.
std::vector<std::string> ReadChunks(int fd, int silence_ms) {
    std::vector<std::string> chunks;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, silence_ms) <= 0 || !(p.revents & POLLIN))
            return chunks;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return chunks;
        chunks.emplace_back(buffer, static_cast<std::size_t>(n));
    }
}

std::string Joined(const std::vector<std::string>& chunks) {
    std::string all;
    for (const auto& c : chunks)
        all += c;
    return all;
}

// The program's end opened without the raw client, for reads whose sizes matter.
struct Reader {
    explicit Reader(const std::string& path, unsigned baud) : client(path, baud) {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~Reader() {
        if (fd >= 0)
            ::close(fd);
    }
    RawClient client; // sets the line up
    int fd = -1;
};

} // namespace

// Whatever the model, the program receives its echo (when the converter gives one), then the
// turn-around byte (once per request), then the answer: nothing lost, nothing doubled, in order.
TEST(SimLine, EchoTurnAroundPaceAndBatchesCompose) {
    const LineModel models[] = {
        {"plain", false, false, {}, 0},
        {"echo", false, true, {}, 0},
        {"turn-around 0x00", false, false, 0x00, 0},
        {"echo and turn-around 0xFF", false, true, 0xFF, 0},
        {"paced echo and turn-around", true, true, 0xFF, 0},
        {"USB batches", false, true, 0x00, 16},
        {"paced, echo, turn-around, USB batches", true, true, 0x00, 16},
        {"paced, USB batches of 8 bytes", true, true, 0xFF, 16, 8},
    };
    const std::string dev = read_request("dev");
    for (const LineModel& model : models) {
        SCOPED_TRACE(model.name);
        SimRunner sim(WithLine({}, model));
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path());
        const std::string before =
            (model.echo ? dev : "") + (model.turnaround ? std::string(1, char(*model.turnaround)) : "");
        for (int request = 0; request < 2; ++request) {
            client.Send(dev);
            const std::string got = client.Listen(150);
            ASSERT_EQ(got.substr(0, before.size()), before);
            const FrameAnswer answer = parse_answer_frame(got.substr(before.size()));
            EXPECT_TRUE(answer.checksum_ok) << got;
            EXPECT_EQ(reversed(answer_data(answer)), "QX470");
        }
    }
}

TEST(SimLine, LoaderPacketsMeetTheSameLine) {
    SimOptions options;
    options.start_in_loader = true;
    const std::string query = build_raw_packet(kQuery);
    for (const bool pace : {false, true}) {
        SCOPED_TRACE(pace ? "paced" : "unpaced");
        SimRunner sim(WithLine(options, {"", pace, true, 0xFF, 16}));
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path(), 115200);
        client.Send(query);
        EXPECT_EQ(client.Listen(150), query + "\xFF" + "U");
    }
}

// A USB converter holds what it received until its latency timer strikes or its batch is full,
// and then hands it over in one piece.
TEST(SimLine, UsbConverterHoldsBytesUntilItsTimerOrAFullBatch) {
    SimLine line;
    std::string error;
    ASSERT_TRUE(line.OpenPseudoTerminal(error)) << error;
    RawClient client(line.Path());
    LineOutput output(line);
    output.SetBatching(16, 8, 100.0); // the timer strikes at 100.016, 100.032, ...
    // Twelve bytes reach the converter a millisecond apart from 100.001 on.
    output.Put("0123456789AB", 100.001, 0.001);
    EXPECT_DOUBLE_EQ(output.NextDue(), 100.001);
    output.Pump(100.0075);
    EXPECT_EQ(client.Listen(30), "") << "seven bytes wait for the timer";
    output.Pump(100.0081);
    EXPECT_EQ(client.Listen(30), "01234567") << "the eighth fills the batch";
    output.Pump(100.0125);
    EXPECT_DOUBLE_EQ(output.NextDue(), 100.016);
    EXPECT_EQ(client.Listen(30), "");
    output.Pump(100.016);
    EXPECT_EQ(client.Listen(30), "89AB");
    EXPECT_TRUE(output.Idle());

    // Without batching every byte goes as it arrives.
    output.SetBatching(0, 64, 100.0);
    output.Put("xyz", 200.001, 0.001);
    output.Pump(200.0025);
    EXPECT_EQ(client.Listen(30), "xy");
    EXPECT_DOUBLE_EQ(output.NextDue(), 200.003);
}

// The simulator's paced answer through 10-byte batches: whenever the program reads, it has had
// whole batches, and the rest comes with the timer.
TEST(SimLine, PacedAnswerThroughUsbBatches) {
    SimOptions options;
    options.pace = true;
    options.usb_latency_ms = 300;
    options.usb_batch_bytes = 10;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Reader reader(sim.path(), 9600);
    ASSERT_GE(reader.fd, 0);
    reader.client.Send(read_request("dev"));
    const std::vector<std::string> chunks = ReadChunks(reader.fd, 600);
    const std::string answer = Joined(chunks);
    ASSERT_TRUE(parse_answer_frame(answer).checksum_ok) << answer;
    ASSERT_EQ(answer.size(), 24u);
    std::size_t received = 0;
    for (const std::string& chunk : chunks) {
        received += chunk.size();
        EXPECT_TRUE(received % 10 == 0 || received == 24) << received;
    }
}

// Every fault of the boot loader at record N, on a line that passes bytes at once and on a paced
// one: what the program hears at that record.
TEST(SimLine, LoaderFaultsPacedAndUnpaced) {
    const auto records = package_records();
    ASSERT_GT(records.size(), 4u);
    constexpr long kAt = 3;
    const std::string identity("\x47\x12\x23\x05", 4);
    struct Case {
        const char* what;
        std::function<void(SimOptions&)> set;
        // What the record's packet (sent once, then once again as a copy) draws.
        std::string first;
        std::string copy;
    };
    const Case cases[] = {
        {"late answer", [](SimOptions& o) { o.late_ack_record = kAt, o.late_ack_ms = 200; }, "",
         "U"
         "U"},
        {"late answer, its copy refused",
         [](SimOptions& o) { o.late_ack_record = kAt, o.late_ack_ms = 200, o.copy_refusal = 0x21; }, "",
         "U!"},
        {"lost answer", [](SimOptions& o) { o.lose_answer_record = kAt; }, "", "U"},
        {"doubled answer", [](SimOptions& o) { o.double_ack_record = kAt; }, "UU", "U"},
        {"copy refused", [](SimOptions& o) { o.copy_refusal = 0x21; }, "U", "!"},
        {"identity at the record",
         [](SimOptions& o) {
             o.record_faults.push_back({RecordFault::Identity, kAt, 0});
         },
         identity, identity},
    };
    for (const bool pace : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pace ? ", paced" : ", unpaced"));
            SimOptions options;
            options.start_in_loader = true;
            options.pace = pace;
            c.set(options);
            SimRunner sim(options);
            ASSERT_TRUE(sim.ok()) << sim.error();
            RawClient client(sim.path(), 115200);
            for (long i = 0; i < kAt; ++i)
                ASSERT_EQ(client.Packet(records[static_cast<std::size_t>(i)]), "U") << i;
            client.Send(build_raw_packet(records[kAt]));
            EXPECT_EQ(client.Listen(100), c.first);
            client.Send(build_raw_packet(records[kAt]));
            EXPECT_EQ(client.Listen(300), c.copy);
        }
    }
    // The loader that answers the query with its identity, whose first byte is "U".
    for (const bool pace : {false, true}) {
        SimOptions options;
        options.start_in_loader = true;
        options.pace = pace;
        options.loader_identity = true;
        options.loader_firmware_id = 0x55AA;
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path(), 115200);
        client.Send(build_raw_packet(kQuery));
        EXPECT_EQ(client.Listen(100), std::string("\x55\xAA\x23\x05", 4)) << (pace ? "paced" : "unpaced");
    }
}
