// Nothing on the computer cuts an upload, driven from outside under Wine through the wizard program
// whose power calls go to the recorder of power_model.h: the request to stay awake is held from
// "LOAD" to every end of the upload and given back once; a shutdown waits while the upload runs
// and only then; a session that ends all the same, or a computer that sleeps, stops the upload
// before its next record, and the instrument is then loaded through its boot loader.
#include "tests/support/instrument_wizard.h"
#include "tools/driver/session_driver.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace wine_test;

constexpr char kReason[] = "\"Идёт загрузка прошивки в прибор\"";

class PowerFlow : public InstrumentWizardTest {
  protected:
    const char* DesktopPrefix() const override { return "zpower"; }
    const wchar_t* Program() const override { return L"power_wizard_app.exe"; }

    void SetUp() override {
        wchar_t dir[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, dir);
        log_ = std::wstring(dir) + zdriver::Wide(UniqueName("zpower") + ".log");
        DeleteFileW(log_.c_str());
        // The program inherits it through the desktop's explorer.
        SetEnvironmentVariableW(L"ZORVANE_POWER_LOG", log_.c_str());
    }

    void TearDown() override {
        InstrumentWizardTest::TearDown();
        DeleteFileW(log_.c_str());
    }

    // The recorded power calls so far, one a line.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::string text = ReadFile(log_);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    static std::string Show(const std::vector<std::string>& calls) {
        std::string shown;
        for (const auto& call : calls)
            shown += "  " + call + "\n";
        return shown.empty() ? "  (none)\n" : shown;
    }

    // Checks that the calls are `uploads` whole uploads, in order: each its request to stay awake
    // made, set, cleared and closed once, and its shutdown block registered and removed once, both
    // with the reason. The worker's request and the sheet's block may come in either order.
    static void ExpectUploads(const std::vector<std::string>& calls, int uploads) {
        SCOPED_TRACE("recorded:\n" + Show(calls));
        ASSERT_EQ(calls.size(), static_cast<size_t>(6 * uploads));
        for (int u = 0; u < uploads; ++u) {
            std::vector<std::string> awake, block;
            for (size_t i = 6 * u; i < 6u * (u + 1); ++i)
                (calls[i].rfind("block", 0) == 0 || calls[i] == "unblock" ? block : awake)
                    .push_back(calls[i]);
            EXPECT_EQ(awake, (std::vector<std::string>{std::string("request ") + kReason, "set system",
                                                       "clear system", "close"}));
            EXPECT_EQ(block, (std::vector<std::string>{std::string("block ") + kReason, "unblock"}));
        }
    }

    // Whether the recorded calls reach `count` lines within the time limit.
    bool CallsReach(size_t count, int timeout = kWaitMs) {
        return zdriver::WaitUntil([&] { return Calls().size() >= count; }, timeout);
    }

    // Whether the boot loader has taken at least `count` records within the time limit.
    bool RecordsReach(size_t count) {
        return zdriver::WaitUntil([&] { return RecordsTaken().size() >= count; }, kUploadMs);
    }

    bool LoadSent() {
        for (const auto& entry : sim_->Entries("frame"))
            if (winsim::LogText(entry, "name") == "LOAD")
                return true;
        return false;
    }

    // The session as Windows asks about it: true when the wizard lets it end.
    bool SessionMayEnd() {
        bool may_end = false;
        EXPECT_TRUE(zdriver::QueryEndSession(sheet_, &may_end));
        return may_end;
    }

    std::wstring log_;
};

// Done, refused by the loader, and a silent loader: each end of the upload gives the request back.
TEST_F(PowerFlow, TheComputerStaysAwakeFromLoadToEveryEndOfTheUpload) {
    const struct {
        const char* name;
        const char* sim;
        const wchar_t* options;
        int page;
        const char* text;
    } cases[] = {
        {"done", "--baud 115200", L"--no-records", kEndLoading, nullptr},
        {"refused", "--baud 115200 --refuse-at 3", L"", kNoLoading, "Не совпадает контрольная сумма!"},
        {"silent loader", "--baud 115200 --silent-at 3", L"", kNoCarrierLoad,
         "Не установлена связь между прибором и компьютером!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(log_.c_str());
        ASSERT_NO_FATAL_FAILURE(
            Start(c.sim, std::wstring(L"--baud=115200 --page=CBeginDownPage ") + c.options));
        ASSERT_TRUE(On(kBeginDown));
        EXPECT_TRUE(Calls().empty()) << Show(Calls());
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(c.page, kUploadMs));
        if (c.text != nullptr) {
            EXPECT_TRUE(zdriver::WaitPageText(sheet_, c.text, kWaitMs, true)) << Text();
        }
        EXPECT_TRUE(LoadSent());
        // The page changes once the worker has ended, and with it its request.
        ExpectUploads(Calls(), 1);
        Stop();
    }
}

TEST_F(PowerFlow, AShutdownWaitsWhileTheUploadRunsAndOnlyThen) {
    // A loader that takes its time over each record, so that the upload is still running when the
    // user cancels it.
    Start("--baud 115200 --flash-ms 40", L"--baud=115200 --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    EXPECT_TRUE(SessionMayEnd());

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kLoading));
    ASSERT_TRUE(RecordsReach(2));
    EXPECT_FALSE(SessionMayEnd());
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("block ") + kReason), calls.end())
        << Show(calls);
    // The end of the session was called off: the upload goes on.
    ASSERT_TRUE(zdriver::EndSession(sheet_, false));
    const size_t taken = RecordsTaken().size();
    EXPECT_TRUE(RecordsReach(taken + 2));
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), kLoading);

    // Cancelled by the user: the block and the request go with the upload.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    HWND box = zdriver::WaitMessageBox(kWaitMs, pid_);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(zdriver::Answer(box, IDYES));
    ASSERT_TRUE(On(kCancelLoading));
    EXPECT_TRUE(SessionMayEnd());
    ExpectUploads(Calls(), 1);
}

TEST_F(PowerFlow, AForcedEndOfTheSessionStopsTheUploadAndTheNextStartFinishesThroughTheLoader) {
    Start("--baud 115200", L"--baud=115200 --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(RecordsReach(3));
    // Sent: it returns once the wizard has handled it, and the process may end any moment after.
    // The upload has stopped by then (the record on its way finishes first).
    ASSERT_TRUE(zdriver::EndSession(sheet_, true));
    const size_t after = RecordsTaken().size();
    EXPECT_LT(after, 945u);
    Sleep(500);
    EXPECT_EQ(RecordsTaken().size(), after) << "the upload went on after the session ended";
    // The request to stay awake and the block went before the answer.
    ExpectUploads(Calls(), 1);
    // Windows ends the process; the instrument waits in its boot loader.
    Stop();

    DeleteFileW(log_.c_str());
    ASSERT_NO_FATAL_FAILURE(DesktopTest::Start(Program()));
    ASSERT_NO_FATAL_FAILURE(NewPassThroughTheProbe());
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kEndLoading, kUploadMs));
    EXPECT_TRUE(Verified());
    ExpectUploads(Calls(), 1);
}

TEST_F(PowerFlow, ASleepStopsTheUploadAndRepeatLoadsThroughTheLoader) {
    Start("--baud 115200", L"--baud=115200 --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(RecordsReach(3));
    ASSERT_TRUE(zdriver::PowerBroadcast(sheet_, PBT_APMSUSPEND));
    const size_t stopped = RecordsTaken().size();
    ASSERT_TRUE(zdriver::PowerBroadcast(sheet_, PBT_APMRESUMEAUTOMATIC));
    ASSERT_TRUE(On(kNoLoading));
    EXPECT_TRUE(zdriver::WaitPageText(sheet_, "Загрузка прошивки прервана: компьютер перешёл в спящий режим.",
                                      kWaitMs, true))
        << Text();
    EXPECT_LE(RecordsTaken().size(), stopped + 1);
    ExpectUploads(Calls(), 1);

    // "Повторить", without a new start of the program: through the probe to the boot loader.
    ASSERT_NO_FATAL_FAILURE(NewPassThroughTheProbe());
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kEndLoading, kUploadMs));
    EXPECT_TRUE(Verified());
    ExpectUploads(Calls(), 2);
}

} // namespace
