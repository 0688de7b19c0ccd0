// tulm scan against simulated instruments on several ports: the settings that reach each.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/program_run.h"

namespace {

using simtest::SimRunner;
using zflashtest::ProgramRun;

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

TEST(TulmScan, FindsEachInstrumentWithTheSettingsThatReachIt) {
    SimOptions far;
    far.link = LineSettings{19200, 1, Parity::Even};
    far.address = 7;
    SimOptions other_rate;
    other_rate.link = LineSettings{38400, 1, Parity::None};
    SimOptions silent;
    silent.mute = true;
    SimRunner a(far), b(other_rate), c(silent);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    // Parity needs the pseudo-terminal shim: without it a native program cannot set parity on a
    // pseudo-terminal at all.
    const ProgramRun run =
        zflashtest::run(TULM_PATH,
                        {"scan", "--ports", a.path() + "," + b.path() + "," + c.path(), "--bauds",
                         "9600,19200", "--parity", "even,odd", "--addr", "7,16"},
                        PTY_SHIM_PATH);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = run.OutLines();
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], a.path() + " baud=19200 parity=even stop=1 addr=7 dev=QX470");
    EXPECT_EQ(lines[1].rfind("1 found in ", 0), 0u) << lines[1];
}

TEST(TulmScan, WakesAnInstrumentSetToModbusAsciiOnlyWhenAsked) {
    SimOptions ascii;
    ascii.protocol = BusProtocol::ModbusAscii;
    SimRunner plain, modbus(ascii);
    ASSERT_TRUE(plain.ok() && modbus.ok());
    const std::string ports = plain.path() + "," + modbus.path();

    const ProgramRun quiet = zflashtest::run(TULM_PATH, {"scan", "--ports", ports, "--bauds", "9600"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(has_line(quiet.OutLines(), plain.path() + " baud=9600 parity=none stop=1 addr=16 dev=QX470"));
    EXPECT_EQ(quiet.OutLines().size(), 2u) << quiet.out;

    const ProgramRun woken =
        zflashtest::run(TULM_PATH, {"scan", "--ports", ports, "--bauds", "9600", "--wake"});
    EXPECT_EQ(woken.status, 0);
    const auto lines = woken.OutLines();
    EXPECT_TRUE(has_line(lines, plain.path() + " baud=9600 parity=none stop=1 addr=16 dev=QX470"));
    EXPECT_TRUE(
        has_line(lines, modbus.path() + " baud=9600 parity=none stop=1 addr=16 dev=QX470 woken=modbus-ascii"))
        << woken.out;
    EXPECT_EQ(lines.back().rfind("2 found in ", 0), 0u);
}

TEST(TulmScan, AnInstrumentIsListedOnceThoughTheBroadcastAddressReachesItToo) {
    SimOptions options;
    options.address = 7;
    SimRunner a(options);
    ASSERT_TRUE(a.ok());
    const ProgramRun run = zflashtest::run(TULM_PATH, {"scan", "--ports", a.path(), "--bauds", "9600", "--addr",
                                                       "255,7,16"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = run.OutLines();
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], a.path() + " baud=9600 parity=none stop=1 addr=7 dev=QX470");
    EXPECT_EQ(lines[1].rfind("1 found in ", 0), 0u) << lines[1];
}

TEST(TulmScan, NothingFoundAndUsageErrors) {
    SimOptions silent;
    silent.mute = true;
    SimRunner c(silent);
    ASSERT_TRUE(c.ok());
    const ProgramRun none = zflashtest::run(TULM_PATH, {"scan", "--ports", c.path()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out.rfind("0 found in ", 0), 0u) << none.out;

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"scan", "--bauds", "1234"},
                                               {"scan", "--parity", "mark"},
                                               {"scan", "--addr", "300"},
                                               {"scan", "--stop", "3"},
                                               {"scan", "extra"}}) {
        SCOPED_TRACE(args[1]);
        const ProgramRun run = zflashtest::run(TULM_PATH, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: tulm scan"), std::string::npos) << run.err;
    }
}

} // namespace
