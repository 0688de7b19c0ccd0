// The POSIX Sio against a pseudo-terminal whose far end the test plays itself, byte by byte: the
// end rules, pauses, limits and hang-ups that the simulated instrument cannot produce. The cases
// every backend shares are in tests/contract/serial_contract_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <termios.h>

#include "serial/sio.h"
#include "tests/support/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

class SioPty : public ::testing::Test, protected PtyExchange {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        Use(peer.port_name());
    }
};

TEST_F(SioPty, CharacterTimeIsComputedBeforeTheBaudRateIsRefused) {
    sio.settings.baud_rate = 1000;
    sio.settings.stop_bits = 2;
    EXPECT_EQ(sio.Open(), -2);
    EXPECT_FLOAT_EQ(sio.char_time_ms, 12.0f);
    sio.Close();
}

TEST_F(SioPty, OpenSetsTheRateAndStopBitsOnTheLine) {
    sio.settings.baud_rate = 256000;
    sio.settings.stop_bits = 2;
    ASSERT_EQ(sio.Open(), 0);
    termios tio; // the master side reads the settings of the port's side
    ASSERT_EQ(tcgetattr(peer.master(), &tio), 0);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
    constexpr tcflag_t kOtherRate = 0010000; // the kernel's BOTHER: the rate is given as a number
    EXPECT_EQ(tio.c_cflag & CBAUD, kOtherRate);
}

TEST_F(SioPty, PortIsExclusive) {
    ASSERT_EQ(sio.Open(), 0);
    Sio second;
    std::memcpy(second.settings.port_name, sio.settings.port_name, sizeof sio.settings.port_name);
    EXPECT_EQ(second.Open(), -1);
    EXPECT_EQ(sio.Close(), 0);
    EXPECT_EQ(second.Open(), 0);
}

TEST_F(SioPty, TulmAnswerEndsAtCarriageReturn) {
    ASSERT_EQ(sio.Open(), 0);
    peer.Write("stale"); // queued before the transfer: discarded, never part of the answer
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sio.wait_timeout_ms = 2000;
    EXPECT_EQ(Exchange("#HGHGTMOHPGMO\r", {"#ANSWER\r"}, 37), kTransferDone);
    EXPECT_EQ(received, "#HGHGTMOHPGMO\r");
    EXPECT_EQ(Answer(), "#ANSWER\r");
    EXPECT_LT(elapsed_ms, 1000); // ended by the carriage return, not by the silence
}

TEST_F(SioPty, SlowButSteadyAnswerIsNotCutOff) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 400;
    // Each group comes 300 ms after the last: the whole answer takes longer than one wait.
    EXPECT_EQ(Exchange("#R\r", {"#AB", "CD", "EF\r"}, 37, 300), kTransferDone);
    EXPECT_EQ(Answer(), "#ABCDEF\r");
}

TEST_F(SioPty, SilenceGivesTwoWithNothingReceived) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 150;
    EXPECT_EQ(Exchange("#R\r", {}, 37), kTransferTimeout);
    EXPECT_EQ(count, 0u);
    EXPECT_GE(elapsed_ms, 140);
    EXPECT_EQ(answer[0], 0);
}

// The rules of every mode are the end machine's (tests/core/serial_answer_end_test.cpp); here the
// port feeds it what the line brings and waits as long as it says: an answer complete by its
// content, one ended by the quiet pause after a "U", one that only silence ends.
TEST_F(SioPty, EndRulesOfEachLinkMode) {
    struct Case {
        std::uint8_t mode;
        const char* reply;
        bool ends_early; // complete by content, before the silence time-out
    };
    const Case cases[] = {
        {kLinkTulm, "#X\r", true}, {kLinkTulm, "#X\n", false}, {kLinkModbusRtu, "\x10\x05\r", false},
        {kLinkLoader, "U", true},  {kLinkLoader, "E", false},
    };
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + " reply " + c.reply);
        sio.link_mode = c.mode;
        EXPECT_EQ(Exchange("Q\n", {c.reply}, 37), kTransferDone);
        EXPECT_EQ(Answer(), c.reply);
        if (c.ends_early)
            EXPECT_LT(elapsed_ms, 250);
        else
            EXPECT_GE(elapsed_ms, 290);
    }
}

TEST_F(SioPty, LoaderAcknowledgementPausesFiveCharacterTimes) {
    sio.settings.baud_rate = 1200; // one character 11/1.2 ms, so the pause is ceil(45.8) = 46 ms
    ASSERT_EQ(sio.Open(), 0);
    sio.link_mode = kLinkLoader;
    sio.wait_timeout_ms = 2000;
    Clock::time_point reply_sent;
    std::thread instrument([&] {
        peer.Read(3);
        reply_sent = Clock::now();
        peer.Write("U");
    });
    count = 4;
    const int result = sio.Transfer(reinterpret_cast<const std::uint8_t*>("GH\n"), 3, answer, count);
    const auto returned = Clock::now();
    instrument.join();
    EXPECT_EQ(result, kTransferDone);
    EXPECT_EQ(Answer(), "U");
    const double after_reply_ms = std::chrono::duration<double, std::milli>(returned - reply_sent).count();
    EXPECT_GE(after_reply_ms, 46.0);
    EXPECT_LT(after_reply_ms, 1500.0); // well before the silence time-out
}

TEST_F(SioPty, CountStopsAtTheMaximumAndOnlySilenceEndsTheTransfer) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 200;
    EXPECT_EQ(Exchange("Q\r", {"#123456789"}, 4), kTransferDone);
    EXPECT_EQ(Answer(), "#123");
    // A carriage return after the maximum does not end it either.
    EXPECT_EQ(Exchange("Q\r", {"#1234\r"}, 4), kTransferDone);
    EXPECT_EQ(Answer(), "#123");
    EXPECT_GE(elapsed_ms, 190);
    // Only the low byte of the count is the maximum.
    EXPECT_EQ(Exchange("Q\r", {"#B\r"}, 0x103), kTransferDone);
    EXPECT_EQ(Answer(), "#B\r");
}

TEST_F(SioPty, LineThatHangsUpReportsItsDeviceGone) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 5000;
    std::thread cutter([&] {
        peer.Read(2);
        peer.Hangup();
    });
    count = 37;
    const auto start = Clock::now();
    // While the answer is awaited, and on the next request, which can no longer be written.
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("Q\r"), 2, answer, count),
              kTransferPortGone);
    EXPECT_LT(MillisecondsSince(start), 2000);
    cutter.join();
    count = 37;
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("Q\r"), 2, answer, count),
              kTransferPortGone);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

} // namespace
