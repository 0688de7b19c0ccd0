// The POSIX Sio against a pseudo-terminal whose far end the test plays itself.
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

TEST_F(SioPty, OpenChecksSettingsInOrderAndKeepsTheHandleOnFailure) {
    struct Case {
        const char* what;
        int parity, data_bits, stop_bits;
        std::uint32_t baud;
        int expected;
    };
    const Case cases[] = {
        {"parity code 6", 6, 8, 1, 9600, -2},
        {"data bits 9", 3, 9, 1, 9600, -3},
        {"stop bits 3", 3, 8, 3, 9600, -2},
        {"baud 1000", 3, 8, 1, 1000, -2},
        {"data bits are checked before stop bits", 3, 4, 3, 9600, -3},
        {"parity is checked before data bits", 7, 9, 1, 9600, -2},
        {"odd parity", 4, 8, 1, 9600, 0},
        {"baud 256000", 3, 8, 2, 256000, 0},
        {"baud 14400", 0, 8, 1, 14400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sio.settings.ParityCode = c.parity;
        sio.settings.data_bits = c.data_bits;
        sio.settings.stop_bits = c.stop_bits;
        sio.settings.baud_rate = c.baud;
        EXPECT_EQ(sio.Open(), c.expected);
        EXPECT_TRUE(sio.IsOpen());  // left open until the caller's next Close
        EXPECT_EQ(sio.Close(), 0);
        EXPECT_FALSE(sio.IsOpen());
    }
}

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
    termios tio;  // the master side reads the settings of the port's side
    ASSERT_EQ(tcgetattr(peer.master(), &tio), 0);
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO));
    constexpr tcflag_t kOtherRate = 0010000;  // the kernel's BOTHER: the rate is given as a number
    EXPECT_EQ(tio.c_cflag & CBAUD, kOtherRate);
}

TEST(SioNoPort, MissingPortGivesMinusOneBeforeAnySettingIsChecked) {
    Sio sio;
    std::snprintf(sio.settings.port_name, sizeof sio.settings.port_name, "ttyNoSuchPort9");
    sio.settings.ParityCode = 6;
    EXPECT_EQ(sio.Open(), -1);
    EXPECT_FALSE(sio.IsOpen());
    EXPECT_EQ(sio.Close(), -2);
}

TEST_F(SioPty, ClosedPortRefusesCloseAndPurgeAndTransfersNothing) {
    EXPECT_EQ(sio.Close(), -2);
    EXPECT_EQ(sio.Purge(), -2);
    std::memset(answer, 'x', sizeof answer);
    count = 37;
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("#A\r"), 3, answer, count), kTransferStopped);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(peer.Read(1, '\0', 50), "");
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
    peer.Write("stale");  // queued before the transfer: discarded, never part of the answer
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sio.wait_timeout_ms = 2000;
    EXPECT_EQ(Exchange("#HGHGTMOHPGMO\r", {"#ANSWER\r"}, 37), kTransferDone);
    EXPECT_EQ(received, "#HGHGTMOHPGMO\r");
    EXPECT_EQ(Answer(), "#ANSWER\r");
    EXPECT_LT(elapsed_ms, 1000);  // ended by the carriage return, not by the silence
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

TEST_F(SioPty, EndRulesOfEachLinkMode) {
    struct Case {
        std::uint8_t mode;
        const char* reply;
        bool ends_early;  // complete by content, before the silence time-out
    };
    const Case cases[] = {
        {kLinkTulm, "#X\r", true},         {kLinkTulm, "#X\n", false},
        {kLinkModbusAscii, ":01\r\n", true}, {kLinkModbusAscii, ":01\r", false},
        {kLinkDcon, "!10\r", true},        {kLinkModbusRtu, "\x10\x05\r", false},
        {kLinkLoader, "U", true},          {kLinkLoader, "UUUU", false},
        {kLinkLoader, "E", false},         {9, "#X\r", false},
    };
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + " reply " + c.reply);
        sio.link_mode = c.mode;
        EXPECT_EQ(Exchange("Q\n", {c.reply}, 37), kTransferDone);
        EXPECT_EQ(Answer(), c.reply);
        if (c.ends_early) EXPECT_LT(elapsed_ms, 250);
        else EXPECT_GE(elapsed_ms, 290);
    }
}

TEST_F(SioPty, LoaderAcknowledgementPausesFiveCharacterTimes) {
    sio.settings.baud_rate = 1200;  // one character 11/1.2 ms, so the pause is ceil(45.8) = 46 ms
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
    EXPECT_LT(after_reply_ms, 1500.0);  // well before the silence time-out
}

TEST_F(SioPty, CountStopsAtTheMaximumAndOnlySilenceEndsTheTransfer) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 200;
    EXPECT_EQ(Exchange("Q\r", {"0123456789"}, 4), kTransferDone);
    EXPECT_EQ(Answer(), "0123");
    // A carriage return after the maximum does not end it either.
    EXPECT_EQ(Exchange("Q\r", {"01234\r"}, 4), kTransferDone);
    EXPECT_EQ(Answer(), "0123");
    EXPECT_GE(elapsed_ms, 190);
    // Only the low byte of the count is the maximum.
    EXPECT_EQ(Exchange("Q\r", {"AB\r"}, 0x103), kTransferDone);
    EXPECT_EQ(Answer(), "AB\r");
}

TEST_F(SioPty, StopEventEndsATransferAtOnce) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 5000;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sio.SignalStop();
    });
    EXPECT_EQ(Exchange("Q\r", {}, 37), kTransferStopped);
    stopper.join();
    EXPECT_LT(elapsed_ms, 2000);
    // Manual reset: it stays signalled until reset.
    EXPECT_EQ(Exchange("Q\r", {"#A\r"}, 37), kTransferStopped);
    sio.ResetStop();
    EXPECT_EQ(Exchange("Q\r", {"#A\r"}, 37), kTransferDone);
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
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("Q\r"), 2, answer, count), kTransferPortGone);
    EXPECT_LT(MillisecondsSince(start), 2000);
    cutter.join();
    count = 37;
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("Q\r"), 2, answer, count), kTransferPortGone);
    EXPECT_EQ(count, 0u);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(SioPause, BusyWaitLastsAtLeastTheTime) {
    const auto start = Clock::now();
    EXPECT_TRUE(Sio::PauseCharTimes(3.0f));
    EXPECT_GE(MillisecondsSince(start), 3.0);
}

TEST(SioPause, ExactSleepLastsItsTimeWhetherBusyWaitedOrSlept) {
    // Below 0.2 ms the whole time is busy-waited; above it most of it is slept.
    for (const double ms : {0.05, 0.3, 1.0, 7.0, 46.0}) {
        const auto start = Clock::now();
        Sio::SleepExactly(ms);
        const double took = MillisecondsSince(start);
        EXPECT_GE(took, ms) << ms;
        EXPECT_LT(took, 5.0 * ms + 50.0) << ms;  // a sleep ten times too long shows here
    }
}

}  // namespace
