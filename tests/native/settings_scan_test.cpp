// The search for instruments against the simulated instrument and its bus over a real
// pseudo-terminal (with the test shim, so that the port can be set to a parity): what is found,
// each instrument once, what went over the wire, and Stop.
#include <gtest/gtest.h>

#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "ids_wizard.h"
#include "protocol/device_ops.h"
#include "settings/link_settings.h"
#include "settings/scan.h"
#include "tests/support/sim_runner.h"
#include "tests/support/wire_log.h"

namespace {

using wire_log::LogText;

std::string Text(unsigned id) {
    return id == IDS_TYPE_UINT ? "uint" : id == IDS_INTERFACE_LIST ? "RS-485:RS-232" : "caption";
}

// Records what the search reports; stops it once `stop_after` instruments are found.
class Recorder : public ScanObserver {
  public:
    Recorder(InstrumentScan& scan, std::size_t stop_after) : scan_(scan), stop_after_(stop_after) {}
    void OnTry(const ScanTry&, const std::string&, double, double) override { ++tries; }
    void OnFound(const FoundInstrument&) override {
        if (++found_count >= stop_after_)
            scan_.Stop();
    }
    std::size_t tries = 0;
    std::size_t found_count = 0;

  private:
    InstrumentScan& scan_;
    std::size_t stop_after_;
};

class Scan : public ::testing::Test {
  protected:
    void Serve(SimOptions options) {
        instrument = std::make_unique<simtest::SimRunner>(std::move(options));
        ASSERT_TRUE(instrument->ok()) << instrument->error();
        CreateLinkSettings(settings, 0, instrument->path() + ":", Text);
    }

    // The wizard's search from the table's defaults, until `stop_after` instruments are found.
    std::vector<FoundInstrument> RunWizardSearch(std::size_t stop_after, bool wake = false) {
        InstrumentScan scan(WizardScanPlan(settings, wake));
        Recorder recorder(scan, stop_after);
        return scan.Run(recorder);
    }

    // Only reads of "dev" and "ver" reached the instrument: never a write, never "LOAD".
    void ExpectOnlyReads() const {
        const auto frames = instrument->Entries("frame");
        EXPECT_FALSE(frames.empty());
        for (const std::string& frame : frames) {
            EXPECT_NE(frame.find("\"request\":true"), std::string::npos) << frame;
            const std::string name = LogText(frame, "name");
            EXPECT_TRUE(name == "dev" || name == "ver") << frame;
        }
    }

    std::unique_ptr<simtest::SimRunner> instrument;
    ParameterMap settings;
};

TEST_F(Scan, AnInstrumentAtAnotherRateParityAndAddressIsFoundOnce) {
    // Odd parity: a pseudo-terminal shows it, where even looks like none.
    SimOptions options;
    options.link = LineSettings{38400, 1, Parity::Odd};
    options.address = 7;
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    const auto found = RunWizardSearch(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].port, instrument->path());
    EXPECT_EQ(found[0].baud, 38400u);
    EXPECT_EQ(found[0].parity_code, 4);
    EXPECT_EQ(found[0].address_length, 8);
    EXPECT_EQ(found[0].address, 7);
    EXPECT_EQ(found[0].dev, "QX470");
    EXPECT_EQ(found[0].ver, "1.15");
    EXPECT_EQ(found[0].woken, nullptr);
    ExpectOnlyReads();

    ApplyFoundInstrument(settings, found[0]);
    SerialSettings applied;
    apply_link_settings(settings, applied);
    EXPECT_EQ(applied.baud_rate, 38400u);
    EXPECT_EQ(applied.ParityCode, 4);
    EXPECT_EQ(applied.device_address, 7);
}

TEST_F(Scan, AnInstrumentSetToModbusRtuIsWokenAndRead) {
    SimOptions options;
    options.link = LineSettings{19200, 1, Parity::None};
    options.protocol = BusProtocol::ModbusRtu;
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    const auto found = RunWizardSearch(1, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].baud, 19200u);
    EXPECT_EQ(found[0].address, 16);
    EXPECT_STREQ(found[0].woken, "modbus-rtu");
    EXPECT_EQ(found[0].ver, "1.15");
}

// Whatever a line heard that is not part of a TULM read (a start character '#', letters, the
// carriage return): a Modbus frame, a DCON command, any write.
std::string NotReads(const simtest::SimRunner& line) {
    std::string odd;
    for (const std::string& entry : line.Log({"\"raw\":\""})) {
        const std::string raw = LogText(entry, "raw");
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw.compare(i, 2, "\\r") == 0)
                ++i;
            else if (raw[i] != '#' && !std::isalpha(static_cast<unsigned char>(raw[i])))
                odd += raw[i];
        }
    }
    return odd;
}

// Two RS-485 lines, each with a foreign Modbus RTU device (it takes the protocol-switch coil's
// write and stays in its protocol, as a drive or a PLC would). Without the user's word neither line
// hears anything but TULM reads; with it, only the chosen line hears the wake frames.
TEST_F(Scan, ForeignModbusDevicesHearNoWriteUnlessAllowedAndOnlyOnTheChosenLine) {
    SimOptions foreign;
    foreign.protocol = BusProtocol::ModbusRtu;
    foreign.wake_only = true;
    foreign.address = 40;
    simtest::SimRunner chosen(foreign), other(foreign);
    ASSERT_TRUE(chosen.ok() && other.ok());
    ScanPlan plan;
    plan.passes.push_back(
        ScanPass{{chosen.path(), other.path()}, {8}, {9600, 19200}, {3}, {1}, {16, 40, 255}, true, true});
    {
        InstrumentScan scan(plan);
        Recorder recorder(scan, 99);
        EXPECT_TRUE(scan.Run(recorder).empty());
    }
    // What a device does not take as a frame is logged once the line falls silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(chosen.Entries("ignored").empty()) << "the reads did reach the chosen line";
    EXPECT_EQ(NotReads(chosen), "");
    EXPECT_EQ(NotReads(other), "");
    EXPECT_TRUE(chosen.Entries("wake").empty());
    EXPECT_TRUE(other.Entries("wake").empty());

    // The user allowed the wake frames on the chosen line, named as the system lists it.
    plan.wake_ports = {chosen.path().substr(std::string("/dev/").size())};
    {
        InstrumentScan scan(plan);
        Recorder recorder(scan, 99);
        // The device takes the write but does not speak TULM: nothing is found.
        EXPECT_TRUE(scan.Run(recorder).empty());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(chosen.Log({"\"event\":\"wake\"", "\"addr\":40", "answered"}).empty())
        << "the foreign device on the chosen line took the coil's write";
    EXPECT_NE(NotReads(chosen), "");
    EXPECT_EQ(NotReads(other), "");
    EXPECT_TRUE(other.Entries("wake").empty());
}

TEST_F(Scan, AnInstrumentAtAnotherAddressIsFoundAtTheTablesRate) {
    SimOptions options;
    options.address = 23;
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    const auto found = RunWizardSearch(1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].baud, 9600u);
    EXPECT_EQ(found[0].parity_code, 3);
    EXPECT_EQ(found[0].address, 23);
}

TEST_F(Scan, ABusOfThreeIsListedOnceEachWhateverAddressReachesThem) {
    SimOptions options;
    options.bus = {16, 17, 18};
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    // The broadcast address first and last: it reaches every instrument, which answers with its
    // own address, and none of them is listed twice.
    ScanPlan plan;
    plan.passes.push_back(ScanPass{{instrument->path()}, {8}, {9600}, {3}, {1}, {255, 16, 17, 18, 19, 255}});
    plan.passes.push_back(ScanPass{{instrument->path()}, {8}, {19200}, {3}, {1}, {255}});
    InstrumentScan scan(plan);
    Recorder recorder(scan, 99);
    const auto found = scan.Run(recorder);
    ASSERT_EQ(found.size(), 3u);
    std::vector<int> addresses;
    for (const FoundInstrument& f : found) {
        addresses.push_back(f.address);
        EXPECT_EQ(f.dev, "QX470");
        EXPECT_EQ(f.ver, "1.15");
    }
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<int>{16, 17, 18}));
    EXPECT_EQ(scan.TriesMade(), scan.Tries().size());
    ExpectOnlyReads();

    // The wizard's search finds the three too.
    const auto wizard = RunWizardSearch(3);
    ASSERT_EQ(wizard.size(), 3u);
    EXPECT_EQ(wizard[0].address, 16);
    EXPECT_EQ(wizard[1].address, 17);
    EXPECT_EQ(wizard[2].address, 18);
}

// A worker held up in a port's open (a gateway whose name takes seconds to resolve, by the test
// shim) is never waited for: Stop, Detach and the owner's release all return while it is still in
// that open. It then ends by itself, tries nothing more, notifies nobody, and JoinScanWorkers
// waits for it.
TEST_F(Scan, AWorkerHeldInAnOpenIsLeftToEndByItself) {
    constexpr char kSlowHost[] = "slow.zorvane.test";
    setenv("ZORVANE_SLOW_HOST", kSlowHost, 1);
    setenv("ZORVANE_SLOW_HOST_MS", "5000", 1);
    SimOptions options;
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    const std::string slow = std::string("rfc2217://") + kSlowHost + ":4001";
    ScanPlan plan;
    plan.passes.push_back(ScanPass{{slow, instrument->path()}, {8}, {9600}, {3}, {1}, {16}});
    auto notified = std::make_shared<std::atomic<int>>(0);
    auto run = std::make_shared<ScanRun>(plan, [notified](ScanRun::Event, double, double) {
        ++*notified;
        return true;
    });
    StartScanWorker(run);
    std::string port;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (port != slow && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run->Latest(port);
    }
    ASSERT_EQ(port, slow) << "the worker never began the slow port's try";
    // The worker is in the slow port's open now, for seconds: none of this waits for it.
    run->scan.Stop();
    run->Detach();
    const int before = notified->load();
    const std::weak_ptr<ScanRun> held = run;
    run.reset();
    if (const std::shared_ptr<ScanRun> shared = held.lock()) {
        EXPECT_FALSE(shared->Ended()) << "something waited for the worker held in its open";
    } else {
        ADD_FAILURE() << "the worker let go of the state it shares while still in its open";
    }

    JoinScanWorkers();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(notified->load(), before) << "a detached search notified";
    EXPECT_TRUE(instrument->Entries("frame").empty()) << "the stopped search went on to the next port";
    unsetenv("ZORVANE_SLOW_HOST");
    unsetenv("ZORVANE_SLOW_HOST_MS");
}

TEST_F(Scan, StopEndsTheSearchWithinTheWaitThatRuns) {
    SimOptions options;
    options.mute = true;
    ASSERT_NO_FATAL_FAILURE(Serve(options));
    InstrumentScan scan(WizardScanPlan(settings, true));
    Recorder recorder(scan, 1);
    auto running = std::async(std::launch::async, [&] { return scan.Run(recorder); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    scan.Stop();
    // A guard against a search that does not end, not a measure of how fast it does.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_TRUE(running.get().empty());
    EXPECT_TRUE(scan.Stopped());
    EXPECT_GT(scan.TriesMade(), 0u);
    EXPECT_LT(scan.TriesMade(), scan.Tries().size());
    const std::size_t heard = instrument->Entries("frame").size() + instrument->Entries("wake").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(instrument->Entries("frame").size() + instrument->Entries("wake").size(), heard)
        << "nothing is sent after the search has ended";
    RecordProperty("stop_ms", std::to_string(ms));
}

} // namespace
