// The POSIX serial port with the test shim preloaded: modem lines and line errors that a
// pseudo-terminal lacks, seen through the shim's log and its break counter, with the test playing
// the far end (a break reaches this port with the character the line delivers).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/sio.h"
#include "tests/support/pty_peer.h"

namespace {

struct ShimEvent {
    double t;
    std::string what; // "rts" or "write"
    int value;
};

class SioShim : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("ZORVANE_SHIM_DIR");
        ASSERT_NE(dir, nullptr) << "run with the pseudo-terminal shim preloaded";
        ASSERT_TRUE(peer.ok());
        base = std::string(dir) + "/pts-" + std::to_string(peer.number());
        std::remove((base + ".log").c_str());
        std::remove((base + ".breaks").c_str());
        NamePort(sio, peer.port_name());
    }
    void TearDown() override {
        std::remove((base + ".log").c_str());
        std::remove((base + ".breaks").c_str());
    }

    std::vector<ShimEvent> Events() const {
        std::vector<ShimEvent> events;
        std::ifstream in(base + ".log");
        ShimEvent e;
        while (in >> e.t >> e.what >> e.value)
            events.push_back(e);
        return events;
    }

    int Request(const std::string& request, const std::string& reply) {
        std::thread instrument([&] {
            peer.Read(request.size());
            if (!reply.empty())
                peer.Write(reply);
        });
        unsigned count = 37;
        const int result = sio.Transfer(reinterpret_cast<const std::uint8_t*>(request.data()),
                                        static_cast<unsigned>(request.size()), answer, count);
        instrument.join();
        return result;
    }

    PtyPeer peer;
    Sio sio;
    std::string base;
    std::uint8_t answer[64];
};

TEST_F(SioShim, AutomaticConverterLeavesRtsAlone) {
    ASSERT_EQ(sio.Open(), 0);
    const std::size_t after_open = Events().size();
    ASSERT_EQ(Request("#HGHGTMOHPGMO\r", "#A\r"), kTransferDone);
    const std::vector<ShimEvent> all = Events();
    for (std::size_t i = after_open; i < all.size(); ++i)
        EXPECT_EQ(all[i].what, "write");
}

TEST_F(SioShim, BreakOnTheLineEndsTheTransferWithThree) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 2000;
    std::thread instrument([&] {
        peer.Read(3);
        std::ofstream(base + ".breaks", std::ios::app) << 'B';
        peer.Write(std::string(1, '\0')); // a break arrives as a zero character
    });
    unsigned count = 37;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("#R\r"), 3, answer, count),
              kTransferLineError);
    EXPECT_LT(MillisecondsSince(start), 1500);
    instrument.join();
    // A break counted before the transfer began is not this transfer's.
    EXPECT_EQ(Request("#R\r", "#A\r"), kTransferDone);
}

TEST_F(SioShim, ErrorWhileTheRequestGoesOutDoesNotSpoilACompleteAnswer) {
    ASSERT_EQ(sio.Open(), 0);
    sio.wait_timeout_ms = 2000;
    std::thread instrument([&] {
        peer.Read(3);
        std::ofstream(base + ".breaks", std::ios::app) << 'B';
        peer.Write("#A\r");
    });
    unsigned count = 37;
    EXPECT_EQ(sio.Transfer(reinterpret_cast<const std::uint8_t*>("#R\r"), 3, answer, count), kTransferDone);
    instrument.join();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), count), "#A\r");
}

} // namespace
