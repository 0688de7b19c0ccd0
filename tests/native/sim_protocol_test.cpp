// An instrument set to a foreign bus protocol: it ignores TULM frames and every wake frame but its
// own protocol's, answers that one as its protocol does, and speaks TULM afterwards.
#include <gtest/gtest.h>

#include "protocol/wire_constants.h"
#include "tests/support/sim_runner.h"

using namespace simtest;

namespace {

// One foreign protocol as the simulator is set to it: the link mode its wake frames are framed in,
// and how its answer ends.
struct Mode {
    BusProtocol protocol;
    int link_mode;
    char end; // last character of the answer; '\0' for Modbus RTU, which has none
};

// Each test loops over all three, and each mode also acts as the "other" protocol for the rest.
const Mode kModes[] = {
    {BusProtocol::ModbusRtu, kLinkModbusRtu, '\0'},
    {BusProtocol::ModbusAscii, kLinkModbusAscii, '\n'},
    {BusProtocol::Dcon, kLinkDcon, '\r'},
};

// DCON frames carry their own wake payload, while both Modbus modes share one, framed by
// build_probe_frame for the given link mode. The default address of 16 is the one each instrument
// answers to.
std::string wake_frame(int link_mode, std::uint8_t address = 16) {
    if (link_mode == kLinkDcon)
        return build_probe_frame(link_mode, address, wire::kDconWakePayload);
    return build_probe_frame(link_mode, address, wire::kModbusWakePayload);
}

} // namespace

TEST(SimProtocol, EachModeWakesOnlyOnItsOwnFrame) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(BusProtocolName(mode.protocol));
        SimOptions options;
        options.protocol = mode.protocol;
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        RawClient client(sim.path());

        // Before the wake the instrument answers nothing, not even a TULM request; then other
        // protocols' wake frames, and its own addressed to 17, must each stay unanswered.
        EXPECT_EQ(client.Exchange(read_request("dev"), 150), "") << "a TULM frame before the wake";
        for (const Mode& other : kModes) {
            if (other.link_mode == mode.link_mode)
                continue;
            client.Send(wake_frame(other.link_mode));
            EXPECT_EQ(client.Listen(150), "") << "wake frame of " << BusProtocolName(other.protocol);
        }
        client.Send(wake_frame(mode.link_mode, 17));
        EXPECT_EQ(client.Listen(150), "") << "wake frame to another address";

        client.Send(wake_frame(mode.link_mode));
        // Modbus RTU has no end character, so the read ends after 100 ms of silence. The other
        // modes stop at '\n' or '\r', waiting up to 1000 ms.
        const std::string answer = client.Receive(mode.end, mode.end ? 1000 : 100);
        const ProbeAnswer probe = parse_probe_answer(mode.link_mode, answer);
        EXPECT_EQ(probe.result, kProbeOk) << answer;
        ASSERT_FALSE(probe.bytes.empty());
        // The first byte of the answer is the instrument's address.
        EXPECT_EQ(probe.bytes[0], 16);
        if (mode.link_mode == kLinkDcon) {
            EXPECT_EQ(answer.front(), '!');
        } else {
            // The echo of a write single coil: the five payload bytes after the address.
            EXPECT_EQ(
                std::vector<std::uint8_t>(probe.bytes.begin() + 1, probe.bytes.end()),
                std::vector<std::uint8_t>(wire::kModbusWakePayload.begin(), wire::kModbusWakePayload.end()));
        }

        const FrameAnswer dev = parse_answer_frame(client.Exchange(read_request("dev")));
        EXPECT_TRUE(dev.checksum_ok);
        EXPECT_EQ(reversed(answer_data(dev)), "QX470");
        // Exactly one wake entry with the switch verdict: the unanswered frames before it logged
        // none with that verdict.
        EXPECT_EQ(sim.Log({"\"event\":\"wake\"", "\"verdict\":\"switching to TULM\""}).size(), 1u);
    }
}

// An instrument set to TULM answers none of the three wake frames and still answers a TULM request
// afterwards.
TEST(SimProtocol, TulmInstrumentIgnoresWakeFrames) {
    SimRunner sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    for (const Mode& mode : kModes) {
        client.Send(wake_frame(mode.link_mode));
        EXPECT_EQ(client.Listen(150), "") << BusProtocolName(mode.protocol);
    }
    EXPECT_FALSE(client.Exchange(read_request("dev")).empty());
}

TEST(SimProtocol, ModbusRtuWakeSplitAcrossWritesAfterLineNoise) {
    SimOptions options;
    options.protocol = BusProtocol::ModbusRtu;
    SimRunner sim(options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    RawClient client(sim.path());
    const std::string wake = wake_frame(kLinkModbusRtu);
    // Three stray bytes come first, then the wake frame in two writes split after its third byte.
    // The answer must equal the whole wake frame, which a write single coil echoes back.
    client.Send("\x01\x03\x00");
    client.Send(wake.substr(0, 3));
    client.Send(wake.substr(3));
    EXPECT_EQ(client.Receive('\0', 100), wake);
}
