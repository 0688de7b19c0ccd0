// The order of the wizard's search, from the settings table: which combinations come first, how
// long the usual cases take by the plan's own estimate, and what a found instrument puts into the
// table.
#include <gtest/gtest.h>

#include <algorithm>

#include "ids_wizard.h"
#include "settings/link_settings.h"
#include "settings/scan.h"

namespace {

std::string Text(unsigned id) {
    return id == IDS_TYPE_UINT ? "uint" : id == IDS_INTERFACE_LIST ? "RS-485:RS-232" : "caption";
}

class ScanPlanTest : public ::testing::Test {
  protected:
    void SetUp() override { CreateLinkSettings(settings, 0, "COM3:COM1:COM4:", Text); }

    void Set(const char* name, const std::string& value) {
        Parameter* parameter = nullptr;
        ASSERT_TRUE(FindParameter(settings, name, parameter));
        parameter->value_text = value;
    }
    std::string Value(const char* name) {
        Parameter* parameter = nullptr;
        EXPECT_TRUE(FindParameter(settings, name, parameter));
        return parameter ? parameter->value_text : std::string();
    }

    // The estimate up to the first try that reads (or wakes) this combination on the chosen port;
    // -1 when the plan never gets there.
    static double ReachedAfterMs(const InstrumentScan& scan, std::uint32_t baud, std::int32_t parity,
                                 int address, bool wake = false) {
        const auto& tries = scan.Tries();
        for (std::size_t i = 0; i < tries.size(); ++i) {
            const ScanTry& t = tries[i];
            if (t.port == 0 && t.baud == baud && t.parity_code == parity && t.address == address &&
                t.address_length == 8 && (wake ? t.wake : t.read))
                return scan.EstimateMsThrough(i);
        }
        return -1;
    }

    ParameterMap settings;
};

TEST_F(ScanPlanTest, RatesComeFromTheTableUsualOnesFirst) {
    Set("bPS", "19200");
    const std::vector<std::uint32_t> expected = {19200, 9600, 38400, 57600, 115200, 14400, 28800,
                                                 4800,  2400, 1200,  600,   300,    110};
    EXPECT_EQ(SearchRates(settings), expected);
}

TEST_F(ScanPlanTest, TheChosenPortFirstThenTheOthersEachOnce) {
    Set("Port", "COM1");
    const InstrumentScan scan(WizardScanPlan(settings, false));
    EXPECT_EQ(scan.Ports(), (std::vector<std::string>{"COM1", "COM3", "COM4"}));
    EXPECT_EQ(scan.Tries().front().port, 0);
    EXPECT_EQ(scan.Tries().back().port, 2);
    // The ports follow one another: every try of the chosen port comes before the others'.
    EXPECT_TRUE(std::is_sorted(scan.Tries().begin(), scan.Tries().end(),
                               [](const ScanTry& a, const ScanTry& b) { return a.port < b.port; }));
}

TEST_F(ScanPlanTest, TheUsualCasesComeWithinTheirTimes) {
    // The defaults: 9600 baud, no parity, 8-bit address 16; the user allowed the wake frames.
    const InstrumentScan scan(WizardScanPlan(settings, true));
    const ScanTry& first = scan.Tries().front();
    EXPECT_EQ(first.baud, 9600u);
    EXPECT_EQ(first.parity_code, 3);
    EXPECT_EQ(first.address, 16);
    EXPECT_TRUE(first.read);
    EXPECT_FALSE(first.wake);

    // Every rate and parity by 10 s at the broadcast address, which reaches an instrument at any
    // address (the table's too); at the table's rate, every address by 30 s; the wake frames at
    // the usual rates with the table's parity early.
    for (std::uint32_t baud : SearchRates(settings))
        for (std::int32_t parity : {3, 1, 4}) {
            SCOPED_TRACE(std::to_string(baud) + " parity " + std::to_string(parity));
            const double ms = ReachedAfterMs(scan, baud, parity, 255);
            EXPECT_GT(ms, 0);
            EXPECT_LE(ms, 10000);
        }
    for (int address = 0; address <= 255; ++address) {
        const double ms = ReachedAfterMs(scan, 9600, 3, address);
        EXPECT_GT(ms, 0) << address;
        EXPECT_LE(ms, 30000) << address;
    }
    const double woken = ReachedAfterMs(scan, 19200, 3, 16, true);
    EXPECT_GT(woken, 0);
    EXPECT_LE(woken, 2500);

    // Everything is tried in the end, once: 11-bit addresses too, and the wake frames at every
    // 8-bit combination. The full sweep takes far longer than the usual cases, and says so.
    EXPECT_GT(ReachedAfterMs(scan, 110, 4, 200, true), 30000);
    const auto eleven = std::count_if(scan.Tries().begin(), scan.Tries().end(), [](const ScanTry& t) {
        return t.port == 0 && t.address_length == 11 && t.read;
    });
    EXPECT_EQ(eleven, 13 * 3 * 2048);
    const auto reads = std::count_if(scan.Tries().begin(), scan.Tries().end(), [](const ScanTry& t) {
        return t.port == 0 && t.address_length == 8 && t.read;
    });
    EXPECT_EQ(reads, 13 * 3 * 256);
    EXPECT_GT(scan.EstimateMs(), 3600.0 * 1000);
}

// The wake frames are writes every device on a line receives: none at all unless the user agreed,
// and then only on the chosen port, whatever name the port list gives that line.
TEST_F(ScanPlanTest, WakeFramesOnlyOnTheChosenPortAndOnlyWhenAllowed) {
    Set("Port", "\\\\.\\com3");
    const InstrumentScan reads(WizardScanPlan(settings, false));
    EXPECT_EQ(reads.Ports(), (std::vector<std::string>{"\\\\.\\com3", "COM1", "COM4"}));
    EXPECT_TRUE(
        std::none_of(reads.Tries().begin(), reads.Tries().end(), [](const ScanTry& t) { return t.wake; }));

    const InstrumentScan woken(WizardScanPlan(settings, true));
    EXPECT_EQ(woken.Ports(), reads.Ports());
    std::size_t wakes = 0;
    for (const ScanTry& t : woken.Tries()) {
        if (!t.wake)
            continue;
        ++wakes;
        ASSERT_EQ(t.port, 0) << "a wake frame on " << woken.Ports()[t.port];
    }
    EXPECT_GT(wakes, 0u);
    // The reads are the same either way.
    const auto count_reads = [](const InstrumentScan& scan) {
        return std::count_if(scan.Tries().begin(), scan.Tries().end(),
                             [](const ScanTry& t) { return t.read; });
    };
    EXPECT_EQ(count_reads(woken), count_reads(reads));

    // A plan that asks for the wake frames everywhere still sends them only where allowed.
    ScanPlan plan;
    plan.passes.push_back(ScanPass{{"COM3", "COM4"}, {8}, {9600}, {3}, {1}, {16}, true, true});
    const InstrumentScan none(plan);
    EXPECT_TRUE(
        std::none_of(none.Tries().begin(), none.Tries().end(), [](const ScanTry& t) { return t.wake; }));
    plan.wake_ports = {"\\\\.\\COM4"};
    const InstrumentScan one(plan);
    ASSERT_EQ(one.Tries().size(), 2u);
    EXPECT_FALSE(one.Tries()[0].wake);
    EXPECT_TRUE(one.Tries()[1].wake);
}

TEST_F(ScanPlanTest, TheTablesOwnSettingsLeadTheSearch) {
    Set("bPS", "57600");
    Set("PrtY", "Нечет");
    Set("Addr", "300"); // beyond an 8-bit address: the sweep still covers 0 to 255
    Set("ALen", "11");
    const InstrumentScan scan(WizardScanPlan(settings, false));
    const ScanTry& first = scan.Tries().front();
    EXPECT_EQ(first.baud, 57600u);
    EXPECT_EQ(first.parity_code, 4);
    EXPECT_EQ(first.address_length, 11);
    EXPECT_EQ(first.address, 300);
    EXPECT_GT(ReachedAfterMs(scan, 9600, 3, 255), 0);
}

TEST_F(ScanPlanTest, AFoundInstrumentFillsTheTable) {
    FoundInstrument found;
    found.port = "COM4";
    found.baud = 38400;
    found.parity_code = 1;
    found.address_length = 8;
    found.address = 7;
    ApplyFoundInstrument(settings, found);
    EXPECT_EQ(Value("Port"), "COM4");
    EXPECT_EQ(Value("bPS"), "38400");
    EXPECT_EQ(Value("PrtY"), "Чет");
    EXPECT_EQ(Value("ALen"), "8");
    EXPECT_EQ(Value("Addr"), "7");
    // What the scan does not try stays as the table had it.
    EXPECT_EQ(Value("Sbit"), "1");
    EXPECT_EQ(Value("LEn"), "8");
    EXPECT_EQ(ParityItem(settings, 4), "Нечет");
    EXPECT_EQ(ParityItem(settings, 3), "Отсутствует");
}

} // namespace
