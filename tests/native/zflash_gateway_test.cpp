// The production line beyond one PC and one instrument: tulm and zflash through a serial device
// server (ser2net, RFC 2217 and raw TCP), a whole bus loaded in one run, and a gateway that dies
// in the middle of an upload.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "tests/support/gateway.h"
#include "tests/support/program_run.h"

namespace {

using gatewaytest::Gateway;
using simtest::SimRunner;
using zflashtest::package_dir;
using zflashtest::Program;
using zflashtest::ProgramRun;

using Clock = std::chrono::steady_clock;

// The text of a field of a JSON line ("name":"text" or "name":number).
std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    std::size_t at = line.find(key);
    if (at == std::string::npos)
        return "(missing)";
    at += key.size();
    if (line[at] == '"')
        return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    return line.substr(at, line.find_first_of(",}", at) - at);
}

std::vector<std::string> load_args(const std::string& port, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"load", "--package", package_dir(), "--json", "--port", port};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Index of the first wire-log line at or after `from` that holds every one of `parts`, or -1.
long find_line(const std::vector<std::string>& log, std::size_t from,
               std::initializer_list<std::string_view> parts) {
    for (std::size_t i = from; i < log.size(); ++i) {
        bool all = true;
        for (auto part : parts)
            all = all && log[i].find(part) != std::string::npos;
        if (all)
            return static_cast<long>(i);
    }
    return -1;
}

struct GatewayLine {
    explicit GatewayLine(SimOptions options = {}) : sim(std::move(options)), gateway(sim.path()) {
        EXPECT_TRUE(sim.ok()) << sim.error();
        EXPECT_TRUE(gateway.ok()) << "ser2net did not start (scripts/setup installs it)";
    }
    SimRunner sim;
    Gateway gateway;
};

// Loads the package through `port` into the line's instrument and expects it loaded, verified and
// read at 1.16 after its restart; gives zflash's JSON line.
std::string LoadWhole(GatewayLine& line, const std::string& port) {
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, load_args(port));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto json = run.OutLines();
    EXPECT_EQ(json.size(), 1u) << run.out;
    const std::string last = json.empty() ? std::string() : json.back();
    EXPECT_EQ(field(last, "outcome"), "loaded");
    EXPECT_EQ(field(last, "records"), "945");
    EXPECT_EQ(field(last, "version_after"), "1.16");
    const SimStatus status = line.sim.Stop();
    EXPECT_TRUE(status.verified);
    EXPECT_EQ(status.records, 945u);
    return last;
}

// The gateway reached by an IPv4 address, an IPv6 address and a host name.
TEST(Gateway, Rfc2217ReadsTheInstrument) {
    GatewayLine line;
    for (const std::string& port :
         {line.gateway.rfc2217(), line.gateway.rfc2217_ipv6(), line.gateway.rfc2217_name()}) {
        SCOPED_TRACE(port);
        const ProgramRun run = zflashtest::run(TULM_PATH, {"read", "dev", "--port", port});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "QX470\n");
    }
}

// An instrument set to Modbus RTU (whose wake answer only the silence ends) is woken, identified
// and loaded through the gateway; the line goes to the loader's 115200 baud for the records and
// back to 9600 for the read after the boot.
TEST(Gateway, Rfc2217WakesLoadsAndVerifies) {
    SimOptions modbus;
    modbus.protocol = BusProtocol::ModbusRtu;
    GatewayLine line(modbus);
    EXPECT_EQ(field(LoadWhole(line, line.gateway.rfc2217()), "version_before"), "1.15");

    const auto log = line.sim.Log({""});
    const long woken = find_line(log, 0, {"\"event\":\"wake\"", "\"baud\":9600", "modbus-rtu"});
    const long loading = find_line(log, 0, {"\"event\":\"packet\"", "\"baud\":115200"});
    const long booted = find_line(log, 0, {"\"event\":\"verify\"", "\"ok\":true"});
    ASSERT_GE(woken, 0) << "no Modbus RTU wake frame at 9600 baud";
    ASSERT_GT(loading, woken) << "the line never went to 115200 baud";
    ASSERT_GT(booted, loading);
    EXPECT_GE(
        find_line(log, static_cast<std::size_t>(booted), {"\"baud\":9600", "\"name\":\"ver\"", "answered"}),
        0)
        << "no \"ver\" read at 9600 baud after the boot";
}

// An echoing converter behind the gateway: the gateway passes the program's own bytes back with
// the instrument's answers, and they are dropped as on a local port.
TEST(Gateway, Rfc2217LoadsThroughAnEchoingConverter) {
    SimOptions echo;
    echo.echo = true;
    GatewayLine line(echo);
    LoadWhole(line, line.gateway.rfc2217());
}

// An answer that trickles in and a line that never falls silent give through the gateway what they
// give on the line itself: the slow answer is read whole, the streaming line is a time-out.
TEST(Gateway, EndRulesAsOnTheLineItself) {
    struct Case {
        const char* name;
        int slow_gap_ms;
        const char* stream_after;
    };
    for (const Case& c : {Case{"slow 150", 150, ""}, Case{"stream after dev", 0, "dev"}}) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.slow_gap_ms = c.slow_gap_ms;
        options.stream_after = c.stream_after;
        GatewayLine line(options);
        const ProgramRun direct = zflashtest::run(TULM_PATH, {"read", "dev", "--port", line.sim.path()});
        const ProgramRun gateway =
            zflashtest::run(TULM_PATH, {"read", "dev", "--port", line.gateway.rfc2217()});
        EXPECT_EQ(gateway.status, direct.status) << gateway.err;
        EXPECT_EQ(gateway.out, direct.out);
        EXPECT_EQ(gateway.err, direct.err);
        if (c.slow_gap_ms > 0)
            EXPECT_EQ(gateway.out, "QX470\n");
        else
            EXPECT_NE(direct.status, 0);
    }
}

// A whole load through the gateway is one connection: the line settings change on the session.
TEST(Gateway, OneConnectionPerLoad) {
    GatewayLine line;
    gatewaytest::Script relay("counting_proxy.py", std::to_string(line.gateway.rfc2217_port()));
    ASSERT_TRUE(relay.ok()) << "python3 is needed";
    const std::string port = "rfc2217://127.0.0.1:" + std::to_string(relay.port());
    LoadWhole(line, port);
    relay.Stop();
    EXPECT_EQ(relay.Count("connect"), 1u);
    const auto log = line.sim.Log({"\"event\":\"packet\"", "\"baud\":115200"});
    EXPECT_FALSE(log.empty()) << "the records did not go at the loader's 115200 baud";
}

// A gateway that cannot be reached is named as such, before anything else is judged; a
// semi-automatic converter behind a gateway is a usage error.
TEST(Gateway, UnreachableGatewayAndSemiAutomaticConverter) {
    for (const char* port : {"tcp://127.0.0.1:1", "rfc2217://127.0.0.1:1"}) {
        SCOPED_TRACE(port);
        const ProgramRun run = zflashtest::run(ZFLASH_PATH, load_args(port));
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const auto json = run.OutLines();
        ASSERT_EQ(json.size(), 1u) << run.out;
        EXPECT_EQ(field(json[0], "outcome"), "no-gateway");
        EXPECT_NE(field(json[0], "text").find("refused the connection"), std::string::npos) << json[0];
    }
    const ProgramRun zflash =
        zflashtest::run(ZFLASH_PATH, load_args("rfc2217://gw:4001", {"--converter", "semi"}));
    EXPECT_EQ(zflash.status, 2);
    EXPECT_NE(zflash.err.find("the gateway's own RS-485 direction control"), std::string::npos) << zflash.err;
    // The same for a gateway that reaches zflash through a scan list.
    simtest::TempDir dir;
    std::ofstream(dir.path() + "/scan.json") << R"({"port":"rfc2217://gw:4001","baud":9600,"addr":16})"
                                             << "\n";
    const ProgramRun listed =
        zflashtest::run(ZFLASH_PATH, {"load", "--package", zflashtest::package_dir(), "--converter", "semi",
                                      "--scan", dir.path() + "/scan.json"});
    EXPECT_EQ(listed.status, 2) << listed.out << listed.err;
    EXPECT_NE(listed.err.find("the gateway's own RS-485 direction control"), std::string::npos) << listed.err;
    const ProgramRun tulm =
        zflashtest::run(TULM_PATH, {"read", "dev", "--port", "rfc2217://gw:4001", "--converter", "semi"});
    EXPECT_EQ(tulm.status, 2);
    EXPECT_NE(tulm.err.find("the gateway's own RS-485 direction control"), std::string::npos) << tulm.err;
}

// A raw socket carries the line at the gateway's settings: identification works, but an upload
// whose boot loader needs 115200 baud is refused before "LOAD" is sent.
TEST(Gateway, RawTcpIdentifiesButRefusesAnotherBaud) {
    GatewayLine line;
    const ProgramRun read = zflashtest::run(TULM_PATH, {"read", "ver", "--port", line.gateway.raw()});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "1.15\n");

    const ProgramRun run = zflashtest::run(ZFLASH_PATH, load_args(line.gateway.raw()));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 1u) << run.out;
    EXPECT_EQ(field(json[0], "outcome"), "fixed-line");
    EXPECT_NE(field(json[0], "text").find("115200 baud"), std::string::npos) << json[0];
    line.sim.Stop();
    EXPECT_TRUE(line.sim.Log({"\"name\":\"LOAD\""}).empty()) << "\"LOAD\" was sent";
}

// The gateway dies in the middle of an upload: the verdict is the lost connection to the gateway,
// at once (not a silent boot loader after every resend); through the gateway started again,
// --from-loader loads the waiting boot loader from the first record.
TEST(Gateway, KilledMidUploadThenLoadedFromTheLoader) {
    SimOptions slow;
    slow.flash_ms = 4; // about four seconds of records
    GatewayLine line(slow);
    Program zflash(ZFLASH_PATH, load_args(line.gateway.rfc2217()));
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
    while (zflash.Err().find("/945 records") == std::string::npos && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    line.gateway.Kill();
    const Clock::time_point killed = Clock::now();
    const ProgramRun run = zflash.Wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_LT(seconds, 5.0) << "the failure took too long to be reported";
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 1u) << run.out;
    EXPECT_EQ(field(json[0], "outcome"), "gateway-lost");
    EXPECT_EQ(field(json[0], "text_id"), "211");
    EXPECT_EQ(field(json[0], "text"),
              "Потеряно соединение со шлюзом! Шлюз разорвал сетевое соединение во время "
              "загрузки прошивки. Прошивка не загружена.");
    const long sent = std::stol(field(json[0], "records"));
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 945);

    ASSERT_TRUE(line.gateway.Start());
    const ProgramRun again =
        zflashtest::run(ZFLASH_PATH, load_args(line.gateway.rfc2217(), {"--from-loader"}));
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    const auto json2 = again.OutLines();
    ASSERT_EQ(json2.size(), 1u) << again.out;
    EXPECT_EQ(field(json2[0], "outcome"), "loaded");
    EXPECT_EQ(field(json2[0], "version_after"), "1.16");
    const SimStatus status = line.sim.Stop();
    EXPECT_TRUE(status.verified);
    EXPECT_EQ(status.records, 945u) << "the second upload did not start from the first record";
}

// Three instruments on one line, loaded one after another in one run. An instrument whose upload
// fails stays in its boot loader, which takes and answers every loader packet on the line whatever
// its address: the line is stopped there, the rest are not attempted, and the failed one is
// finished from its boot loader alone.
TEST(Bus, LoadsEveryInstrumentOfTheLineAndStopsAtAFailedUpload) {
    struct Case {
        const char* name;
        int failing;         // address of the instrument whose loader fails, or -1
        RecordFault fault;   // at record 40 (refusal) or 5 (silence)
        const char* outcome; // of the failing one
        const char* summary;
    };
    for (const Case& c :
         {Case{"all good", -1, RecordFault::Refuse, "", "3 of 3 loaded"},
          Case{"middle refuses", 17, RecordFault::Refuse, "no-loading", "1 of 3 loaded"},
          Case{"first goes silent", 16, RecordFault::Silent, "no-carrier-load", "0 of 3 loaded"}}) {
        SCOPED_TRACE(c.name);
        SimOptions bus;
        bus.bus = {16, 17, 18};
        if (c.failing >= 0) {
            bus.faults_at = c.failing;
            bus.record_faults.push_back({c.fault, c.fault == RecordFault::Refuse ? 40 : 5, 0});
        }
        SimRunner sim(bus);
        ASSERT_TRUE(sim.ok()) << sim.error();
        const ProgramRun run = zflashtest::run(ZFLASH_PATH, load_args(sim.path(), {"--addr", "16-18"}));
        EXPECT_EQ(run.status, c.failing < 0 ? 0 : 1) << run.out << run.err;
        const auto json = run.OutLines();
        ASSERT_EQ(json.size(), 3u) << run.out;
        for (int i = 0; i < 3; ++i) {
            const int address = 16 + i;
            SCOPED_TRACE(address);
            EXPECT_EQ(field(json[i], "address"), std::to_string(address));
            if (address == c.failing) {
                EXPECT_EQ(field(json[i], "outcome"), c.outcome);
                EXPECT_EQ(field(json[i], "version_after"), "");
            } else if (c.failing >= 0 && address > c.failing) {
                EXPECT_EQ(field(json[i], "outcome"), "not-attempted");
                EXPECT_EQ(field(json[i], "records"), "0");
            } else {
                EXPECT_EQ(field(json[i], "outcome"), "loaded");
                EXPECT_EQ(field(json[i], "version_after"), "1.16");
            }
        }
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
        if (c.failing >= 0) {
            EXPECT_NE(
                run.err.find("--from-loader --port " + sim.path() + " --addr " + std::to_string(c.failing)),
                std::string::npos)
                << run.err;
        }
        if (c.failing == 16) {
            // Nothing went to the line for the other two.
            EXPECT_TRUE(sim.Log({"\"event\":\"frame\"", "\"addr\":17"}).empty());
            EXPECT_TRUE(sim.Log({"\"event\":\"frame\"", "\"addr\":18"}).empty());
            // Finished from its boot loader, with one address: the image is verified.
            const ProgramRun again =
                zflashtest::run(ZFLASH_PATH, load_args(sim.path(), {"--from-loader", "--addr", "16"}));
            EXPECT_EQ(again.status, 0) << again.out << again.err;
            ASSERT_EQ(again.OutLines().size(), 1u) << again.out;
            EXPECT_EQ(field(again.OutLines()[0], "outcome"), "loaded");
        }
        sim.Stop();
        const std::size_t verified = c.failing < 0 ? 3u : 1u;
        EXPECT_EQ(sim.Log({"\"event\":\"verify\"", "\"ok\":true"}).size(), verified);
    }
}

// The line is held only while an instrument is known to be in its boot loader: one heard in its
// new program after its restart (its loader's last "U" lost on the way) holds nothing, one whose
// loader still answers its query after the last record holds the line.
TEST(Bus, OnlyABootLoaderKnownToAnswerHoldsTheLine) {
    struct Case {
        const char* name;
        long lose_answer_at; // of the first instrument
        std::vector<RecordFaultRule> faults;
        const char* first;  // its outcome
        const char* others; // the outcome of the other two
        const char* summary;
        bool held;
    };
    for (const Case& c :
         {Case{"last answer lost, new version reported", 944, {}, "loaded", "loaded", "3 of 3 loaded", false},
          Case{"loader silent at the last record",
               -1,
               {{RecordFault::Silent, 944, 0}},
               "no-loading",
               "not-attempted",
               "0 of 3 loaded",
               true}}) {
        SCOPED_TRACE(c.name);
        SimOptions bus;
        bus.bus = {16, 17, 18};
        bus.faults_at = 16;
        bus.lose_answer_record = c.lose_answer_at;
        bus.record_faults = c.faults;
        SimRunner sim(bus);
        ASSERT_TRUE(sim.ok()) << sim.error();
        const ProgramRun run = zflashtest::run(ZFLASH_PATH, load_args(sim.path(), {"--addr", "16-18"}));
        EXPECT_EQ(run.status, c.held ? 1 : 0) << run.out << run.err;
        const auto json = run.OutLines();
        ASSERT_EQ(json.size(), 3u) << run.out;
        EXPECT_EQ(field(json[0], "outcome"), c.first);
        EXPECT_EQ(field(json[0], "text_id"), c.held ? "223" : "220");
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ(field(json[i], "outcome"), c.others) << json[i];
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("--from-loader --port " + sim.path() + " --addr 16") != std::string::npos,
                  c.held)
            << run.err;
    }
}

TEST(Bus, FromTheLoaderTakesOneAddressPerLine) {
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, load_args("A", {"--from-loader", "--addr", "16-18"}));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--from-loader takes one instrument per line"), std::string::npos) << run.err;
}

// What `tulm scan --json` finds on a bus is the list zflash loads.
TEST(Bus, ScannedThenLoaded) {
    SimOptions bus;
    bus.bus = {16, 17, 18};
    SimRunner sim(bus);
    ASSERT_TRUE(sim.ok()) << sim.error();
    const ProgramRun scan = zflashtest::run(
        TULM_PATH, {"scan", "--ports", sim.path(), "--bauds", "9600", "--addr", "15-19", "--json"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    const auto found = scan.OutLines();
    ASSERT_EQ(found.size(), 3u) << scan.out;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(field(found[i], "addr"), std::to_string(16 + i));
        EXPECT_EQ(field(found[i], "baud"), "9600");
        EXPECT_EQ(field(found[i], "dev"), "QX470");
    }
    simtest::TempDir dir;
    std::ofstream(dir.path() + "/scan.json") << scan.out;
    const ProgramRun run = zflashtest::run(
        ZFLASH_PATH, {"load", "--package", package_dir(), "--json", "--scan", dir.path() + "/scan.json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 3u) << run.out;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(field(json[i], "address"), std::to_string(16 + i));
        EXPECT_EQ(field(json[i], "outcome"), "loaded");
    }
}

// The instrument does not answer after its boot: the version after the upload is unknown, never the
// version read before it.
TEST(Zflash, NoVersionAfterABootWithoutAnswer) {
    SimOptions gone;
    gone.exit_after_boot = true;
    SimRunner sim(gone);
    ASSERT_TRUE(sim.ok()) << sim.error();
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, load_args(sim.path()));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 1u) << run.out;
    EXPECT_EQ(field(json[0], "outcome"), "not-verified");
    EXPECT_EQ(field(json[0], "version_before"), "1.15");
    EXPECT_EQ(field(json[0], "version_after"), "");
}

} // namespace
