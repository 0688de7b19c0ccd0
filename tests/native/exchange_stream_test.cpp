// The exchange engine on a line that never falls silent: the simulated instrument starts sending a
// byte every few milliseconds after a given request, and every kind of exchange still ends in
// bounded time, with the result and text of an exchange that got no answer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "protocol/exchange.h"
#include "protocol/wire_constants.h"
#include "tests/support/sim_runner.h"
#include "tests/support/pty_peer.h"

namespace {

struct Case {
    const char* what;
    const char* stream_after;
    bool in_loader;
    // Runs the exchange on the device; returns its result and sets its error text.
    std::function<int(Device&, std::string&)> exchange;
    int expected;
    const char* expected_text;
    std::size_t sends;
    const char* logged; // the wire log's entries of the requests
};

int ReadDev(Device& device, std::string& text) {
    Parameter dev("dev", 0);
    dev.set_type_name("ASCI");
    const int result = exchange_parameter(device, dev, 1);
    text = dev.error_text;
    return result;
}

int WakeModbusRtu(Device& device, std::string& text) {
    device.port.link_mode = kLinkModbusRtu;
    Parameter probe("dev", 0);
    const int result = exchange_parameter(device, probe, 0);
    text = probe.error_text;
    return result;
}

int SendQuery(Device& device, std::string& text) {
    const std::uint8_t packet[] = {0x51, 0x58, 0x34, 0x37};
    std::uint8_t reply[4];
    unsigned length = 0;
    return send_raw_packet(device, packet, sizeof packet, reply, length, text);
}

TEST(ExchangeStream, StreamingLineEndsEveryExchangeAsOneThatGotNoAnswer) {
    const Case cases[] = {
        {"TULM read", "dev", false, ReadDev, kExchangeFailed, kTextTimeout, 3, "frame"},
        {"Modbus RTU wake probe", "wake", false, WakeModbusRtu, kProbeTimeouts, "", 4, "wake"},
        {"loader packet", "packet", true, SendQuery, kPacketTimeout, kTextTimeout, 3, "packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.protocol = c.stream_after == std::string("wake") ? BusProtocol::ModbusRtu : BusProtocol::Tulm;
        options.start_in_loader = c.in_loader;
        options.stream_after = c.stream_after;
        simtest::SimRunner instrument(options);
        ASSERT_TRUE(instrument.ok()) << instrument.error();
        Device device;
        NamePort(device.port, instrument.path());
        if (c.in_loader)
            device.port.settings.baud_rate = 115200;
        device.port.link_mode = kLinkTulm;
        ASSERT_EQ(device.port.Open(), 0);

        // Each send: the answer fills up within a fraction of a second, then two waits of the
        // line not falling silent (400 ms for TULM and wake frames, 500 ms for loader packets).
        const double bound_ms = static_cast<double>(c.sends) * 1600.0;
        std::string text = "stale";
        const auto start = std::chrono::steady_clock::now();
        auto done = std::async(std::launch::async, [&] { return c.exchange(device, text); });
        // An exchange that does not end by itself is ended through the port's stop event, so that
        // a failure does not hang the test.
        if (done.wait_for(std::chrono::duration<double, std::milli>(3 * bound_ms)) !=
            std::future_status::ready)
            device.port.SignalStop();
        const int result = done.get();
        const double elapsed_ms = MillisecondsSince(start);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(text, c.expected_text);
        EXPECT_LT(elapsed_ms, bound_ms);
        EXPECT_EQ(instrument.Entries(c.logged).size(), c.sends);
        EXPECT_EQ(instrument.Entries("stream").size(), 1u);
        device.port.link_mode = kLinkTulm;
    }
}

} // namespace
