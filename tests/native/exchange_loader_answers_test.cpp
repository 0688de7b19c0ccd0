// Loader answers tied to packets by order and count: the test plays a boot loader byte by byte on
// the far end of a pseudo-terminal, answering the packets and copies it has read with a script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
        NamePort(link.port, peer.port_name());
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
            EXPECT_EQ(settle_loader_answers(link) == kPacketReply, c.settled);
        }
        loader.join();
        link.port.Close();
    }
}

} // namespace

namespace {

// One step of a scripted boot loader on the far end of the line.
struct Step {
    enum Kind { Packet, Send, Echo, Wait, Stream } kind;
    std::string bytes; // Send: these bytes; Stream: the byte sent every `ms` for two seconds
    int ms = 0;
};

Step Packet() {
    return {Step::Packet, "", 0};
}
Step Send(std::string bytes) {
    return {Step::Send, std::move(bytes), 0};
}
Step Echo() {
    return {Step::Echo, "", 0};
}
Step Wait(int ms) {
    return {Step::Wait, "", ms};
}
Step Stream(char byte, int every_ms) {
    return {Step::Stream, std::string(1, byte), every_ms};
}

struct CountCase {
    const char* what;
    std::vector<Step> loader;
    // The packets the program sends, one after another (a pause of `between_ms` before each but the
    // first), and what the last of them returns.
    int packets;
    int between_ms;
    int result;
    std::string reply;
    bool strange;
    // What settle_loader_answers then says; a stop is signalled `stop_in_settle_ms` into it.
    int settled;
    int stop_in_settle_ms;
};

// Every byte the line brings is counted as an answer, in order, whatever the reads it came in and
// whenever it came; four bytes are an identity only as the one reply to a packet sent once; and a
// listen that ended for any reason but silence is never taken for silence.
TEST(LoaderAnswers, EveryByteIsCountedAndOnlySilenceIsSilence) {
    const std::string frame =
        "#GHIJKL\r"; // the instrument's late answer to "LOAD": no answer of the loader's
    const std::string four_answers("U\0\0\0", 4);
    const CountCase cases[] = {
        {"a second U after the pause, before the next packet",
         {Packet(), Send("U"), Wait(30), Send("U"), Packet(), Send("U")},
         2,
         150,
         kPacketUncertain,
         "",
         false,
         kPacketReply,
         0},
        {"an identity whose first byte is 0x55, written a byte at a time",
         {Packet(), Send("\x55"), Send("\xAA"), Send("\x01"), Send("\x02")},
         1,
         0,
         kPacketReply,
         "\x55\xAA\x01\x02",
         false,
         kPacketReply,
         0},
        // The first send draws only the instrument's frame, two more nothing; the fourth is answered
        // for all four.
        {"four one-byte answers for four sends",
         {Packet(), Send(frame), Packet(), Packet(), Packet(), Send(four_answers)},
         1,
         0,
         kPacketReply,
         "U",
         false,
         kPacketReply,
         0},
        {"five one-byte answers for four sends",
         {Packet(), Send(frame), Packet(), Packet(), Packet(), Send(four_answers + "U")},
         1,
         0,
         kPacketUncertain,
         "",
         true,
         kPacketReply,
         0},
        {"a turn-around byte before the U",
         {Packet(), Send(std::string(1, '\0')), Send("U")},
         1,
         0,
         kPacketUncertain,
         "",
         true,
         kPacketReply,
         0},
        {"the packet echoed by the converter, then U",
         {Packet(), Echo(), Send("U")},
         1,
         0,
         kPacketReply,
         "U",
         false,
         kPacketReply,
         0},
        // The copy's answer is owed, and its listen meets a line that never falls silent.
        {"an owed answer's listen on an endless line",
         {Packet(), Packet(), Send("U"), Wait(20), Stream('x', 5)},
         1,
         0,
         kPacketTimeout,
         "U",
         false,
         kPacketReply,
         0},
        // The copy's answer is given up; the last listen meets an endless line, or is stopped.
        {"the last listen on an endless line",
         {Packet(), Packet(), Send("U"), Wait(450), Stream('x', 5)},
         1,
         0,
         kPacketReply,
         "U",
         false,
         kPacketTimeout,
         0},
        {"the last listen stopped",
         {Packet(), Packet(), Send("U")},
         1,
         0,
         kPacketReply,
         "U",
         false,
         kPacketLineErrors,
         50},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer;
        ASSERT_TRUE(peer.ok());
        DeviceIO link;
        NamePort(link.port, peer.port_name());
        link.port.settings.baud_rate = 9600; // the pause after a "U" is 6 ms
        link.reply_timeout = 200;
        ASSERT_EQ(link.port.Open(), 0);
        std::thread loader([&] {
            std::string last;
            for (const Step& step : c.loader) {
                switch (step.kind) {
                case Step::Packet:
                    last = peer.Read(4096, '\n', 3000);
                    if (last.empty())
                        return;
                    break;
                case Step::Send:
                    peer.Write(step.bytes);
                    break;
                case Step::Echo:
                    peer.Write(last);
                    break;
                case Step::Wait:
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                    break;
                case Step::Stream:
                    for (int t = 0; t < 2000; t += step.ms) {
                        peer.Write(step.bytes);
                        std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                    }
                    break;
                }
            }
        });
        const std::uint8_t packet[] = {0x01, 0x02, 0x03};
        std::uint8_t reply[4] = {};
        unsigned length = 0;
        std::string text;
        int result = -100;
        for (int i = 0; i < c.packets; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(c.between_ms));
            result = send_raw_packet(link, packet, sizeof packet, reply, length, text);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), length), c.reply);
        if (result == kPacketUncertain) {
            EXPECT_EQ(link.loader_answers.strange, c.strange);
        }
        if (result == kPacketReply) {
            std::thread stopper;
            if (c.stop_in_settle_ms > 0)
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.stop_in_settle_ms));
                    link.port.SignalStop();
                });
            EXPECT_EQ(settle_loader_answers(link), c.settled);
            if (stopper.joinable())
                stopper.join();
            link.port.ResetStop();
        }
        loader.join();
        link.port.Close();
    }
}

} // namespace
