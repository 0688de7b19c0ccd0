// The exchange engine and the device operations against the simulated instrument, over a real
// pseudo-terminal through the POSIX serial port: what the native build alone shows (concurrent
// callers, descriptors, the test playing the instrument). The cases every backend shares are in
// tests/contract/serial_contract_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "protocol/parameter_map.h"
#include "protocol/device_ops.h"
#include "protocol/exchange.h"
#include "protocol/frame_codec.h"
#include "protocol/value_types.h"
#include "protocol/wire_constants.h"
#include "tests/support/sim_runner.h"
#include "tests/support/wire_log.h"
#include "tests/support/pty_peer.h"

namespace {

using wire_log::LogText;
using Clock = std::chrono::steady_clock;

// Names the device's port after the path without opening it; tests that need an open port call
// Open themselves.
void UsePort(Device& device, const std::string& path) {
    NamePort(device.port, path);
}

// The name and type name are the only inputs; tests then read value_text and error_text back from
// the result.
std::unique_ptr<Parameter> Named(const char* name, const char* type = "ASCI") {
    auto parameter = std::make_unique<Parameter>(name, 0);
    parameter->set_type_name(type);
    return parameter;
}

// Counts the entries of /proc/self/fd, so it works only where that directory exists. Each call
// includes the iterator's own descriptor, so two counts still compare like with like.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Starts the simulated instrument only when a test calls Serve, so options such as the protocol
// can be set first.
class ExchangeSim : public ::testing::Test {
  protected:
    void Serve(SimOptions options = {}) {
        instrument = std::make_unique<simtest::SimRunner>(std::move(options));
        ASSERT_TRUE(instrument->ok()) << instrument->error();
        UsePort(device, instrument->path());
        // Every ExchangeSim test starts in the Tulm link mode; a test that needs a probe mode
        // switches after Serve.
        device.port.link_mode = kLinkTulm;
    }

    std::unique_ptr<simtest::SimRunner> instrument;
    Device device;
};

// write_unless_local returns success without sending anything in three cases: a value never given,
// the identity parameter, and a local parameter. The empty frame log proves that no frame reached
// the line.
TEST_F(ExchangeSim, WritesCarryTheEncodedValue) {
    Serve();
    auto load = Named("LOAD", "uint");
    load->value_text = kNoData;
    EXPECT_EQ(write_unless_local(*load), kExchangeOk); // never given a value: nothing is sent
    auto dev = Named("Dev");
    dev->value_text = "X";
    EXPECT_EQ(write_unless_local(*dev), kExchangeOk); // the identity is never written
    auto local = Named("Addr", "uint");
    local->value_text = "5";
    local->set_local(true);
    EXPECT_EQ(write_unless_local(*local), kExchangeOk);
    EXPECT_TRUE(instrument->Entries("frame").empty());

    // 300 is 0x012C, sent as the two data bytes 0x01, 0x2C, high byte first.
    load->value_text = "300";
    write_unless_local(*load); // the instrument leaves for its boot loader
    const auto frames = instrument->Entries("frame");
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<std::uint8_t> data = {0x01, 0x2C};
    std::string expected = build_request_frame(16, 8, false, wire::kHashLoad, data);
    // The log writes the frame's closing carriage return as the two characters backslash and r, so
    // the expected frame is rewritten to match.
    expected.replace(expected.size() - 1, 1, "\\r"); // as the log writes the carriage return
    EXPECT_EQ(LogText(frames[0], "raw"), expected);
}

// The instrument speaks Dcon while the device probes with Modbus RTU, so no probe is echoed. The
// simulator logs each of the four sends as either a wake or an ignored frame, so the two counts
// are added.
TEST_F(ExchangeSim, WakeProbeOfAnotherProtocolTimesOutAfterFourSends) {
    SimOptions options;
    options.protocol = BusProtocol::Dcon;
    Serve(options);
    device.port.link_mode = kLinkModbusRtu;
    auto dev = Named("dev");
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kProbeTimeouts);
    EXPECT_EQ(instrument->Entries("wake").size() + instrument->Entries("ignored").size(), 4u);
}

// Two threads share one open device and make 40 exchanges each. Every answer must carry its own
// parameter's value, and the log must hold exactly 80 frames, so no request was lost or merged
// with another.
TEST_F(ExchangeSim, ConcurrentTransactionsNeverInterleave) {
    Serve();
    ASSERT_EQ(device.port.Open(), 0);
    auto worker = [&](const char* name, const char* expected, int& failures) {
        auto parameter = Named(name);
        for (int i = 0; i < 40; ++i)
            if (exchange_parameter(device, *parameter, 1) != kExchangeOk || parameter->value_text != expected)
                ++failures;
    };
    int failures_dev = 0, failures_ver = 0;
    std::thread a(worker, "dev", "QX470", std::ref(failures_dev));
    std::thread b(worker, "ver", "1.15", std::ref(failures_ver));
    a.join();
    b.join();
    EXPECT_EQ(failures_dev, 0);
    EXPECT_EQ(failures_ver, 0);
    EXPECT_EQ(instrument->Entries("frame").size(), 80u);
}

// read_parameter opens and closes the port itself. The first read runs before the count, so
// anything it creates once is excluded; 300 more reads must then leave the count unchanged.
TEST_F(ExchangeSim, ReadsOpeningAndClosingThePortLeakNoDescriptor) {
    Serve();
    auto dev = Named("dev");
    ASSERT_EQ(read_parameter(*dev), kExchangeOk);
    const std::size_t before = OpenDescriptors();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(read_parameter(*dev), kExchangeOk) << i;
    EXPECT_EQ(OpenDescriptors(), before);
}

// Edge cases the simulated instrument does not produce: the test plays the instrument itself.
class ExchangePeer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        UsePort(device, peer.port_name());
        ASSERT_EQ(device.port.Open(), 0);
    }

    // Answers the next request (up to its terminator) with `reply`.
    std::thread Answer(char terminator, std::string reply) {
        // The reply is captured by value because the thread can outlive the caller's argument. The
        // test reads request only after join.
        return std::thread([this, terminator, reply] {
            request = peer.Read(64, terminator);
            peer.Write(reply);
        });
    }

    PtyPeer peer;
    Device device;
    std::string request;
};

// An error answer with no data makes exchange_frame return false and resets length from 99 to 0,
// while the caller's text stays unchanged.
TEST_F(ExchangePeer, ErrorAnswerWithoutDataLeavesTheTextAsItWas) {
    std::thread t = Answer('\r', build_request_frame(16, 8, false, wire::kHashNErr, {}));
    std::uint8_t data[15];
    unsigned length = 99;
    std::string text = "earlier text";
    EXPECT_FALSE(exchange_frame(device, 0, 1, wire::kHashDev, nullptr, 0, data, length, text));
    t.join();
    EXPECT_EQ(text, "earlier text");
    EXPECT_EQ(length, 0u);
}

TEST_F(ExchangePeer, WorkedErrorAnswerGivesFiftyOne) {
    // #HGGHGIJJJJTRLK: address 16, hash 0x0233, one data byte 0x33.
    std::thread t = Answer('\r', "#HGGHGIJJJJTRLK\r");
    // 0x33 is 51, the code in the test's name; it maps to kExchangeEditForbidden and sets that
    // error's text on the parameter.
    auto dev = Named("dev");
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kExchangeEditForbidden);
    t.join();
    EXPECT_EQ(dev->error_text, "Редактирование параметра запрещено атрибутами доступа");
}

// The frame itself decodes, but its one data byte matches no bPS value, so the previous "9600" is
// cleared instead of kept.
TEST_F(ExchangePeer, UndecodableAnswerEmptiesTheValue) {
    auto bps = Named("bPS", "uint");
    const std::uint8_t nine = 9; // no baud rate has the code 9
    std::thread t = Answer('\r', build_request_frame(16, 8, false, bps->hash(), ByteSpan(&nine, 1)));
    bps->value_text = "9600";
    EXPECT_EQ(exchange_parameter(device, *bps, 1), kExchangeUndecodable);
    t.join();
    EXPECT_EQ(bps->error_text, kTextUndecodable);
    EXPECT_EQ(bps->value_text, "");
}

// The RTU wake probe expects its payload echoed back from address 16. This reply repeats all but
// the last payload byte, so the short echo gives kProbeNoEcho. The eight bytes read must equal the
// full probe frame.
TEST_F(ExchangePeer, ModbusEchoOfFourOfFiveBytesGivesFive) {
    device.port.link_mode = kLinkModbusRtu;
    const auto& payload = wire::kModbusWakePayload;
    std::vector<std::uint8_t> echo = {16};
    echo.insert(echo.end(), payload.begin(), payload.end() - 1);
    const std::string reply =
        build_probe_frame(kLinkModbusRtu, 16, ByteSpan(echo.data() + 1, echo.size() - 1));
    std::thread t([&] {
        request = peer.Read(8);
        peer.Write(reply);
    });
    auto dev = Named("dev");
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kProbeNoEcho);
    t.join();
    EXPECT_EQ(request, build_probe_frame(kLinkModbusRtu, 16, payload));
}

// A Modbus ASCII probe ends with a line feed. A correct echo from address 17 instead of 16 gives
// kProbeOtherAddress.
TEST_F(ExchangePeer, WakeAnswerFromAnotherAddressGivesSix) {
    device.port.link_mode = kLinkModbusAscii;
    const auto& payload = wire::kModbusWakePayload;
    std::thread t = Answer('\n', build_probe_frame(kLinkModbusAscii, 17, payload));
    auto dev = Named("dev");
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kProbeOtherAddress);
    t.join();
}

// Each of the three probe modes refuses an 11-bit address before writing. The final 100 ms read
// confirms that the line stayed silent.
TEST_F(ExchangePeer, ElevenBitAddressesHaveNoWakeFrame) {
    device.port.settings.address_length = 11;
    for (std::uint8_t mode : {kLinkModbusRtu, kLinkModbusAscii, kLinkDcon}) {
        device.port.link_mode = mode;
        auto dev = Named("dev");
        EXPECT_EQ(exchange_parameter(device, *dev, 1), kProbeLongAddress);
    }
    EXPECT_EQ(peer.Read(1, '\0', 100), ""); // nothing was sent
}

// send_raw_packet switches the link to the loader mode and frames the packet up to a line feed. A
// one-byte reply comes back as it is, with length 1.
TEST_F(ExchangePeer, LoaderPacketReturnsWhateverSingleCharacterCameBack) {
    std::thread t = Answer('\n', "E");
    const std::uint8_t packet[] = {0x00, 0xFF, 0x5A, 0x10};
    std::uint8_t reply[37];
    unsigned length = 0;
    std::string text;
    EXPECT_EQ(send_raw_packet(device, packet, sizeof packet, reply, length, text), kPacketReply);
    t.join();
    EXPECT_EQ(request, "GGVVLQHG\n");
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(reply[0], 'E');
    EXPECT_EQ(device.port.link_mode.load(), kLinkLoader);
}

// The packet goes out three times, visible as three identical frames on the line. Each send waits
// out 120 ms, which comes to 360 ms, above the 350 checked. length drops from 7 to 0.
TEST_F(ExchangePeer, SilentLoaderGivesOneAfterThreeSends) {
    device.reply_timeout = 0x10000 + 120; // only the low 16 bits count: 120 ms
    const std::uint8_t packet[] = {0x42};
    std::uint8_t reply[37];
    unsigned length = 7;
    std::string text;
    const auto start = Clock::now();
    EXPECT_EQ(send_raw_packet(device, packet, sizeof packet, reply, length, text), kPacketTimeout);
    const double elapsed = MillisecondsSince(start);
    EXPECT_EQ(text, kTextTimeout);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(peer.Read(64, '\0', 50), "KI\nKI\nKI\n");
    EXPECT_GE(elapsed, 350);
    EXPECT_LT(elapsed, 2000);
}

// The loader's identity is the longest reply; more bytes for one packet are more answers than
// packets (tests/native/exchange_loader_answers_test.cpp), never a longer reply.
TEST_F(ExchangePeer, LoaderReplyFillsAtMostFourBytesOfTheCallersBuffer) {
    device.reply_timeout = 100;
    std::thread t = Answer('\n', "ABCD");
    struct {
        std::uint8_t reply[4];
        std::uint8_t after[40];
    } buffer;
    // The 0xEE fill after the four-byte reply must survive, which shows that a four-byte answer
    // writes nothing past the caller's buffer.
    std::memset(&buffer, 0xEE, sizeof buffer);
    const std::uint8_t packet[] = {0x42};
    unsigned length = 0;
    std::string text;
    EXPECT_EQ(send_raw_packet(device, packet, sizeof packet, buffer.reply, length, text), kPacketReply);
    t.join();
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.reply), 4), "ABCD");
    for (std::uint8_t b : buffer.after)
        EXPECT_EQ(b, 0xEE);
}

// A hangup while the reply is awaited gives kPacketPortGone well before the 3000 ms time-out. The
// peer reads exactly one frame, so nothing was resent.
TEST_F(ExchangePeer, PacketToAConverterPulledOutReturnsAtOnceWithoutResends) {
    // The converter goes while the loader's reply is awaited: no resend, no wait for silence.
    device.reply_timeout = 3000;
    std::thread t([this] {
        request = peer.Read(64, '\n');
        peer.Hangup();
    });
    const std::uint8_t packet[] = {0x42, 0x17};
    std::uint8_t reply[4];
    unsigned length = 9;
    std::string text;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send_raw_packet(device, packet, sizeof packet, reply, length, text), kPacketPortGone);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    t.join();
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(request, "KIHN\n");
}

TEST_F(ExchangePeer, LongCyrillicValueKeepsWholeCharacters) {
    std::string item;
    for (int i = 0; i < 200; ++i)
        item += "Ж"; // 400 bytes, 200 characters
    auto parameter = Named("x", (item + ":b").c_str());
    const std::uint8_t first = 0;
    // The data byte 0 selects the 200-character item, which must come back whole as all 400 bytes,
    // with no character split.
    std::thread t = Answer('\r', build_request_frame(16, 8, false, parameter->hash(), ByteSpan(&first, 1)));
    EXPECT_EQ(exchange_parameter(device, *parameter, 1), kExchangeOk) << parameter->error_text;
    t.join();
    EXPECT_EQ(parameter->value_text, item);
}

// A port that cannot open gives the lost-start text for a read, kPacketLineErrors for a loader
// packet and kProbeLineErrors for a Dcon probe. The port stays closed throughout.
TEST(ExchangeClosedPort, APortThatCannotOpenFailsWithoutParsingAnything) {
    Device device;
    UsePort(device, "ttyNoSuchPort7");
    device.port.link_mode = kLinkTulm;
    auto dev = Named("dev");
    EXPECT_EQ(read_parameter(*dev), kExchangeFailed);
    EXPECT_EQ(dev->error_text, kTextLostStart);
    EXPECT_FALSE(device.port.IsOpen());
    std::uint8_t reply[37];
    unsigned length = 0;
    std::string text;
    const std::uint8_t packet[] = {1};
    EXPECT_EQ(send_raw_packet(device, packet, 1, reply, length, text), kPacketLineErrors);
    device.port.link_mode = kLinkDcon;
    EXPECT_EQ(exchange_parameter(device, *dev, 1), kProbeLineErrors);
    device.port.link_mode = kLinkTulm;
}

} // namespace
