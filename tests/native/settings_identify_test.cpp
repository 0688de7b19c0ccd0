// The instrument check of the settings page against the simulated instrument, over a real
// pseudo-terminal: the outcome, and what went over the wire in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "ids_texts.h"
#include "protocol/frame_codec.h"
#include "protocol/wire_constants.h"
#include "settings/identify.h"
#include "sim/event_log.h"
#include "text/json.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sim_runner.h"
#include "tests/support/wire_log.h"

namespace {

using wire_log::LogNumber;

class Identify : public ::testing::Test {
  protected:
    // A link of the test's own, left in another link mode: the check must end in the TULM mode and
    // never need a current device.
    void Serve(SimOptions options = {}) {
        instrument = std::make_unique<simtest::SimRunner>(std::move(options));
        ASSERT_TRUE(instrument->ok()) << instrument->error();
        NamePort(link.port, instrument->path());
        link.port.link_mode = kLinkDcon;
        CreateIdentityParameters(parameters);
        std::strcpy(header.device_id, "QX470");
    }

    PageOutcome Run() {
        const PageOutcome outcome = IdentifyInstrument(link, parameters, header);
        EXPECT_EQ(link.port.link_mode.load(), kLinkTulm);
        return outcome;
    }

    void TearDown() override { link.port.Close(); }

    Parameter& Named(const char* name) {
        Parameter* parameter = nullptr;
        EXPECT_TRUE(FindParameter(parameters, name, parameter));
        return *parameter;
    }

    // What reached the instrument, in order: "dev" and "ver" for TULM requests (heard or not), "rtu",
    // "ascii" and "dcon" for wake frames (answered, unheard or taken for noise), "?" for the rest.
    std::vector<std::string> Wire() const {
        const std::string dev = build_request_frame(16, 8, true, hash_name("dev"), {});
        const std::string ver = build_request_frame(16, 8, true, hash_name("ver"), {});
        const std::pair<std::string, std::string> known[] = {
            {"dev", dev},
            {"ver", ver},
            {"rtu", build_probe_frame(kLinkModbusRtu, 16, wire::kModbusWakePayload)},
            {"ascii", build_probe_frame(kLinkModbusAscii, 16, wire::kModbusWakePayload)},
            {"dcon", build_probe_frame(kLinkDcon, 16, wire::kDconWakePayload)},
        };
        std::vector<std::string> entries;
        for (const char* event : {"frame", "wake", "ignored"})
            for (const std::string& entry : instrument->Entries(event))
                entries.push_back(entry);
        std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            return LogNumber(a, "t") < LogNumber(b, "t");
        });
        std::vector<std::string> seen;
        for (const std::string& entry : entries) {
            std::string label = "?";
            for (const auto& [name, frame] : known)
                if (entry.find("\"raw\":" + text::JsonQuoted(frame)) != std::string::npos)
                    label = name;
            seen.push_back(label);
        }
        return seen;
    }

    static std::vector<std::string> Times(int n, const std::string& label) {
        return std::vector<std::string>(static_cast<std::size_t>(n), label);
    }

    static std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    std::unique_ptr<simtest::SimRunner> instrument;
    DeviceIO link;
    ParameterMap parameters;
    PackageHeader header{};
};

TEST_F(Identify, IdentifierDecidesBetweenNextAndText135) {
    struct Case {
        const char* dev;
        PageOutcome expected;
    };
    const Case cases[] = {
        {"QX470", {WizardPage::Next, 0, false}},
        {"qx470", {WizardPage::Next, 0, false}}, // letter case does not count
        {"QX471", {WizardPage::NoLoading, IDR_RTF_135, false}},
        {"QX47", {WizardPage::NoLoading, IDR_RTF_135, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dev);
        SimOptions options;
        options.device_id = c.dev;
        options.version = "1.09";
        parameters.DeleteAll();
        Serve(options);
        EXPECT_EQ(Run(), c.expected);
        EXPECT_EQ(Named("dev").value_text, c.dev);
        EXPECT_EQ(Named("ver").value_text, "1.09");
        EXPECT_EQ(Wire(), (std::vector<std::string>{"dev", "ver"}));
    }
}

TEST_F(Identify, EveryCheckStartsWithoutTheValuesOfTheLastInstrument) {
    // One instrument identified, then the next check on the same parameters: whatever it cannot
    // read reads "Нет данных", never the earlier instrument's identifier or version.
    Serve();
    ASSERT_EQ(Run(), (PageOutcome{WizardPage::Next, 0, false}));
    ASSERT_EQ(Named("ver").value_text, "1.15");
    const struct {
        const char* what;
        SimOptions options;
        const char* dev;
    } cases[] = {
        {"silent instrument",
         [] {
             SimOptions o;
             o.mute = true;
             return o;
         }(),
         kNoData},
        {"\"ver\" unheard",
         [] {
             SimOptions o;
             o.mute_names = {"ver"};
             return o;
         }(),
         "QX470"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Another instrument on another line; the parameters stay those of the first check.
        link.port.Close();
        instrument = std::make_unique<simtest::SimRunner>(c.options);
        ASSERT_TRUE(instrument->ok()) << instrument->error();
        NamePort(link.port, instrument->path());
        EXPECT_NE(Run().page, WizardPage::Next);
        EXPECT_EQ(Named("dev").value_text, c.dev);
        EXPECT_EQ(Named("ver").value_text, kNoData);
    }
}

TEST_F(Identify, SilentInstrumentGetsEachWakeFrameOnceThenText141) {
    SimOptions options;
    options.mute = true;
    Serve(options);
    EXPECT_EQ(Run(), (PageOutcome{WizardPage::NoCarrier, IDR_RTF_141, false}));
    // One read of "dev" (three sends), then the three wake frames in order, each an exchange of
    // four sends on silence, and nothing after them.
    EXPECT_EQ(Wire(), Join({Times(3, "dev"), Times(4, "rtu"), Times(4, "ascii"), Times(4, "dcon")}));
    EXPECT_EQ(Named("dev").error_text, kTextTimeout);
}

TEST_F(Identify, InstrumentOfAnotherProtocolIsWokenByItsOwnFrameThenIdentified) {
    struct Case {
        BusProtocol protocol;
        std::vector<std::string> wakes; // the wake frames up to the one it answers
    };
    const Case cases[] = {
        {BusProtocol::ModbusRtu, {"rtu"}},
        {BusProtocol::ModbusAscii, Join({Times(4, "rtu"), {"ascii"}})},
        {BusProtocol::Dcon, Join({Times(4, "rtu"), Times(4, "ascii"), {"dcon"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BusProtocolName(c.protocol));
        SimOptions options;
        options.protocol = c.protocol;
        parameters.DeleteAll();
        Serve(options);
        EXPECT_EQ(Run(), (PageOutcome{WizardPage::Next, 0, false}));
        EXPECT_EQ(Named("dev").value_text, "QX470");
        EXPECT_EQ(Wire(), Join({Times(3, "dev"), c.wakes, {"dev", "ver"}}));
        link.port.Close();
    }
}

TEST_F(Identify, ErrorAnswerToDevGivesText142WithoutWaking) {
    SimOptions options;
    options.error_code = 0x28;
    Serve(options);
    EXPECT_EQ(Run(), (PageOutcome{WizardPage::NoLoading, IDR_RTF_142, false}));
    EXPECT_FALSE(Named("dev").error_text.empty());
    EXPECT_NE(Named("dev").error_text, kTextTimeout);
    EXPECT_EQ(Wire(), (std::vector<std::string>{"dev"}));
}

TEST_F(Identify, SilenceOnVerAfterAGoodDevGivesText143WithoutWaking) {
    SimOptions options;
    options.mute_names = {"ver"};
    Serve(options);
    EXPECT_EQ(Run(), (PageOutcome{WizardPage::NoLoading, IDR_RTF_143, false}));
    EXPECT_EQ(Named("ver").error_text, kTextTimeout);
    EXPECT_EQ(Wire(), Join({{"dev"}, Times(3, "ver")}));
}

TEST_F(Identify, InstrumentThatWakesButNeverAnswersEndsAfterTheLastRound) {
    SimOptions options;
    options.protocol = BusProtocol::ModbusRtu;
    options.wake_only = true;
    Serve(options);
    EXPECT_EQ(Run(), (PageOutcome{WizardPage::NoCarrier, IDR_RTF_141, false}));
    static_assert(kIdentifyRounds == 3);
    // Three reads of "dev"; a wake frame between them, none after the last.
    EXPECT_EQ(Wire(), Join({Times(3, "dev"), {"rtu"}, Times(3, "dev"), {"rtu"}, Times(3, "dev")}));
}

// The simulated line: an echoing converter, a byte at each turn of an unbiased line, and both.
TEST_F(Identify, ThroughAnEchoingConverterOrALineWithAByteAtEachTurn) {
    struct Case {
        const char* what;
        bool echo;
        std::optional<std::uint8_t> turnaround;
    };
    for (const Case& c : {Case{"echo", true, {}}, Case{"0xFF at each turn", false, 0xFF},
                          Case{"echo and 0x00 at each turn", true, 0x00}}) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.echo = c.echo;
        options.turnaround = c.turnaround;
        Serve(options);
        EXPECT_EQ(Run(), (PageOutcome{WizardPage::Next, 0, false}));
        EXPECT_EQ(Named("dev").value_text, "QX470");
        EXPECT_EQ(Named("ver").value_text, "1.15");
        link.port.Close();
        parameters.DeleteAll();
    }
}

TEST_F(Identify, AMapWithoutTheIdentityParametersReadsNothing) {
    Serve();
    parameters.DeleteAll();
    EXPECT_EQ(IdentifyInstrument(link, parameters, header),
              (PageOutcome{WizardPage::NoLoading, IDR_RTF_142, false}));
    EXPECT_TRUE(Wire().empty());
}

// The instrument behind a line that adds bytes of its own, played byte by byte on the far end of a
// pseudo-terminal: a converter that echoes every request, one byte at each turn of an unbiased
// line's direction. What the line adds is not the instrument's: the check succeeds through it. Where
// the answers are damaged as well, the text names the line, not the instrument.
TEST(IdentifyThroughALine, EchoAndTurnAroundBytesAreDroppedAndAFailureNamesTheLine) {
    struct Case {
        const char* what;
        bool echo;
        std::string turn; // sent each time the program releases the line
        bool damaged;     // the instrument's answers arrive with a wrong letter
        PageOutcome outcome;
    };
    const Case cases[] = {
        {"an echoing converter", true, "", false, {WizardPage::Next, 0, false}},
        {"a byte at each turn", false, "\xFF", false, {WizardPage::Next, 0, false}},
        {"echo and a zero byte at each turn",
         true,
         std::string(1, '\0'),
         false,
         {WizardPage::Next, 0, false}},
        {"a byte at each turn, answers damaged",
         false,
         "\xFF",
         true,
         {WizardPage::NoLoading, IDR_RTF_226, false}},
        {"an echo, answers damaged", true, "", true, {WizardPage::NoLoading, IDR_RTF_226, false}},
        {"a clean line, answers damaged", false, "", true, {WizardPage::NoLoading, IDR_RTF_142, false}},
    };
    const std::string dev_request = build_request_frame(16, 8, true, hash_name("dev"), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer;
        ASSERT_TRUE(peer.ok());
        DeviceIO link;
        NamePort(link.port, peer.port_name());
        ParameterMap parameters;
        CreateIdentityParameters(parameters);
        PackageHeader header{};
        std::strcpy(header.device_id, "QX470");
        ASSERT_EQ(link.port.Open(), 0); // kept open: the far end plays the instrument as long as it is
        std::thread instrument([&] {
            for (;;) {
                const std::string request = peer.Read(64, '\r', 600);
                if (request.empty())
                    return;
                if (c.echo)
                    peer.Write(request);
                peer.Write(c.turn);
                const bool dev = request == dev_request;
                const std::string value =
                    dev ? "074XQ" : "51.1"; // the instrument sends its texts last character first
                std::string answer = build_request_frame(
                    16, 8, false, hash_name(dev ? "dev" : "ver"),
                    ByteSpan(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
                if (c.damaged)
                    answer[5] = answer[5] == 'G' ? 'H' : 'G';
                peer.Write(answer);
            }
        });
        EXPECT_EQ(IdentifyInstrument(link, parameters, header), c.outcome);
        link.port.Close();
        instrument.join();
    }
}

TEST(IdentifiersEqual, LatinAndCyrillicLetterCaseIgnored) {
    EXPECT_TRUE(IdentifiersEqual("qX470", "QX470"));
    EXPECT_TRUE(IdentifiersEqual("прибор-Ё", "ПРИБОР-ё"));
    EXPECT_FALSE(IdentifiersEqual("QX470 ", "QX470"));
    EXPECT_FALSE(IdentifiersEqual("", "QX470"));
    EXPECT_TRUE(IdentifiersEqual("", ""));
}

} // namespace
