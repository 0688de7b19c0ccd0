// Sio against a scripted RFC 2217 gateway (tests/support/rfc2217_server.py, on pyserial's server
// side): what ser2net in front of a pseudo-terminal cannot show. A line error the gateway reports,
// one session across changes of line settings, a gateway that ignores or refuses a setting or
// breaks the protocol, and a gateway that cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "protocol/exchange.h"
#include "serial/sio.h"
#include "serial/sio_net.h"
#include "tests/support/gateway.h"

namespace {

// The scripted gateway in one of its modes.
struct ScriptedGateway : gatewaytest::Script {
    explicit ScriptedGateway(const std::string& mode) : Script("rfc2217_server.py", mode) {}
    std::string name() const { return "rfc2217://127.0.0.1:" + std::to_string(port()); }
};

void Name(Sio& sio, const std::string& name) {
    std::snprintf(sio.settings.port_name, sizeof sio.settings.port_name, "%s", name.c_str());
}

// The boot loader's "U" damaged on the gateway's line: the gateway reports a framing error (the
// client asked for such reports), the transfer is a line error rather than a refusal, and the
// packet sent again is taken.
TEST(ScriptedGateway, ALineErrorReportedByTheGatewayIsALineError) {
    ScriptedGateway gateway("loader");
    ASSERT_TRUE(gateway.ok()) << "python3 with pyserial (python3-serial) is needed";
    Sio sio;
    Name(sio, gateway.name());
    ASSERT_EQ(sio.Open(), 0);
    sio.link_mode = kLinkLoader;
    sio.wait_timeout_ms = 300;
    const std::string packet = "GHIJKL\n";
    std::uint8_t answer[64];
    unsigned count = 4;
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>(packet.data()), 7, answer, count),
              kTransferLineError);
    count = 4;
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>(packet.data()), 7, answer, count),
              kTransferDone);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(answer[0], 'U');
    EXPECT_EQ(sio.Close(), 0);
    gateway.Stop();
    EXPECT_EQ(gateway.Count("linestate-mask 30"), 1u)
        << "break, framing, parity and overrun reports asked for";
    EXPECT_EQ(gateway.Count("packet 2"), 1u);
}

// The loader's last word awaited after an upload whose last packet needed a copy: the gateway
// reports a framing error without any character while the program listens for the answer it gave
// up. The error may have swallowed that answer (a refusal of the last record, say), so the listen
// is a line error, never the silence that would let the upload count as loaded.
TEST(ScriptedGateway, ALineErrorInTheLastListenIsNoSilence) {
    ScriptedGateway gateway("last-glitch");
    ASSERT_TRUE(gateway.ok()) << "python3 with pyserial (python3-serial) is needed";
    DeviceIO link;
    Name(link.port, gateway.name());
    link.reply_timeout = 200;
    ASSERT_EQ(link.port.Open(), 0);
    const std::uint8_t packet[] = {0x01, 0x02, 0x03};
    std::uint8_t reply[4] = {};
    unsigned length = 0;
    std::string text;
    ASSERT_EQ(send_raw_packet(link, packet, sizeof packet, reply, length, text), kPacketReply);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), length), "U");
    EXPECT_EQ(link.loader_answers.given_up, 1u) << "the first send's answer was given up";
    EXPECT_EQ(settle_loader_answers(link), kPacketLineErrors);
    EXPECT_EQ(link.port.Close(), 0);
}

// The port closed and opened again around each change of line settings, as the program does into
// the boot loader's 115200 baud and back: one connection, each setting sent on it; the session
// ends when the port is given up.
TEST(ScriptedGateway, OneSessionAcrossChangesOfLineSettings) {
    ScriptedGateway gateway("loader");
    ASSERT_TRUE(gateway.ok());
    {
        Sio sio;
        Name(sio, gateway.name());
        for (std::uint32_t baud : {9600u, 115200u, 9600u}) {
            sio.Close();
            sio.settings.baud_rate = baud;
            ASSERT_EQ(sio.Open(), 0) << baud;
            EXPECT_TRUE(sio.IsOpen());
        }
        EXPECT_EQ(sio.Close(), 0);
        EXPECT_FALSE(sio.IsOpen());
        EXPECT_EQ(sio.Close(), -2);
    }
    gateway.Stop();
    EXPECT_EQ(gateway.Count("connect"), 1u);
    EXPECT_EQ(gateway.Count("close"), 1u) << "the session did not end with the port";
    EXPECT_EQ(gateway.Count("baud 115200"), 1u);
    EXPECT_EQ(gateway.Count("baud 9600"), 2u);
}

// A session parked by Close and not taken up again ends by itself, and lets the gateway's line go.
TEST(ScriptedGateway, AParkedSessionEndsByItself) {
    ScriptedGateway gateway("loader");
    ASSERT_TRUE(gateway.ok());
    Sio sio;
    Name(sio, gateway.name());
    ASSERT_EQ(sio.Open(), 0);
    ASSERT_EQ(sio.Close(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(SioNet::kParkMs + 1000));
    EXPECT_EQ(gateway.Count("close"), 1u);
    ASSERT_EQ(sio.Open(), 0) << "a new session after the parked one ended";
    sio.Close();
    gateway.Stop();
    EXPECT_EQ(gateway.Count("connect"), 2u);
}

// Gateways that cannot be used say why, and each gives up within the open's time.
TEST(ScriptedGateway, WhyAGatewayCannotBeUsed) {
    struct Case {
        const char* mode; // the scripted gateway's, or "" for a name given whole
        const char* name;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"ignore-baud", nullptr, -4, "the gateway did not confirm the line settings"},
        {"refuse-baud", nullptr, -4, "the gateway refused the line settings"},
        {"endless-sub", nullptr, -1, "the gateway broke the Telnet protocol"},
        {"", "rfc2217://no-such-gateway.invalid:4001", -1, "the gateway's host name does not resolve"},
        {"", "rfc2217://127.0.0.1:1", -1,
         "the gateway refused the connection (nothing listens at that port)"},
        {"", "tcp://127.0.0.1:1", -1, "the gateway refused the connection (nothing listens at that port)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode[0] ? c.mode : c.name);
        std::unique_ptr<ScriptedGateway> gateway;
        Sio sio;
        if (c.mode[0] != '\0') {
            gateway = std::make_unique<ScriptedGateway>(c.mode);
            ASSERT_TRUE(gateway->ok());
            Name(sio, gateway->name());
        } else {
            Name(sio, c.name);
        }
        sio.settings.baud_rate = 115200;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(sio.Open(), c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_STREQ(sio.OpenFailureText(), c.text);
        EXPECT_FALSE(sio.IsOpen());
    }
}

// A semi-automatic converter cannot be driven through a gateway: its RTS commands take effect when
// the gateway handles them, not when the request has left its line.
TEST(ScriptedGateway, NoSemiAutomaticConverter) {
    ScriptedGateway gateway("loader");
    ASSERT_TRUE(gateway.ok());
    Sio sio;
    Name(sio, gateway.name());
    sio.settings.ConverterMode = kConverterSemiAutomatic;
    EXPECT_EQ(sio.Open(), -4);
    EXPECT_NE(std::string(sio.OpenFailureText()).find("RS-485 direction control"), std::string::npos);
}

TEST(PortNames, LengthByKind) {
    const std::string long_host = "rfc2217://" + std::string(240, 'h') + ".plant:4001";
    const struct {
        std::string name;
        bool fits;
    } cases[] = {
        {"COM3", true},
        {std::string(31, 'C'), true},
        {std::string(32, 'C'), false},
        {"", false},
        {"rfc2217://gw-hall1.plant.local:4001", true},
        {"rfc2217://[fd00:1234:5678::17]:4001", true},
        {"tcp://gw-hall1.plant.local.example:4001", true},
        {long_host, true},
        {"rfc2217://" + std::string(kMaxPortName, 'h') + ":4001", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortNameFits(c.name.c_str()), c.fits);
    }
    // A long name reaches the port whole.
    NetworkAddress address;
    ASSERT_TRUE(ParseNetworkAddress("rfc2217://[fd00:1234:5678::17]:4001", address));
    EXPECT_EQ(address.host, "fd00:1234:5678::17");
    Sio sio;
    Name(sio, long_host);
    EXPECT_EQ(std::string(sio.settings.port_name), long_host);
    Name(sio, std::string(32, 'C'));
    EXPECT_EQ(sio.Open(), -1) << "a local name beyond a COM name's length names no port";
}

} // namespace
