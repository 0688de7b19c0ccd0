// Loader answers tied to packets by order and count: the test plays a boot loader byte by byte on
// the far end of a pseudo-terminal, answering the packets and copies it has read with a script.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/exchange.h"
#include "tests/support/pty_peer.h"

namespace {

// What the loader does: read `packets` packets (each ends with a line feed), then send `first`,
// wait `gap_ms`, send `then`.
struct Script {
    int packets;
    std::string first;
    int gap_ms;
    std::string then;
};

struct Case {
    const char* what;
    Script script;
    int result;
    std::string reply;
    unsigned given_up; // owed answers that never came within the bound
    bool settled;      // settle_loader_answers after the packet
};

TEST(LoaderAnswers, EachAnswerIsCountedAgainstThePacketsAndCopiesSent) {
    // An owed answer is awaited for the time-out beyond the longest first answer (here about one
    // time-out, 200 ms): 400 ms. The cases keep 200 ms away from either side of that bound.
    constexpr int kReplyTimeoutMs = 200;
    const Case cases[] = {
        {"answered in time", {1, "U", 0, ""}, kPacketReply, "U", 0, true},
        // The packet and two copies answered all at once: three acknowledgements. Four "U" are never
        // read as the loader's identity: one more than was asked for, whose is whose is unknown.
        {"three answers together for a packet and two copies", {3, "UUU", 0, ""}, kPacketReply, "U", 0, true},
        {"four U for a packet and two copies", {3, "UUUU", 0, ""}, kPacketUncertain, "", 0, true},
        {"the copy's answer later than the packet's but within the bound",
         {2, "U", 150, "U"},
         kPacketReply,
         "U",
         0,
         true},
        {"the copy refused as a repeat after the packet's acknowledgement",
         {2, "U", 20, std::string(1, '\0')},
         kPacketReply,
         "U",
         0,
         true},
        // The packet's own answer was lost, or the copy never reached the loader.
        {"the copy's answer never comes", {2, "U", 0, ""}, kPacketReply, "U", 1, true},
        // Given up, then heard after the last packet: the verdicts read may be one packet behind.
        {"the copy's answer comes after the bound", {2, "U", 600, "U"}, kPacketReply, "U", 1, false},
        {"two answers to one packet", {1, "UU", 0, ""}, kPacketUncertain, "", 0, true},
        {"a refusal answered first is the verdict",
         {2, std::string(1, '\x15'), 10, "U"},
         kPacketReply,
         std::string(1, '\x15'),
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer;
        ASSERT_TRUE(peer.ok());
        DeviceIO link;
        std::snprintf(link.port.settings.port_name, sizeof link.port.settings.port_name, "%s",
                      peer.port_name().c_str());
        link.port.settings.baud_rate = 115200;
        link.reply_timeout = kReplyTimeoutMs;
        ASSERT_EQ(link.port.Open(), 0);
        std::thread loader([&] {
            for (int i = 0; i < c.script.packets; ++i)
                if (peer.Read(4096, '\n', 2000).empty())
                    return;
            peer.Write(c.script.first);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.script.gap_ms));
            peer.Write(c.script.then);
        });
        const std::uint8_t packet[] = {0x01, 0x02, 0x03};
        std::uint8_t reply[4] = {};
        unsigned length = 0;
        std::string text;
        const int result = send_raw_packet(link, packet, sizeof packet, reply, length, text);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), length), c.reply);
        EXPECT_EQ(link.loader_answers.owed, 0u);
        EXPECT_EQ(link.loader_answers.given_up, c.given_up);
        if (c.result == kPacketReply) {
            EXPECT_EQ(settle_loader_answers(link), c.settled);
        }
        loader.join();
        link.port.Close();
    }
}

} // namespace
