// tulm scan against simulated instruments on several ports: the settings that reach each.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "tests/support/program_run.h"

namespace {

using simtest::SimRunner;
using zflashtest::ProgramRun;

// Compares whole lines exactly, not by prefix, so an extra suffix such as "woken=..." makes a line
// fail to match; an empty list gives false.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Scans three simulated ports over bauds 9600 and 19200, parity even and odd, and addresses 7 and
// 16. Only the instrument at 19200, even parity and address 7 falls inside that grid. The one at
// 38400 is never tried at its rate, and the muted one never answers, so exactly one instrument
// line and the summary line are expected.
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
    // One line per instrument found, then the summary line.
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], a.path() + " baud=19200 parity=even stop=1 addr=7 dev=QX470");
    // rfind(prefix, 0) == 0 is a starts-with test; the elapsed time that follows "found in" varies
    // from run to run.
    EXPECT_EQ(lines[1].rfind("1 found in ", 0), 0u) << lines[1];
}

// The Modbus ASCII instrument is reached only when --wake is given. Without it, the plain
// instrument alone is listed.
TEST(TulmScan, WakesAnInstrumentSetToModbusAsciiOnlyWhenAsked) {
    SimOptions ascii;
    ascii.protocol = BusProtocol::ModbusAscii;
    SimRunner plain, modbus(ascii);
    ASSERT_TRUE(plain.ok() && modbus.ok());
    const std::string ports = plain.path() + "," + modbus.path();

    const ProgramRun quiet = zflashtest::run(TULM_PATH, {"scan", "--ports", ports, "--bauds", "9600"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(has_line(quiet.OutLines(), plain.path() + " baud=9600 parity=none stop=1 addr=16 dev=QX470"));
    // Two lines without --wake means the plain instrument plus the summary, so the Modbus ASCII
    // port stayed silent.
    EXPECT_EQ(quiet.OutLines().size(), 2u) << quiet.out;

    const ProgramRun woken =
        zflashtest::run(TULM_PATH, {"scan", "--ports", ports, "--bauds", "9600", "--wake"});
    EXPECT_EQ(woken.status, 0);
    const auto lines = woken.OutLines();
    EXPECT_TRUE(has_line(lines, plain.path() + " baud=9600 parity=none stop=1 addr=16 dev=QX470"));
    // An instrument reached through a wake frame carries the extra "woken=modbus-ascii" field
    // naming the protocol it was woken from.
    EXPECT_TRUE(
        has_line(lines, modbus.path() + " baud=9600 parity=none stop=1 addr=16 dev=QX470 woken=modbus-ascii"))
        << woken.out;
    // The summary is always the last line; here it counts both instruments.
    EXPECT_EQ(lines.back().rfind("2 found in ", 0), 0u);
}

// Address 255 is tried first and also reaches the instrument at 7. The expected output still has a
// single instrument line, under address 7, not 255.
TEST(TulmScan, AnInstrumentIsListedOnceThoughTheBroadcastAddressReachesItToo) {
    SimOptions options;
    options.address = 7;
    SimRunner a(options);
    ASSERT_TRUE(a.ok());
    const ProgramRun run =
        zflashtest::run(TULM_PATH, {"scan", "--ports", a.path(), "--bauds", "9600", "--addr", "255,7,16"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = run.OutLines();
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], a.path() + " baud=9600 parity=none stop=1 addr=7 dev=QX470");
    EXPECT_EQ(lines[1].rfind("1 found in ", 0), 0u) << lines[1];
}

// The scan list zflash loads: every field is held to what the options that say the same accept, and
// a list that breaks one is a usage error naming the line.
TEST(ZflashScanList, RefusesWhatTheOptionsWouldRefuse) {
    // A complete valid list line. It serves as the first line of the "not JSON" case and is
    // repeated in the "an instrument twice" case.
    const std::string good = R"({"port":"A","baud":9600,"parity":"none","stop":1,"addr":16,"dev":"QX470"})";
    struct Case {
        const char* name;
        std::string list;
        std::string says;
    };
    // Each case gives a list's contents and a fragment that the first line of stderr must contain.
    // "ttyUSB0" and "/dev/ttyUSB0" count as the same port. A quoted "16" is not an address. A file
    // holding only a summary line lists no instrument.
    const Case cases[] = {
        {"not JSON", good + "\n{\"port\":\"B\",\"addr\":", "line 2 is not JSON"},
        {"no port", R"({"baud":9600,"addr":16})", "names no port"},
        {"a port name too long", R"({"port":")" + std::string(300, 'p') + R"(","addr":16})", "too long"},
        {"no address", R"({"port":"A"})", "no address"},
        {"an address as text", R"({"port":"A","addr":"16"})", "no address"},
        {"an address beyond 8 bits", R"({"port":"A","addr":300})", "from 0 to 255"},
        {"a rate the port does not take", R"({"port":"A","addr":16,"baud":1234})", "rate"},
        {"stop bits", R"({"port":"A","addr":16,"stop":3})", "stop bits"},
        {"parity", R"({"port":"A","addr":16,"parity":"mark"})", "parity"},
        {"an instrument twice", good + "\n" + good, "line 2 lists an instrument a second time"},
        {"one line by two names",
         R"({"port":"ttyUSB0","addr":16})"
         "\n"
         R"({"port":"/dev/ttyUSB0","addr":16})",
         "line 2 lists an instrument a second time"},
        {"no instrument", "3 found in 1.0 s\n", "no instrument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simtest::TempDir dir;
        // A newline is appended, so each list ends as tulm's JSON output does.
        std::ofstream(dir.path() + "/scan.json") << c.list << "\n";
        const ProgramRun run = zflashtest::run(ZFLASH_PATH, {"load", "--package", zflashtest::package_dir(),
                                                             "--scan", dir.path() + "/scan.json"});
        // Status 2 is a usage error here, as in the other tests; only the first stderr line is
        // checked for the "--scan" prefix and the reason.
        EXPECT_EQ(run.status, 2);
        const std::string first = run.err.substr(0, run.err.find('\n'));
        EXPECT_EQ(first.rfind("zflash: --scan: ", 0), 0u) << run.err;
        EXPECT_NE(first.find(c.says), std::string::npos) << run.err;
    }

    // 11-bit frames reach addresses up to 2047; the list's own rate, parity and stop bits win over
    // the options'. The port does not exist: the list was taken, the load fails on the port.
    simtest::TempDir dir;
    std::ofstream(dir.path() + "/scan.json")
        << R"({"port":"/nonexistent/tty","baud":4800,"parity":"even","stop":2,"addr":2000})"
        << "\n";
    // --alen 11 widens the address range, so address 2000 is accepted rather than refused as
    // beyond 0 to 255.
    const ProgramRun run =
        zflashtest::run(ZFLASH_PATH, {"load", "--package", zflashtest::package_dir(), "--alen", "11",
                                      "--json", "--scan", dir.path() + "/scan.json"});
    // Status 1 rather than 2 shows the list passed its checks and the run failed only on opening
    // the port.
    EXPECT_EQ(run.status, 1) << run.err;
    // The JSON result still carries the list's address 2000.
    EXPECT_NE(run.out.find("\"address\":2000"), std::string::npos) << run.out;
}

TEST(TulmScan, NothingFoundAndUsageErrors) {
    SimOptions silent;
    silent.mute = true;
    SimRunner c(silent);
    ASSERT_TRUE(c.ok());
    // A port where nothing answers gives status 1, and the output starts with "0 found in".
    const ProgramRun none = zflashtest::run(TULM_PATH, {"scan", "--ports", c.path()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out.rfind("0 found in ", 0), 0u) << none.out;

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"scan", "--bauds", "1234"},
                                               {"scan", "--parity", "mark"},
                                               {"scan", "--addr", "300"},
                                               {"scan", "--stop", "3"},
                                               // The wake frames only on ports the user names.
                                               {"scan", "--wake", "--bauds", "9600"},
                                               {"scan", "extra"}}) {
        // args[1] names the option whose bad value is under test, or "extra" for the stray
        // argument.
        SCOPED_TRACE(args[1]);
        const ProgramRun run = zflashtest::run(TULM_PATH, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: tulm scan"), std::string::npos) << run.err;
    }
}

} // namespace
