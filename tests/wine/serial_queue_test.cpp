// The Win32 port against a loader whose answer is whole in the receive queue before the port sets
// its event mask, with the Windows driver's rule for such characters modelled (comm_event_model.h):
// the answer is taken from the queue, not awaited until the time-out and drawn again by a resend.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "package/package.h"
#include "protocol/exchange.h"
#include "tests/wine/comm_event_model.h"
#include "tests/support/wine_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using winsim::LogNumber;
using winsim::LogText;
using winsim::WineSim;

// Sets the port to the loader's link settings, as the simulator logs them at its start.
void UseLoaderLink(const WineSim& sim, Sio& port) {
    const auto start = sim.Entries("start");
    ASSERT_EQ(start.size(), 1u);
    const std::string loader = start[0].substr(start[0].find("\"loader_link\""));
    port.settings.baud_rate = static_cast<std::uint32_t>(LogNumber(loader, "baud"));
    port.settings.stop_bits = static_cast<int>(LogNumber(loader, "stop"));
    if (LogText(loader, "parity") == "odd")
        port.settings.ParityCode = 4;
}

// Wine's own serial layer would hide the fault: a WaitCommEvent started with a character queued
// completes at once with EV_RXCHAR, whether the mask was set before that character arrived or
// after (tried on a pseudo-terminal: the wait returns TRUE at once with events 0x1 in both
// orders). The model answers as the Windows driver does: no event for those characters. A port
// that only waits for events then hears nothing, times out, and sends the packet again.
TEST(WineQueuedAnswer, AnAnswerQueuedBeforeTheMaskIsTakenAndItsPacketSentOnce) {
    const std::string dir = std::string(ZORVANE_NATIVE_DIR) + "/package/";
    const std::string query = winsim::ReadUnixFile(dir + "loader_query.bin");
    ASSERT_FALSE(query.empty());
    const std::string list = winsim::ReadUnixFile(dir + "package_records.bin");
    std::deque<std::vector<std::uint8_t>> records;
    ASSERT_TRUE(ParsePackageRecords(
                    std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()), records)
                    .ok());
    const std::string announcement(records.front().begin(), records.front().end());

    struct Case {
        const char* what;
        const char* options;
        const std::string& packet;
        std::string reply;
        int bound_ms; // a "U" ends the answer at once; the identity ends by one silent wait
    };
    const int reply_timeout = 1000;
    const Case cases[] = {
        // A strict loader refuses a copy of the record it has taken.
        {"a record's U", "--start-in-loader --copy-answer refuse", announcement, "U", reply_timeout},
        // identifier 0x5158 ("QX") and version 0x3135 ("15")
        {"the loader's identity", "--start-in-loader --loader-id 20824 --loader-version 12597", query, "QX15",
         2 * reply_timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WineSim sim(c.options);
        ASSERT_TRUE(sim.ok()) << "simulator did not start on " << sim.com();
        Device device;
        device.reply_timeout = reply_timeout;
        std::snprintf(device.port.settings.port_name, sizeof device.port.settings.port_name, "%s",
                      sim.com().c_str());
        ASSERT_NO_FATAL_FAILURE(UseLoaderLink(sim, device.port));
        ASSERT_EQ(device.port.Open(), 0);

        comm_model::HoldMaskUntilQueued(static_cast<DWORD>(c.reply.size()));
        std::uint8_t reply[8] = {};
        unsigned length = 0;
        std::string text;
        const auto start = Clock::now();
        const int result = send_raw_packet(device, reinterpret_cast<const std::uint8_t*>(c.packet.data()),
                                           static_cast<std::uint16_t>(c.packet.size()), reply, length, text);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        comm_model::HoldMaskUntilQueued(0);
        device.port.Close();

        // The fixture did its part: the whole answer was queued when the mask was set, and no
        // event announced it.
        EXPECT_GE(comm_model::MasksSetAfterTheAnswer(), 1);
        EXPECT_EQ(comm_model::ReceiveEvents(), 0);
        EXPECT_EQ(result, kPacketReply) << text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), length), c.reply);
        EXPECT_LT(elapsed, c.bound_ms);
        sim.Stop();
        EXPECT_EQ(sim.Entries("packet").size(), 1u) << "the packet went out more than once";
    }
}

} // namespace
