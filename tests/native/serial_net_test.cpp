// Sio on a serial device server's line: ser2net in front of a pseudo-terminal whose far end the
// test plays, reached by RFC 2217 and by a raw socket.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <termios.h>

#include "serial/sio.h"
#include "serial/sio_net.h"
#include "tests/support/gateway.h"
#include "tests/support/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

class SioGateway : public ::testing::Test, protected PtyExchange {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        gateway = std::make_unique<gatewaytest::Gateway>(peer.path());
        ASSERT_TRUE(gateway->ok()) << "ser2net did not start (scripts/setup installs it)";
    }

    std::unique_ptr<gatewaytest::Gateway> gateway;
};

TEST(NetworkAddress, Parsing) {
    struct Case {
        const char* name;
        bool ok;
        bool telnet;
        const char* host;
        const char* service;
    };
    const Case cases[] = {
        {"rfc2217://gw-a.plant:4001", true, true, "gw-a.plant", "4001"},
        {"tcp://10.0.0.7:4002", true, false, "10.0.0.7", "4002"},
        {"rfc2217://[::1]:2217", true, true, "::1", "2217"},
        {"rfc2217://::1:2217", false, false, "", ""},
        {"tcp://host", false, false, "", ""},
        {"tcp://host:0", false, false, "", ""},
        {"tcp://host:65536", false, false, "", ""},
        {"tcp://:4001", false, false, "", ""},
        {"COM3", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkAddress a;
        ASSERT_EQ(ParseNetworkAddress(c.name, a), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(a.telnet, c.telnet);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.service, c.service);
    }
}

// The line settings reach the gateway's line, and every byte value crosses both ways, 0xFF
// included (doubled on the connection, single on the line). Modbus RTU answers end only by
// silence, over the LAN as on a local port.
TEST_F(SioGateway, Rfc2217CarriesTheSettingsAndEveryByte) {
    Use(gateway->rfc2217());
    sio.settings.baud_rate = 115200;
    sio.settings.ParityCode = 4; // odd
    sio.settings.stop_bits = 2;
    ASSERT_EQ(sio.Open(), 0);
    termios seen{};
    ASSERT_EQ(tcgetattr(peer.master(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B115200));
    EXPECT_TRUE(seen.c_cflag & CSTOPB);
    EXPECT_TRUE(seen.c_cflag & PARODD);

    sio.link_mode = kLinkModbusRtu;
    sio.wait_timeout_ms = 100;
    std::string request;
    for (int b = 0; b < 256; ++b)
        request += static_cast<char>(b);
    request += "\xFF\xFF";
    const std::string reply("\xFF\x05\xFF\xFF\x00\r", 6);
    EXPECT_EQ(Exchange(request, {reply}, 37), kTransferDone);
    EXPECT_EQ(received, request);
    EXPECT_EQ(Answer(), reply);
    EXPECT_GE(elapsed_ms, 100.0) << "an RTU answer ends only by silence";
    EXPECT_EQ(sio.Close(), 0);
}

// A raw socket passes the bytes as they are: nothing is doubled, nothing negotiated.
TEST_F(SioGateway, RawTcpPassesBytesUnchanged) {
    Use(gateway->raw());
    ASSERT_EQ(sio.Open(), 0);
    const std::string request = "#HGHGTMOHPGMO\r\xFF";
    EXPECT_EQ(Exchange(request, {"#\xFF\xFF\r"}, 37), kTransferDone);
    EXPECT_EQ(received, request);
    EXPECT_EQ(Answer(), "#\xFF\xFF\r");
    EXPECT_LT(elapsed_ms, 300.0) << "the carriage return ends a TULM answer";
}

// The local port's end rules: silence ends a transfer after the per-wait time-out, every
// character restarts that wait (a slow but steady answer is not cut off), and a line that never
// falls silent is a time-out with nothing kept, once the answer is full and two more waits passed.
TEST_F(SioGateway, EndRulesOfTheLocalPort) {
    Use(gateway->rfc2217());
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 200;
    EXPECT_EQ(Exchange("#HGHGTMOHPGMO\r", {}, 37), kTransferTimeout);
    EXPECT_EQ(count, 0u);
    EXPECT_GE(elapsed_ms, 200.0);
    EXPECT_LT(elapsed_ms, 600.0);

    // Characters 150 ms apart: each within the wait, the whole answer far beyond it.
    std::thread slow([&] {
        peer.Read(14, '\r');
        for (char c : std::string("#QX470\r")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            peer.Write(std::string(1, c));
        }
    });
    count = 37;
    auto start = Clock::now();
    int result = sio.Transfer(reinterpret_cast<const std::uint8_t*>("#HGHGTMOHPGMO\r"), 14, answer, count);
    double ms = MillisecondsSince(start);
    slow.join();
    EXPECT_EQ(result, kTransferDone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), count), "#QX470\r");
    EXPECT_GE(ms, 7 * 150.0);

    // The stream's characters come far closer together than a wait, even on a loaded machine.
    sio.wait_timeout_ms = 400;
    sio.link_mode = kLinkModbusRtu;
    std::atomic<bool> streaming{true};
    std::thread noise([&] {
        while (streaming) {
            peer.Write("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    count = 37;
    start = Clock::now();
    result = sio.Transfer(reinterpret_cast<const std::uint8_t*>("ping"), 4, answer, count);
    ms = MillisecondsSince(start);
    streaming = false;
    noise.join();
    EXPECT_EQ(result, kTransferTimeout);
    EXPECT_EQ(count, 0u) << "nothing of a line that never fell silent is kept";
    EXPECT_GE(ms, 37 * 5 + 2 * 400.0 - 50.0) << "two waits once the answer was full";
    EXPECT_LT(ms, 5000.0) << "the stream kept the transfer alive";
}

// A transfer that sends nothing goes on listening, as on a local port: an answer that arrived
// between two transfers is kept for it, not discarded.
TEST_F(SioGateway, ATransferThatSendsNothingKeepsWhatArrived) {
    Use(gateway->rfc2217());
    ASSERT_EQ(sio.Open(), 0);
    sio.link_mode = kLinkLoader;
    sio.wait_timeout_ms = 300;
    EXPECT_EQ(Exchange("GHIJ\n", {"U", "U"}, 4, 20), kTransferDone);
    EXPECT_EQ(Answer(), "U");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    count = 4;
    EXPECT_EQ(sio.Transfer(nullptr, 0, answer, count), kTransferDone);
    EXPECT_EQ(Answer(), "U") << "the answer to the copy was lost";
}

// The gateway gone in the middle of a wait: the port is gone at once, and again on every later
// transfer, never a hang; opening again fails like a port that cannot be opened.
TEST_F(SioGateway, ADroppedConnectionIsAPortGone) {
    Use(gateway->rfc2217());
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 2000;
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gateway->Kill();
    });
    count = 37;
    const auto start = Clock::now();
    const int result = sio.Transfer(reinterpret_cast<const std::uint8_t*>("#\r"), 2, answer, count);
    const double ms = MillisecondsSince(start);
    killer.join();
    EXPECT_EQ(result, kTransferPortGone);
    EXPECT_LT(ms, 1000.0);
    count = 37;
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("#\r"), 2, answer, count),
              kTransferPortGone);
    EXPECT_EQ(sio.Close(), 0);
    EXPECT_FALSE(sio.IsOpen());
    EXPECT_EQ(sio.Open(), -1);
}

} // namespace
