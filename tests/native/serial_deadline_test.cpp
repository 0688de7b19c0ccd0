// The POSIX Sio on a line that never falls silent and on a driver that takes nothing: every
// transfer ends in bounded time instead of running for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "serial/sio.h"
#include "tests/support/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

class SioDeadline : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        NamePort(sio, peer.port_name());
        ASSERT_EQ(sio.Open(), 0);
        sio.link_mode = kLinkTulm;
    }
    void TearDown() override {
        streaming = false;
        if (streamer.joinable())
            streamer.join();
        sio.link_mode = kLinkTulm;
    }

    // The far end sends one byte every `every_ms` milliseconds until the test ends.
    void Stream(char byte, int every_ms) {
        streaming = true;
        streamer = std::thread([this, byte, every_ms] {
            while (streaming) {
                peer.Write(std::string(1, byte));
                std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
            }
        });
    }

    // One transfer, given at most `limit_ms` to end by itself; a transfer still running then is
    // ended through the stop event (so that a failing test does not hang) and reported as -1.
    int Transfer(const std::string& request, unsigned maximum, double limit_ms) {
        count = maximum;
        const auto start = Clock::now();
        auto done = std::async(std::launch::async, [&] {
            return sio.Transfer(reinterpret_cast<const std::uint8_t*>(request.data()),
                                static_cast<unsigned>(request.size()), answer, count);
        });
        if (done.wait_for(std::chrono::duration<double, std::milli>(limit_ms)) != std::future_status::ready)
            sio.SignalStop();
        const int result = done.get();
        elapsed_ms = MillisecondsSince(start);
        sio.ResetStop();
        return result;
    }

    PtyPeer peer;
    Sio sio;
    std::uint8_t answer[256];
    unsigned count = 0;
    double elapsed_ms = 0;
    std::atomic<bool> streaming{false};
    std::thread streamer;
};

TEST_F(SioDeadline, StreamingLineEndsEveryLinkModeAsNoAnswerOnceTheAnswerIsFull) {
    // A byte every 5 ms never lets the line fall silent, and none of them ends an answer by content.
    constexpr int kEveryMs = 5;
    Stream('\0', kEveryMs);
    sio.wait_timeout_ms = 200;
    struct Case {
        std::uint8_t mode;
        unsigned maximum;
    };
    for (const Case c : {Case{kLinkTulm, 37}, Case{kLinkModbusRtu, 37}, Case{kLinkLoader, 4}}) {
        SCOPED_TRACE("link mode " + std::to_string(c.mode));
        sio.link_mode = c.mode;
        // The answer is full after `maximum` bytes; the line then has two waits to fall silent.
        const double bound_ms = 2.0 * c.maximum * kEveryMs + 3 * sio.wait_timeout_ms;
        EXPECT_EQ(Transfer("Q\r", c.maximum, 10 * bound_ms), kTransferTimeout);
        EXPECT_EQ(count, 0u); // what the line carried is no answer
        EXPECT_EQ(answer[0], 0);
        EXPECT_GE(elapsed_ms, 2 * sio.wait_timeout_ms);
        EXPECT_LT(elapsed_ms, bound_ms);
    }
}

TEST_F(SioDeadline, CompleteAnswerStandsEvenIfTheLineGoesOnAfterIt) {
    sio.wait_timeout_ms = 200;
    // A TULM answer whose carriage return comes in time ends the transfer by content; what the
    // line carries afterwards is left for the next transfer to discard.
    std::thread instrument([&] {
        peer.Read(2);
        peer.Write("#AB");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        peer.Write("CD\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 60; ++i) {
            peer.Write(std::string(1, '\0'));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(Transfer("Q\r", 37, 5000), kTransferDone);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), count), "#ABCD\r");
    instrument.join();
}

TEST_F(SioDeadline, DriverThatTakesNothingEndsTheWriteWithALineError) {
    // Nobody reads the far end: the pseudo-terminal's queue fills and never drains again.
    sio.wait_timeout_ms = 200;
    const std::string request(1 << 20, 'G');
    EXPECT_EQ(Transfer(request, 4, 10000), kTransferLineError);
    EXPECT_EQ(count, 0u);
    // A wait for room ends after twice the write time-out constant without progress; the
    // pseudo-terminal may take one more piece into its line discipline before it stops for good.
    EXPECT_LT(elapsed_ms, 3 * (2 * sio.timeouts[4]) + 1000);
}

} // namespace
