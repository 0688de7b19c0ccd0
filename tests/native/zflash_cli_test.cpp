// zflash against simulated instruments: several ports in one run, the verdicts and texts of the
// wizard's outcomes, the version read after the boot, Ctrl-C between records, and usage errors.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "serial/line_rates.h"
#include "tests/support/program_run.h"

namespace {

using simtest::SimRunner;
using zflashtest::package_dir;
using zflashtest::Program;
using zflashtest::ProgramRun;

// The text of a field of a JSON line as zflash writes it ("name":"text" or "name":number).
std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    std::size_t at = line.find(key);
    if (at == std::string::npos)
        return "(missing)";
    at += key.size();
    if (line[at] == '"') {
        const std::size_t end = line.find('"', at + 1);
        return line.substr(at + 1, end - at - 1);
    }
    return line.substr(at, line.find_first_of(",}", at) - at);
}

// The end page's words for an instrument that reports the package's version after its restart.
constexpr const char* kLoadedText =
    "Прошивка 1.16 успешно загружена. Прибор перезапущен, версия прошивки 1.16.";

struct Line {
    std::vector<std::unique_ptr<SimRunner>> sims;
    std::vector<std::string> ports;

    SimRunner& Add(SimOptions options = {}) {
        sims.push_back(std::make_unique<SimRunner>(std::move(options)));
        EXPECT_TRUE(sims.back()->ok()) << sims.back()->error();
        ports.push_back(sims.back()->path());
        return *sims.back();
    }
    std::vector<std::string> LoadArgs(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"load", "--package", package_dir(), "--json"};
        for (const std::string& port : ports) {
            args.push_back("--port");
            args.push_back(port);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST(Zflash, LoadsFourInstrumentsInOneRun) {
    Line line;
    for (int i = 0; i < 4; ++i)
        line.Add();
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, line.LoadArgs());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 4u) << run.out;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(line.ports[i]);
        EXPECT_EQ(field(json[i], "port"), line.ports[i]);
        EXPECT_EQ(field(json[i], "outcome"), "loaded");
        EXPECT_EQ(field(json[i], "identifier"), "QX470");
        EXPECT_EQ(field(json[i], "version_before"), "1.15");
        EXPECT_EQ(field(json[i], "version_after"), "1.16");
        EXPECT_EQ(field(json[i], "records"), "945");
        EXPECT_EQ(field(json[i], "text_id"), "220");
        EXPECT_EQ(field(json[i], "text"), kLoadedText);
        const SimStatus status = line.sims[i]->Stop();
        EXPECT_TRUE(status.verified);
        EXPECT_EQ(status.records, 945u);
        EXPECT_EQ(status.version, "1.16");
        EXPECT_FALSE(status.in_loader);
    }
    EXPECT_NE(run.err.find("4 of 4 loaded"), std::string::npos) << run.err;
}

TEST(Zflash, EveryPortGetsItsOwnVerdict) {
    Line line;
    SimOptions refusing;
    refusing.record_faults.push_back({RecordFault::Refuse, 40, 0x00});
    SimOptions silent;
    silent.mute = true;
    SimOptions loader_silent;
    loader_silent.record_faults.push_back({RecordFault::Silent, 25, 0});
    SimOptions modbus;
    modbus.protocol = BusProtocol::ModbusRtu;
    line.Add(refusing);
    line.Add(silent);
    line.Add(loader_silent);
    line.Add(modbus);
    line.Add();
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, line.LoadArgs());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 5u) << run.out;

    struct Expected {
        const char* outcome;
        const char* text_id;
        const char* text;
        bool verified;
    };
    const Expected expected[] = {
        {"no-loading", "159", "Не совпадает контрольная сумма!", false},
        {"no-carrier", "141", "Не установлена связь между компьютером и прибором по протоколу TULM!", false},
        {"no-carrier-load", "160", "Не установлена связь между прибором и компьютером!", false},
        {"loaded", "220", kLoadedText, true},
        {"loaded", "220", kLoadedText, true},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(json[i]);
        EXPECT_EQ(field(json[i], "port"), line.ports[i]);
        EXPECT_EQ(field(json[i], "outcome"), expected[i].outcome);
        EXPECT_EQ(field(json[i], "text_id"), expected[i].text_id);
        EXPECT_EQ(field(json[i], "text"), expected[i].text);
        EXPECT_EQ(line.sims[i]->Stop().verified, expected[i].verified);
    }
    // The refusal and the silence came at their records, after the records before them.
    EXPECT_EQ(field(json[0], "records"), "40");
    EXPECT_EQ(field(json[2], "records"), "25");
    EXPECT_EQ(field(json[1], "identifier"), "");
    // What the uploads measured: the loader's answer times where it answered, the last error where
    // it fell silent, and no converter's cost on a line that holds no answer back.
    for (std::size_t i : {0u, 2u, 3u, 4u}) {
        EXPECT_NE(field(json[i], "answer_median_ms"), "null") << json[i];
        EXPECT_EQ(field(json[i], "converter_delay_seconds"), "0.0") << json[i];
        EXPECT_NE(field(json[i], "copies"), "(missing)") << json[i];
    }
    EXPECT_EQ(field(json[1], "answer_median_ms"), "null") << json[1];
    EXPECT_EQ(field(json[3], "last_error"), "") << json[3];
    EXPECT_EQ(field(json[2], "last_error"), "Таймаут при передаче данных (нет связи)") << json[2];
    EXPECT_EQ(std::stoul(field(json[2], "copies")), 2u) << json[2]; // the silent record's two resends
    EXPECT_EQ(run.err.find("задерживал"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 of 5 loaded"), std::string::npos) << run.err;
}

TEST(Zflash, AnInstrumentThatKeepsItsOldVersionIsAFailure) {
    Line line;
    SimOptions stale;
    stale.keep_version = true;
    line.Add(stale);
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, line.LoadArgs());
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(field(json[0], "outcome"), "old-version");
    EXPECT_EQ(field(json[0], "version_after"), "1.15");
    EXPECT_EQ(field(json[0], "records"), "945");
    EXPECT_EQ(field(json[0], "text_id"), "222");
    EXPECT_EQ(
        field(json[0], "text"),
        "Новая прошивка не запустилась! После перезапуска прибор сообщает прошивку QX470 версии 1.15, а "
        "загружалась прошивка QX470 версии 1.16.");
    EXPECT_TRUE(line.sims[0]->Stop().verified); // the image itself went in whole
}

// The loader took the last record and started the image, but its "U" was lost on the line: the
// instrument's own version after its restart says the image went in.
TEST(Zflash, ALostLastAnswerIsLoadedOnTheInstrumentsOwnWord) {
    Line line;
    SimOptions lost;
    lost.lose_answer_record = 944;
    line.Add(lost);
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, line.LoadArgs());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 1u) << run.out;
    EXPECT_EQ(field(json[0], "outcome"), "loaded");
    EXPECT_EQ(field(json[0], "version_after"), "1.16");
    EXPECT_EQ(field(json[0], "records"), "945");
    EXPECT_EQ(field(json[0], "text"), kLoadedText);
    EXPECT_EQ(run.err.find("--from-loader"), std::string::npos) << run.err;
    EXPECT_TRUE(line.sims[0]->Stop().verified);
}

// A converter that echoes every byte the program sends, and a line without bias resistors that
// gives one byte each time the program releases it. The program's own echo is dropped in every link
// mode: identified, loaded and verified. The byte at each turn is noise before a TULM answer, but in
// the loader's link one byte is an answer: the upload is unsure, and the text names the line.
TEST(Zflash, ThroughAnEchoingConverterAndALineThatGivesAByteAtEachTurn) {
    struct Case {
        const char* what;
        bool echo;
        std::optional<std::uint8_t> turnaround;
        int status;
        const char* outcome;
        const char* text_id;
        bool verified;
    };
    for (const Case& c : {Case{"echo", true, {}, 0, "loaded", "220", true},
                          Case{"a zero byte at each turn", false, 0x00, 1, "no-loading", "225", false},
                          Case{"echo and 0xFF at each turn", true, 0xFF, 1, "no-loading", "225", false}}) {
        SCOPED_TRACE(c.what);
        Line line;
        SimOptions options;
        options.echo = c.echo;
        options.turnaround = c.turnaround;
        line.Add(options);
        const ProgramRun run = zflashtest::run(ZFLASH_PATH, line.LoadArgs());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const auto json = run.OutLines();
        ASSERT_EQ(json.size(), 1u) << run.out;
        EXPECT_EQ(field(json[0], "outcome"), c.outcome);
        EXPECT_EQ(field(json[0], "identifier"), "QX470") << "identified through the line";
        EXPECT_EQ(field(json[0], "text_id"), c.text_id);
        EXPECT_EQ(line.sims[0]->Stop().verified, c.verified);
    }
}

TEST(Zflash, CtrlCStopsEveryPortBetweenRecordsAndASecondRunLoadsFromTheLoader) {
    Line line;
    SimOptions slow;
    slow.flash_ms = 4; // about four seconds for the package
    for (int i = 0; i < 3; ++i)
        line.Add(slow);
    std::vector<std::string> args = line.LoadArgs();
    {
        Program zflash(ZFLASH_PATH, args);
        // Once every port is loading (a progress line each, in a pipe at most once a second).
        for (int i = 0; i < 100; ++i) {
            const std::string err = zflash.Err();
            std::size_t loading = 0;
            for (std::size_t at = 0; (at = err.find("  loading", at)) != std::string::npos; ++at)
                ++loading;
            if (loading >= 3)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        zflash.Interrupt();
        const ProgramRun run = zflash.Wait();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const auto json = run.OutLines();
        ASSERT_EQ(json.size(), 3u) << run.out;
        std::string cancelled;
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(json[i]);
            EXPECT_EQ(field(json[i], "outcome"), "cancelled");
            EXPECT_EQ(field(json[i], "text"), "Загрузка прошивки прервана пользователем");
            const long records = std::stol(field(json[i], "records"));
            EXPECT_GT(records, 0);
            EXPECT_LT(records, 945);
            // Nothing went out after the record in hand: the loader acknowledged exactly the
            // records counted, and it still waits for the rest (no image was started).
            EXPECT_EQ(
                static_cast<long>(line.sims[i]->Log({"\"event\":\"packet\"", "\"answer\":\"U\""}).size()),
                records);
            EXPECT_TRUE(line.sims[i]->Log({"\"event\":\"verify\""}).empty());
            cancelled += (i ? ", " : "") + line.ports[i];
        }
        EXPECT_NE(run.err.find("0 of 3 loaded; cancelled: " + cancelled), std::string::npos) << run.err;
    }
    // The instruments wait in their boot loaders; the next run starts there, at the first record.
    args.push_back("--from-loader");
    const ProgramRun again = zflashtest::run(ZFLASH_PATH, args);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    for (std::size_t i = 0; i < 3; ++i) {
        const SimStatus status = line.sims[i]->Stop();
        EXPECT_TRUE(status.verified);
        EXPECT_EQ(status.records, 945u);
        EXPECT_EQ(status.version, "1.16");
    }
}

TEST(Zflash, FromTheLoaderReportsTheLoadersVerdicts) {
    Line line;
    SimOptions waiting;
    waiting.start_in_loader = true;
    SimOptions foreign = waiting;
    foreign.loader_identity = true;
    foreign.loader_firmware_id = 0x1234;
    line.Add(waiting);
    line.Add(foreign);
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, line.LoadArgs({"--from-loader"}));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto json = run.OutLines();
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(field(json[0], "outcome"), "loaded");
    EXPECT_EQ(field(json[0], "version_after"), "1.16");
    EXPECT_EQ(field(json[1], "outcome"), "no-loading");
    EXPECT_EQ(field(json[1], "text_id"), "157");
    EXPECT_EQ(field(json[1], "text"),
              "Не совпадают идентификаторы прошивок! Идентификатор прошивки подключенного "
              "прибора: 0x1234 Идентификатор загружаемой прошивки: 0x4712");
}

TEST(Zflash, PlainOutputAPortThatIsBusyAndOneThatDoesNotExist) {
    Line line;
    line.Add();
    SimOptions held;
    held.held = true; // another program holds this line: every open fails
    line.Add(held);
    const ProgramRun run =
        zflashtest::run(ZFLASH_PATH, {"load", "--package", package_dir(), "--port", line.ports[0], "--port",
                                      line.ports[1], "--port", "/dev/no-such-port"});
    EXPECT_EQ(run.status, 1);
    // Without --json the summary is the output: one line per port and the count.
    const auto lines = run.OutLines();
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0].rfind(line.ports[0] + "  OK    loaded  QX470 1.15 -> 1.16  945/945 records", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(line.ports[1] + "  FAIL  port-busy", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("Порт " + line.ports[1] + " занят. Выберите другой порт"), std::string::npos);
    EXPECT_EQ(lines[2].rfind("/dev/no-such-port  FAIL  no-port", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("there is no port /dev/no-such-port on this computer"), std::string::npos);
    EXPECT_EQ(lines[3], "1 of 3 loaded");
}

TEST(Zflash, InfoPrintsWhatThePackageCarries) {
    const ProgramRun run = zflashtest::run(ZFLASH_PATH, {"info", "--package", package_dir()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "identifier: QX470\n"
                       "version: 1.16\n"
                       "firmware id: 0x4712\n"
                       "loader version: 0x2305\n"
                       "records: 945 (77474 bytes)\n"
                       "regions: 1\n"
                       "  from record 1: Флеш Память\n"
                       "loader link: 115200 baud, 8 data bits, no parity, 1 stop bit\n"
                       "loader answer time-out: 500 ms\n"
                       "estimate at the loader link: 299 s (4 min 59 s)\n"
                       "loader query: 18 bytes\n");
    const ProgramRun missing = zflashtest::run(ZFLASH_PATH, {"info", "--package", "/dev/null"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("not a Windows program file"), std::string::npos) << missing.err;
}

TEST(Zflash, UsageErrorsExitWithTwo) {
    const std::string pkg = package_dir();
    struct Case {
        std::vector<std::string> args;
        std::string names; // what the message names: the option or the word at fault
    };
    const Case cases[] = {
        {{}, "command"},
        {{"flash"}, "flash"},
        {{"info"}, "--package"},
        {{"info", "--package", pkg, "extra"}, "extra"},
        {{"load", "--package", pkg}, "--port"},
        {{"load", "--port", "/dev/null"}, "--package"},
        {{"load", "--package", pkg, "--port", "A", "--port", "A"}, "--port"},
        // Two names of one line.
        {{"load", "--package", pkg, "--port", "ttyUSB0", "--port", "/dev/ttyUSB0"}, "--port"},
        {{"load", "--package", pkg, "--port", "COM3", "--port", "\\\\.\\com3"}, "--port"},
        {{"load", "--package", pkg, "--port", "A", "--parity", "mark"}, "--parity"},
        // A rate the port takes that is not on the settings page's list.
        {{"load", "--package", pkg, "--port", "A", "--baud", "56000"}, "--baud"},
        {{"load", "--package", pkg, "--port", "A", "--addr", "x"}, "--addr"},
        // 8-bit frames carry addresses up to 255 only; 300 would reach instrument 44.
        {{"load", "--package", pkg, "--port", "A", "--addr", "300"}, "--addr"},
        {{"load", "--package", pkg, "--port", "A", "--addr", "16,256"}, "--addr"},
        {{"load", "--package", pkg, "--port", "A", "--addr", "18-16"}, "--addr"},
        {{"load", "--package", pkg, "--port", "A", "--addr", "16,16"}, "--addr"},
        // The supplied package does not offer to leave the factory settings unwritten.
        {{"load", "--package", pkg, "--port", "A", "--no-factory"}, "--no-factory"},
        {{"load", "--package", pkg, "--port", "A", "--bogus", "1"}, "--bogus"},
        {{"load", "--package", pkg, "--port"}, "--port"},
        {{"load", "--package", pkg, "--port", "A", "B"}, "B"},
        {{"load", "--package", pkg, "--port", "A", "--scan", "-"}, "--scan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        const ProgramRun run = zflashtest::run(ZFLASH_PATH, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.substr(0, run.err.find('\n')).find(c.names), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: zflash"), std::string::npos) << run.err;
    }
}

// Every rate of the settings page's list is taken, written in decimal however it is padded; none
// is a usage error (the run then fails on the package, which is not one).
TEST(Zflash, TakesEveryRateOfTheSettingsList) {
    std::vector<std::string> rates;
    for (std::uint32_t rate : ListedRates())
        rates.push_back(std::to_string(rate));
    rates.push_back("09600");
    for (const std::string& rate : rates) {
        SCOPED_TRACE(rate);
        const ProgramRun run =
            zflashtest::run(ZFLASH_PATH, {"load", "--package", "/dev/null", "--port", "A", "--baud", rate});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("not a Windows program file"), std::string::npos) << run.err;
    }
}

} // namespace
