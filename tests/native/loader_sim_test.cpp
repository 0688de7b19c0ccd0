// The connection probe and the upload against the simulated instrument and its boot loader, over a
// real pseudo-terminal through the POSIX serial port. Every link here is a DeviceIO of its own:
// nothing may lean on the current device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ids_texts.h"
#include "loader/connection_probe.h"
#include "loader/upload.h"
#include "protocol/cp1251.h"
#include "protocol/device_ops.h"
#include "tests/support/loader_settings.h"
#include "tests/support/sim_runner.h"
#include "tests/support/wire_log.h"

namespace {

using loadertest::Value;
using wire_log::LogNumber;
using wire_log::LogText;

// What the upload reported, in order: "time:<text>", "stage:<text>", "step", "finished".
class RecordingSink : public UploadSink {
  public:
    explicit RecordingSink(long cancel_before = -1) : cancel_before_(cancel_before) {}

    void TimeText(const std::string& text) override { events.push_back("time:" + text); }
    void StageText(const std::string& text) override { events.push_back("stage:" + text); }
    void Step() override {
        events.push_back("step");
        ++steps;
    }
    void Finished() override {
        events.push_back("finished");
        ++finished;
    }
    bool CancelRequested() override { return cancel_before_ >= 0 && steps >= cancel_before_; }
    void RaisePriority(bool raised) override { events.push_back(raised ? "raise" : "lower"); }

    std::vector<std::string> Of(const std::string& kind) const {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.rfind(kind, 0) == 0)
                found.push_back(e.substr(kind.size()));
        return found;
    }

    std::vector<std::string> events;
    long steps = 0;
    int finished = 0;

  private:
    long cancel_before_;
};

std::vector<std::uint8_t> LoaderQuery() {
    const std::string bytes =
        loadertest::ReadBytes(std::string(ZORVANE_NATIVE_DIR) + "/package/loader_query.bin");
    return {bytes.begin(), bytes.end()};
}

// One link to one simulated instrument, with the settings parameters, the package and the state
// the loader shares with the application.
struct Bench {
    explicit Bench(SimOptions options = {}, FirmwarePackage supplied = loadertest::SuppliedPackage())
        : instrument(std::move(options)), package(std::move(supplied)) {
        loadertest::AddLinkSettings(parameters, instrument.path());
        CreateIdentityParameters(parameters);
        // As the settings page leaves the link: the user's settings in the port, the port closed.
        apply_link_settings(parameters, link.port.settings);
        link.reply_timeout = 150;
        loader.loader_query = query;
    }

    LoaderContext Context() { return loader.Context(link, parameters, package); }

    // One upload through this bench's link; its result.
    int Upload(UploadSink& sink) {
        LoaderContext context = Context();
        return RunUpload(context, sink);
    }

    // Whether the boot loader's last image check passed (it then started the image).
    bool Verified() const {
        const auto verify = instrument.Entries("verify");
        return !verify.empty() && verify.back().find("\"ok\":true") != std::string::npos;
    }

    // Records the boot loader took, in the order they arrived.
    std::vector<long> RecordsTaken() const { return wire_log::RecordsTaken(instrument.Entries("packet")); }

    // "ver" as the instrument reads it now, through the TULM protocol at the user's settings.
    std::string Version() {
        link.port.Close();
        link.port.link_mode = kLinkTulm;
        apply_link_settings(parameters, link.port.settings);
        link.port.settings.baud_rate = 9600;
        auto ver = std::make_unique<Parameter>("ver", 0);
        ver->set_type_name("ASCI");
        return read_parameter(link, *ver) == kExchangeOk ? ver->value_text : "(failed) " + ver->error_text;
    }

    simtest::SimRunner instrument;
    FirmwarePackage package;
    const std::vector<std::uint8_t> query = LoaderQuery();
    DeviceIO link;
    ParameterMap parameters;
    LoaderState loader;
};

class LoaderSim : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(CurrentDevice, nullptr); }
};

TEST_F(LoaderSim, WholePackageIsLoadedVerifiedAndStarted) {
    Bench bench;
    ASSERT_TRUE(bench.instrument.ok()) << bench.instrument.error();
    RecordingSink sink;
    ASSERT_EQ(bench.Upload(sink), kUploadVerified);

    EXPECT_EQ(sink.steps, 945);
    EXPECT_EQ(sink.finished, 1);
    EXPECT_EQ(sink.events.back(), "finished");
    ASSERT_EQ(sink.Of("time:").size(), 945u);
    // At the loader's link (115200 baud) the carried package is estimated at 299 seconds.
    EXPECT_EQ(sink.Of("time:").front(), "Прошло:     0:00\nОсталось:     4:59");
    EXPECT_EQ(bench.loader.estimated_seconds, 299u);
    // Record 0 goes out under the earlier stage text; the region's text comes just before record 1.
    EXPECT_EQ(sink.Of("stage:"), (std::vector<std::string>{"Записывается 'Флеш Память'...",
                                                           "Проверка прибора после перезапуска..."}));
    const auto stage =
        std::find(sink.events.begin(), sink.events.end(), "stage:Записывается 'Флеш Память'...");
    EXPECT_EQ(std::count(sink.events.begin(), stage, "step"), 1);
    EXPECT_EQ(sink.events.front(), "raise");
    // The priority is normal again for the read after the restart.
    EXPECT_EQ(sink.events[sink.events.size() - 3], "lower");

    // Every record once and in order, the image verified; the instrument read with the user's link
    // after its restart, the loader's settings left in the parameters.
    std::vector<long> expected(945);
    for (long i = 0; i < 945; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(bench.RecordsTaken(), expected);
    const auto verify = bench.instrument.Entries("verify");
    ASSERT_EQ(verify.size(), 1u);
    EXPECT_NE(verify[0].find("\"ok\":true"), std::string::npos) << verify[0];
    // "LOAD"; "dev" answered once the instrument runs its image; then "dev" and "ver".
    EXPECT_EQ(bench.instrument.Entries("frame").size(), 4u);
    EXPECT_TRUE(bench.link.port.IsOpen());
    EXPECT_EQ(bench.link.port.settings.baud_rate, 9600u);
    EXPECT_EQ(bench.link.port.link_mode.load(), kLinkTulm);
    EXPECT_EQ(Value(bench.parameters, "bps"), "115200");
    EXPECT_EQ(Value(bench.parameters, "ver"), "1.16");
    EXPECT_EQ(bench.Version(), "1.16");
}

TEST_F(LoaderSim, TwoLinksUploadSideBySide) {
    Bench first, second;
    ASSERT_TRUE(first.instrument.ok() && second.instrument.ok());
    RecordingSink first_sink, second_sink;
    int first_result = -1, second_result = -1;
    std::thread other([&] {
        LoaderContext context = second.Context();
        second_result = RunUpload(context, second_sink);
    });
    LoaderContext context = first.Context();
    first_result = RunUpload(context, first_sink);
    other.join();
    EXPECT_EQ(first_result, kUploadVerified);
    EXPECT_EQ(second_result, kUploadVerified);
    EXPECT_EQ(first.RecordsTaken().size(), 945u);
    EXPECT_EQ(second.RecordsTaken().size(), 945u);
    EXPECT_EQ(first.Version(), "1.16");
    EXPECT_EQ(second.Version(), "1.16");
}

TEST_F(LoaderSim, CancelBeforeARecordEndsWithOneAfterExactlyThatManyRecords) {
    for (long k : {0L, 3L}) {
        SCOPED_TRACE(k);
        Bench bench;
        RecordingSink sink(k);
        EXPECT_EQ(bench.Upload(sink), kUploadCancelled);
        EXPECT_EQ(sink.steps, k);
        EXPECT_EQ(sink.finished, 1);
        EXPECT_EQ(bench.RecordsTaken().size(), static_cast<std::size_t>(k));
    }
}

TEST_F(LoaderSim, LoaderFaultsEndTheUploadWithTheirResults) {
    const struct {
        const char* what;
        RecordFaultRule rule;
        std::optional<std::uint16_t> loader_version;
        int result;
        long steps;
    } cases[] = {
        {"refusal at record 5", {RecordFault::Refuse, 5, 0}, {}, kUploadRefused, 5},
        {"silence after 10 records", {RecordFault::Silent, 10, 0}, {}, kUploadNoReply, 10},
        {"identity that fits", {RecordFault::Identity, 4, 0}, {}, kUploadRefused, 4},
        {"foreign identifier", {RecordFault::WrongIdentity, 2, 0}, {}, kUploadForeignFirmware, 2},
        {"foreign loader version", {RecordFault::Identity, 0, 0}, 0x9999, kUploadForeignLoader, 0},
        // Two or three bytes for one packet are as many answers: more than the packets sent.
        {"2-byte reply", {RecordFault::ShortReply, 7, 2}, {}, kUploadUncertain, 7},
        {"3-byte reply", {RecordFault::ShortReply, 7, 3}, {}, kUploadUncertain, 7},
        {"line cut at record 6 (the converter pulled out)", {RecordFault::Cut, 6, 0}, {}, kUploadPortLost, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.record_faults.push_back(c.rule);
        options.loader_version = c.loader_version;
        Bench bench(options);
        ASSERT_TRUE(bench.instrument.ok());
        RecordingSink sink;
        EXPECT_EQ(bench.Upload(sink), c.result);
        EXPECT_EQ(sink.steps, c.steps);
        EXPECT_EQ(sink.finished, 1);
        EXPECT_EQ(sink.events.back(), "finished");
        EXPECT_EQ(bench.RecordsTaken().size(), static_cast<std::size_t>(c.steps));
    }
}

// Loader timings and line faults that make the link send copies, or that give it answers it did
// not ask for. Each upload ends "loaded" with every record taken once and the image verified, or on
// a failure; never "loaded" for an image the loader did not take.
enum TimingFault { kLate, kLoseAnswer, kLosePacket, kDoubleAck };

struct TimingCase {
    const char* what;
    TimingFault fault;
    long at;
    int late_ms;
    std::optional<int> copy_refusal;
    bool final_check_fails;
    int result;
    long steps;
    long copies_taken_before; // copies the loader recognised as a record it had
    bool paced = false;       // the loader's answers leave byte by byte at the line's rate
};

void UploadAgainstTimings(std::initializer_list<TimingCase> cases) {
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        switch (c.fault) {
        case kLate:
            options.late_ack_record = c.at;
            options.late_ack_ms = c.late_ms; // the link waits 300 ms (below)
            break;
        case kLoseAnswer:
            options.lose_answer_record = c.at;
            break;
        case kLosePacket:
            options.lose_packet_record = c.at;
            break;
        case kDoubleAck:
            options.double_ack_record = c.at;
            break;
        }
        options.copy_refusal = c.copy_refusal;
        options.final_check_fails = c.final_check_fails;
        options.pace = c.paced;
        Bench bench(options);
        ASSERT_TRUE(bench.instrument.ok());
        // Every bound here keeps at least 200 ms from the loader's timings, for a loaded machine.
        bench.link.reply_timeout = 300;
        RecordingSink sink;
        EXPECT_EQ(bench.Upload(sink), c.result);
        EXPECT_EQ(sink.steps, c.steps);
        EXPECT_EQ(sink.finished, 1);

        // Each record taken once and in order (an announcement's copy starts the upload again);
        // copies of a record the loader had are only acknowledged or refused, never taken.
        std::vector<long> accepted;
        long copies = 0;
        for (const auto& entry : bench.instrument.Entries("packet")) {
            const std::string verdict = LogText(entry, "verdict");
            if (verdict == "accepted" || verdict == "image check failed")
                accepted.push_back(static_cast<long>(LogNumber(entry, "record")));
            copies += wire_log::TakenBefore(entry);
        }
        accepted.erase(std::unique(accepted.begin(), accepted.end()), accepted.end());
        std::vector<long> expected(
            static_cast<std::size_t>(UploadLoaded(c.result) || c.final_check_fails ? 945 : c.steps + 1));
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<long>(i);
        EXPECT_EQ(accepted, expected);
        EXPECT_EQ(copies, c.copies_taken_before);
        EXPECT_EQ(bench.Verified(), UploadLoaded(c.result));
    }
}

TEST_F(LoaderSim, LateAnswersAreTiedToTheirPacketsByOrderAndCount) {
    UploadAgainstTimings({
        // The announcement erases the flash: its copy starts the upload again, as slowly.
        {"announcement late, its copy as late", kLate, 0, 500, {}, false, kUploadVerified, 945, 0},
        {"announcement late, its copy as late, final check fails",
         kLate,
         0,
         500,
         {},
         true,
         kUploadRefused,
         944,
         0},
        {"announcement late by three waits: two copies", kLate, 0, 750, {}, false, kUploadVerified, 945, 0},
        {"late at 5, copy acknowledged again", kLate, 5, 500, {}, false, kUploadVerified, 945, 1},
        {"late at 5, copy refused as a repeat", kLate, 5, 500, 0x00, false, kUploadVerified, 945, 1},
        {"late at 5, copy acknowledged, final check fails", kLate, 5, 500, {}, true, kUploadRefused, 944, 1},
        {"late at 5, copy refused, final check fails", kLate, 5, 500, 0x00, true, kUploadRefused, 944, 1},
        {"late at 5 by three waits: two copies", kLate, 5, 750, {}, false, kUploadVerified, 945, 2},
        {"late at the last record", kLate, 944, 500, {}, false, kUploadVerified, 945, 0},
        {"late at the last record, final check fails", kLate, 944, 500, {}, true, kUploadRefused, 944, 0},
        {"late at the last record, final check fails, copy refused", kLate, 944, 500, 0x00, true,
         kUploadRefused, 944, 0},
    });
}

TEST_F(LoaderSim, LostAnswersLostPacketsAndDoubledAnswersNeverEndLoadedForAnImageNotTaken) {
    UploadAgainstTimings({
        // The loader took record 5 but its "U" was lost: the copy's answer is the only one.
        {"answer lost at 5, copy acknowledged", kLoseAnswer, 5, 0, {}, false, kUploadVerified, 945, 1},
        {"answer lost at 5, copy refused as a repeat", kLoseAnswer, 5, 0, 0x00, false, kUploadRefused, 5, 1},
        {"answer lost at 5, final check fails", kLoseAnswer, 5, 0, {}, true, kUploadRefused, 944, 1},
        // Record 5 never reached the loader: its copy is taken as the record.
        {"packet lost at 5", kLosePacket, 5, 0, {}, false, kUploadVerified, 945, 0},
        {"packet lost at 5, final check fails", kLosePacket, 5, 0, {}, true, kUploadRefused, 944, 0},
        {"packet lost at the last record, final check fails",
         kLosePacket,
         944,
         0,
         {},
         true,
         kUploadRefused,
         944,
         0},
        // Two answers to one packet: which record the next answer is for is unknown.
        {"doubled U at 5", kDoubleAck, 5, 0, {}, false, kUploadUncertain, 5, 0},
        // Byte by byte, the second "U" comes after the first has been read: it is counted all the same.
        {"doubled U at 5, paced", kDoubleAck, 5, 0, {}, false, kUploadUncertain, 5, 0, true},
    });
}

// After the last record the instrument is asked what it runs, with the user's settings: its own
// word decides, also where the loader's last "U" was lost; where it is silent in its program the
// loader query tells whether its boot loader still answers.
TEST_F(LoaderSim, TheInstrumentsWordAfterItsRestartIsTheVerdict) {
    const struct {
        const char* what;
        long lose_answer_at;
        bool keep_version;
        std::vector<RecordFaultRule> faults;
        std::vector<std::string> unheard; // TULM names the instrument does not hear
        int result;
        const char* version;
        bool verified;
    } cases[] = {
        {"every record acknowledged, the new version", -1, false, {}, {}, kUploadVerified, "1.16", true},
        {"last answer lost, the new version", 944, false, {}, {}, kUploadVerified, "1.16", true},
        {"the old version after the boot", -1, true, {}, {}, kUploadOldFirmware, "1.15", true},
        {"last answer lost, the old version", 944, true, {}, {}, kUploadOldFirmware, "1.15", true},
        {"the loader silent at the last record still answers its query",
         -1,
         false,
         {{RecordFault::Silent, 944, 0}},
         {},
         kUploadLoaderStays,
         kNoData,
         false},
        {"every record acknowledged, nothing answers",
         -1,
         false,
         {},
         {"dev"},
         kUploadUnconfirmed,
         kNoData,
         true},
        {"last answer lost, nothing answers", 944, false, {}, {"dev"}, kUploadLastAnswerLost, kNoData, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.lose_answer_record = c.lose_answer_at;
        options.keep_version = c.keep_version;
        options.record_faults = c.faults;
        // The upload itself reads nothing over the TULM protocol: "LOAD" is heard as always.
        options.mute_names = c.unheard;
        Bench bench(options);
        ASSERT_TRUE(bench.instrument.ok());
        RecordingSink sink;
        EXPECT_EQ(bench.Upload(sink), c.result);
        EXPECT_EQ(sink.steps, 945);
        EXPECT_EQ(sink.finished, 1);
        EXPECT_EQ(sink.Of("stage:").back(), kAfterBootStageText);
        EXPECT_EQ(Value(bench.parameters, "ver"), c.version);
        EXPECT_EQ(bench.Verified(), c.verified);
    }
}

TEST_F(LoaderSim, StopEventEndsAnUploadStuckInAnExchangeAndFreesTheLink) {
    // A loader that stops answering while the link waits long for it: without the stop event the
    // worker would sit in its three sends for 30 seconds.
    SimOptions options;
    options.record_faults.push_back({RecordFault::Silent, 3, 0});
    Bench bench(options);
    bench.link.reply_timeout = 10000;
    struct : RecordingSink {
        void Step() override {
            RecordingSink::Step();
            ++seen;
        }
        std::atomic<long> seen{0};
    } sink;
    std::thread stopper([&] {
        while (sink.seen < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bench.link.port.SignalStop();
    });
    LoaderContext context = bench.Context();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunUpload(context, sink), kUploadNoReply);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(sink.steps, 3);
    EXPECT_EQ(sink.finished, 1);
    // The link's lock is free again: the next transaction is not blocked.
    EXPECT_TRUE(bench.link.exchange_lock.try_lock());
    bench.link.exchange_lock.unlock();
    bench.link.port.ResetStop();
}

TEST_F(LoaderSim, PortThatCannotOpenEndsWithTen) {
    Bench bench;
    Parameter* port = nullptr;
    ASSERT_TRUE(FindParameter(bench.parameters, "port", port));
    port->set_value_text("/dev/zorvane-no-such-port");
    RecordingSink sink;
    EXPECT_EQ(bench.Upload(sink), kUploadPortFailed);
    EXPECT_EQ(sink.events, std::vector<std::string>{"finished"});
    EXPECT_FALSE(bench.link.port.IsOpen());
}

TEST_F(LoaderSim, PackageWithoutRecordsIsDoneOnceTheLoaderListens) {
    FirmwarePackage empty = loadertest::SuppliedPackage();
    empty.records.clear();
    Bench bench({}, std::move(empty));
    RecordingSink sink;
    EXPECT_EQ(bench.Upload(sink), kUploadDone);
    EXPECT_EQ(sink.steps, 0);
    EXPECT_EQ(sink.finished, 1);
    // "LOAD" went out, and the port was reopened with the loader's link.
    const auto frames = bench.instrument.Entries("frame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(LogText(frames[0], "name"), "LOAD");
    EXPECT_TRUE(bench.link.port.IsOpen());
    EXPECT_EQ(bench.link.port.settings.baud_rate, 115200u);
}

RegionEntry Region(std::uint32_t first, const char* name, std::uint32_t optional) {
    RegionEntry entry{};
    entry.first_record = first;
    std::snprintf(entry.name, sizeof entry.name, "%s", Utf8ToCp1251(name).c_str());
    entry.optional = optional;
    return entry;
}

TEST_F(LoaderSim, OptionalRegionIsSkippedWithoutTheFactorySettingsYetStepsEveryRecord) {
    FirmwarePackage package = loadertest::SuppliedPackage();
    package.regions = {Region(1, "Флеш Память", 0), Region(900, "Заводские", 1)};
    Bench bench({}, std::move(package));
    bench.loader.factory_settings = 0;
    RecordingSink sink;
    // This boot loader starts an image only once it has every record of it: it still answers.
    EXPECT_EQ(bench.Upload(sink), kUploadLoaderStays);
    EXPECT_EQ(sink.steps, 945);
    EXPECT_EQ(sink.Of("stage:"),
              (std::vector<std::string>{"Записывается 'Флеш Память'...", "Записывается 'Заводские'...",
                                        kAfterBootStageText}));
    const auto taken = bench.RecordsTaken();
    ASSERT_EQ(taken.size(), 900u);
    EXPECT_EQ(taken.back(), 899);
}

TEST_F(LoaderSim, OfTwoRegionsAtOneRecordTheLaterOneNamesTheStageAndRules) {
    const struct {
        std::vector<RegionEntry> regions;
        const char* stage;
        std::size_t sent;
        int result;
    } cases[] = {
        {{Region(900, "Основная", 0), Region(900, "Заводские", 1)},
         "Записывается 'Заводские'...",
         900,
         kUploadLoaderStays},
        {{Region(900, "Заводские", 1), Region(900, "Основная", 0)},
         "Записывается 'Основная'...",
         945,
         kUploadVerified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        FirmwarePackage package = loadertest::SuppliedPackage();
        package.regions = c.regions;
        Bench bench({}, std::move(package));
        bench.loader.factory_settings = 0;
        RecordingSink sink;
        EXPECT_EQ(bench.Upload(sink), c.result);
        EXPECT_EQ(sink.steps, 945);
        EXPECT_EQ(sink.Of("stage:"), (std::vector<std::string>{c.stage, kAfterBootStageText}));
        EXPECT_EQ(bench.RecordsTaken().size(), c.sent);
    }
}

TEST_F(LoaderSim, ProbeReachesTheLoaderAndChoosesThePageFromItsReply) {
    const struct {
        const char* what;
        bool identity;
        std::optional<std::uint16_t> firmware_id;
        std::optional<std::uint16_t> loader_version;
        PageOutcome outcome;
        bool paced = false;
    } cases[] = {
        {"U", false, {}, {}, {WizardPage::BeginDown, 0, false}},
        {"identity that fits", true, {}, {}, {WizardPage::BeginDown, 0, false}},
        {"foreign identifier", true, 0x1234, {}, {WizardPage::NoLoading, IDR_RTF_157, false}},
        {"foreign loader", true, {}, 0x5678, {WizardPage::NoLoading, IDR_RTF_158, false}},
        // An identity whose first byte is the loader's "U", byte by byte: the rest of it follows
        // within the pause, and the reply is the identity.
        {"foreign identifier beginning with 0x55, paced",
         true,
         0x55AA,
         {},
         {WizardPage::NoLoading, IDR_RTF_157, false},
         true},
        {"foreign identifier beginning with 0x55",
         true,
         0x55AA,
         {},
         {WizardPage::NoLoading, IDR_RTF_157, false}},
    };
    const std::vector<std::uint8_t> query = LoaderQuery();
    ASSERT_EQ(query.size(), 18u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options;
        options.start_in_loader = true;
        options.loader_identity = c.identity;
        options.loader_firmware_id = c.firmware_id;
        options.loader_version = c.loader_version;
        options.pace = c.paced;
        Bench bench(options);
        bench.loader.identity = {0xAAAA, 0xBBBB};
        LoaderContext context = bench.Context();
        EXPECT_EQ(ProbeLoader(context, query), c.outcome);
        EXPECT_EQ(bench.loader.identity.firmware_id, c.identity ? c.firmware_id.value_or(0x4712) : 0);
        EXPECT_EQ(bench.loader.identity.loader_version, c.identity ? c.loader_version.value_or(0x2305) : 0);
        // The loader's link stays: the port open at 115200, the link mode 1, the settings changed.
        EXPECT_TRUE(bench.link.port.IsOpen());
        EXPECT_EQ(bench.link.port.settings.baud_rate, 115200u);
        EXPECT_EQ(bench.link.port.link_mode.load(), kLinkLoader);
        EXPECT_EQ(Value(bench.parameters, "bps"), "115200");
        const auto packets = bench.instrument.Entries("packet");
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(LogText(packets[0], "kind"), "query");
    }
}

TEST_F(LoaderSim, ProbeWithoutALoaderOrAPortOrAQuery) {
    const std::vector<std::uint8_t> query = LoaderQuery();
    {
        SCOPED_TRACE("instrument not in its loader: silence");
        Bench bench;
        LoaderContext context = bench.Context();
        EXPECT_EQ(ProbeLoader(context, query), (PageOutcome{WizardPage::NoCarrierLoad, 0, false}));
        EXPECT_EQ(bench.loader.identity.firmware_id, 0);
    }
    {
        SCOPED_TRACE("port cannot be opened");
        Bench bench;
        Parameter* port = nullptr;
        ASSERT_TRUE(FindParameter(bench.parameters, "port", port));
        port->set_value_text("/dev/zorvane-no-such-port");
        LoaderContext context = bench.Context();
        EXPECT_EQ(ProbeLoader(context, query), (PageOutcome{WizardPage::NoLoading, IDR_RTF_186, true}));
    }
    {
        SCOPED_TRACE("no query resource");
        SimOptions options;
        options.start_in_loader = true;
        Bench bench(options);
        bench.loader.identity = {1, 2};
        LoaderContext context = bench.Context();
        EXPECT_EQ(ProbeLoader(context, {}), (PageOutcome{WizardPage::Stay, 0, false}));
        EXPECT_TRUE(bench.instrument.Entries("packet").empty());
        EXPECT_EQ(bench.loader.identity.firmware_id, 1);
    }
}

} // namespace

TEST_F(LoaderSim, AnInstrumentsLateAnswerToLoadIsNeverTakenForTheLoaders) {
    // The instrument enters its boot loader at "LOAD" but answers it late: after one wait of 400 ms
    // (the copy of "LOAD" reaches the loader at the instrument's rate and is lost), after all three
    // (the answer, a TULM frame, arrives while the first record's answer is awaited), and so late
    // that the loader's own answers queue behind it past the record's three sends.
    struct Case {
        int late_ms;
        int result;
        int steps;
    };
    for (const Case& c :
         {Case{600, kUploadVerified, 945}, Case{1500, kUploadVerified, 945}, Case{2500, kUploadNoReply, 0}}) {
        SCOPED_TRACE("LOAD answered " + std::to_string(c.late_ms) + " ms late");
        SimOptions options;
        options.load_answer_ms = c.late_ms;
        Bench bench(options);
        ASSERT_TRUE(bench.instrument.ok());
        bench.link.reply_timeout = 300;
        RecordingSink sink;
        EXPECT_EQ(bench.Upload(sink), c.result);
        EXPECT_EQ(sink.steps, c.steps);
        EXPECT_EQ(bench.Verified(), UploadLoaded(c.result));
    }
}
