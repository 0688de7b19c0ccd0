// The Win32 port when its device goes away during an upload, and when its driver stops ending a
// write, with the Windows driver's behaviour modelled (port_error_model.h) over the simulator's
// line: the upload ends at once with its own result, and loads once the converter is back.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <span>
#include <string>

#include "ids_texts.h"
#include "loader/loader_link.h"
#include "loader/outcome_texts.h"
#include "protocol/device_ops.h"
#include "loader/upload.h"
#include "tests/support/loader_settings.h"
#include "tests/wine/port_error_model.h"
#include "tests/support/wine_sim.h"

namespace {

FirmwarePackage SuppliedPackage() {
    const std::string dir = std::string(ZORVANE_NATIVE_DIR) + "/package/";
    const std::string header = winsim::ReadUnixFile(dir + "package_header.bin");
    const std::string records = winsim::ReadUnixFile(dir + "package_records.bin");
    FirmwarePackage package;
    ParsePackageHeader({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()}, package);
    ParsePackageRecords({reinterpret_cast<const std::uint8_t*>(records.data()), records.size()},
                        package.records);
    return package;
}

class CountingSink : public UploadSink {
  public:
    void TimeText(const std::string&) override {}
    void StageText(const std::string&) override {}
    void Step() override { ++steps; }
    void Finished() override { ++finished; }
    bool CancelRequested() override { return false; }
    long steps = 0;
    int finished = 0;
};

// A boot loader waiting for the records on a COM port, and the link to it as the connection probe
// leaves it (link mode 1: "LOAD" is not sent again).
struct Bench {
    Bench() : sim("--start-in-loader"), package(SuppliedPackage()) {
        loadertest::AddLinkSettings(parameters, sim.com());
        CreateIdentityParameters(parameters);
        apply_link_settings(parameters, link.port.settings);
        // The probe keeps the user's settings, for the instrument's word after its restart.
        loader.user_link = link.port.settings;
        link.port.link_mode = kLinkLoader;
        link.reply_timeout = 500;
    }
    LoaderContext Context() { return loader.Context(link, parameters, package); }

    winsim::WineSim sim;
    FirmwarePackage package;
    DeviceIO link;
    ParameterMap parameters;
    LoaderState loader;
};

TEST(PortVanishes, EachErrorOfAGoneDeviceEndsTheUploadAtOnceAndTheNextOneLoads) {
    Bench bench;
    ASSERT_TRUE(bench.sim.ok()) << "simulator did not start on " << bench.sim.com();
    ASSERT_FALSE(bench.package.records.empty());
    const struct {
        DWORD error;
        port_model::Moment moment;
    } cases[] = {
        {ERROR_ACCESS_DENIED, port_model::Moment::AtWrite},
        {ERROR_BAD_COMMAND, port_model::Moment::AtWrite},
        {ERROR_DEVICE_REMOVED, port_model::Moment::WhileWaiting},
        {ERROR_OPERATION_ABORTED, port_model::Moment::WhileWaiting},
        {ERROR_GEN_FAILURE, port_model::Moment::AtWrite},
        {ERROR_GEN_FAILURE, port_model::Moment::WhileWaiting},
        {ERROR_ACCESS_DENIED, port_model::Moment::WhileWaiting},
        {ERROR_NOT_READY, port_model::Moment::AtWrite},
        {ERROR_DEVICE_NOT_CONNECTED, port_model::Moment::WhileWaiting},
    };
    constexpr DWORD kRecords = 3;
    for (const auto& c : cases) {
        const bool waiting = c.moment == port_model::Moment::WhileWaiting;
        SCOPED_TRACE(std::to_string(c.error) + (waiting ? " while the answer is awaited" : " at the write"));
        // Every round starts the upload again from the announcement, which the loader takes as a
        // new start.
        port_model::VanishAfter(kRecords, c.error, c.moment);
        CountingSink sink;
        LoaderContext context = bench.Context();
        EXPECT_EQ(RunUpload(context, sink), kUploadPortLost);
        EXPECT_TRUE(port_model::Vanished());
        // Nothing was sent again or awaited once the device had gone.
        EXPECT_EQ(port_model::CallsAfterVanishing(), 0);
        EXPECT_EQ(sink.steps, waiting ? kRecords - 1 : kRecords);
        EXPECT_EQ(sink.finished, 1);
        EXPECT_EQ(UploadOutcome(kUploadPortLost), (PageOutcome{WizardPage::NoLoading, IDR_RTF_210, false}));
        // The converter is plugged in again: the port is opened afresh by the next pass.
        port_model::Restore();
        bench.link.port.Close();
        apply_link_settings(bench.parameters, bench.link.port.settings);
    }

    // "Повторить" with the line back: the whole image goes in and the loader verifies it.
    CountingSink sink;
    LoaderContext context = bench.Context();
    EXPECT_EQ(RunUpload(context, sink), kUploadVerified);
    EXPECT_EQ(sink.steps, static_cast<long>(bench.package.records.size()));
    bench.link.port.Close();
    bench.sim.Stop();
    EXPECT_NE(bench.sim.StatusLine().find("verified=yes"), std::string::npos) << bench.sim.StatusLine();
}

// The computer's port list holds the simulator's port for the life of the object, as Windows lists
// a converter that is plugged in.
class ListedPort {
  public:
    explicit ListedPort(const std::string& com) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        const std::wstring port(com.begin(), com.end());
        ok_ = RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                             static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~ListedPort() {
        if (key_ == nullptr)
            return;
        RegDeleteValueW(key_, kValue);
        RegCloseKey(key_);
    }
    bool ok() const { return ok_; }

  private:
    static constexpr const wchar_t* kValue = L"\\Device\\ZorvanePortVanish";
    HKEY key_ = nullptr;
    bool ok_ = false;
};

// Some USB-serial drivers fail the calls of a converter that is still plugged in with the errors of
// a gone one, for a moment. The port is still listed: the error is a line error, the record is sent
// again and the whole image goes in. The same error on a port that is no longer listed ends the
// upload at once with the converter's lost-connection text.
TEST(PortVanishes, AnErrorOfAGoneDeviceOnAPortStillListedIsALineErrorAndTheUploadLoads) {
    const struct {
        const char* what;
        port_model::Moment moment;
        bool listed;
    } cases[] = {
        {"stall at the write, port listed", port_model::Moment::AtWrite, true},
        {"stall while the answer is awaited, port listed", port_model::Moment::WhileWaiting, true},
        {"port no longer listed", port_model::Moment::AtWrite, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        ASSERT_TRUE(bench.sim.ok()) << "simulator did not start on " << bench.sim.com();
        std::unique_ptr<ListedPort> listed;
        if (c.listed) {
            listed = std::make_unique<ListedPort>(bench.sim.com());
            ASSERT_TRUE(listed->ok());
        }
        constexpr DWORD kRecords = 5;
        if (c.listed)
            port_model::StallAfter(kRecords, ERROR_ACCESS_DENIED, c.moment);
        else
            port_model::VanishAfter(kRecords, ERROR_ACCESS_DENIED, c.moment);
        CountingSink sink;
        LoaderContext context = bench.Context();
        const auto start = std::chrono::steady_clock::now();
        const int result = RunUpload(context, sink);
        if (c.listed) {
            EXPECT_EQ(result, kUploadVerified);
            EXPECT_EQ(port_model::Stalls(), 1);
            EXPECT_EQ(sink.steps, static_cast<long>(bench.package.records.size()));
        } else {
            EXPECT_EQ(result, kUploadPortLost);
            EXPECT_EQ(port_model::CallsAfterVanishing(), 0);
            EXPECT_EQ(sink.steps, kRecords);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            const PageOutcome page = UploadOutcome(result);
            EXPECT_EQ(page, (PageOutcome{WizardPage::NoLoading, IDR_RTF_210, false}));
            EXPECT_EQ(OutcomeTextLines(page.text_id, bench.package.header, {}).front(),
                      "Потеряна связь с преобразователем интерфейса!");
        }
        port_model::Restore();
        bench.link.port.Close();
        bench.sim.Stop();
        if (c.listed)
            EXPECT_NE(bench.sim.StatusLine().find("verified=yes"), std::string::npos)
                << bench.sim.StatusLine();
    }
}

// A write the driver neither finishes nor gives up is cancelled; the wait for the cancel is itself
// bounded. A driver that does not end the cancelled write within it has lost its device.
TEST(PortVanishes, AStuckWriteIsGivenUpWithinItsBoundsEvenWhenTheCancelDoesNotEndIt) {
    const struct {
        bool cancel_ends_it;
        int result;
    } cases[] = {
        {true, kTransferLineError},
        {false, kTransferPortGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel_ends_it ? "the cancel ends the write" : "the cancel does not end the write");
        winsim::WineSim sim;
        ASSERT_TRUE(sim.ok()) << "simulator did not start on " << sim.com();
        auto port = std::make_unique<Sio>();
        std::snprintf(port->settings.port_name, sizeof port->settings.port_name, "%s", sim.com().c_str());
        ASSERT_EQ(port->Open(), 0);
        port_model::StickWrites(c.cancel_ends_it);
        const std::string request = "#GHGGGGHLKPOJQHGU\r";
        // Its own thread: a transfer that never returned would otherwise hold the test for ever.
        auto transfer = std::async(std::launch::async, [&] {
            std::uint8_t answer[64];
            unsigned count = 37;
            return port->Transfer(reinterpret_cast<const std::uint8_t*>(request.data()),
                                  static_cast<unsigned>(request.size()), answer, count);
        });
        const std::uint32_t bound =
            WriteWaitMs(port->timeouts, static_cast<unsigned>(request.size()), port->char_time_ms) + 500;
        if (transfer.wait_for(std::chrono::milliseconds(bound + 3000)) != std::future_status::ready) {
            ADD_FAILURE() << "the transfer did not return within " << bound + 3000 << " ms";
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        EXPECT_EQ(transfer.get(), c.result);
        port_model::Restore();
        port->Close();
    }
}

} // namespace
