// The begin-download and loading pages driven from outside against the simulated instrument on a
// COM port of the prefix: the versions and the expected time, the upload with its progress and
// texts, cancelling it, a new pass after a cancel, a package without records, the close command
// during an upload, and the connection probe from the no-connection page.
#include "tests/support/instrument_wizard.h"
#include "tools/driver/loading_driver.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace wine_test;

class LoadingFlow : public InstrumentWizardTest {
  protected:
    const char* DesktopPrefix() const override { return "zload"; }

    zdriver::ProgressState Progress() {
        zdriver::ProgressState state;
        EXPECT_TRUE(zdriver::GetProgress(sheet_, &state));
        return state;
    }

    // Waits until the progress bar has reached `position`.
    bool ProgressAtLeast(int position, int timeout = kUploadMs) {
        return zdriver::WaitUntil(
            [&] {
                zdriver::ProgressState state;
                return zdriver::GetProgress(sheet_, &state) && state.position >= position;
            },
            timeout);
    }

    void Shot(const std::string& name) { EXPECT_TRUE(wine_test::Shot(name)); }
};

TEST_F(LoadingFlow, BeginDownShowsTheVersionsAndTheTimeThenTheUploadRunsToTheEnd) {
    // The instrument answers at 115200 baud, the boot loader's rate: the expected time is the
    // carried package's 4:59.
    Start("--baud 115200 --flash-ms 2", L"--baud=115200 --read-identity --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "4:59", kWaitMs, true)) << Text();
    const std::string text = Text();
    EXPECT_TRUE(Contains(text, "Версия прошивки прибора: 1.15.")) << text;
    EXPECT_TRUE(Contains(text, "Версия загружаемой прошивки: 1.16.")) << text;
    EXPECT_FALSE(Contains(text, "<")) << text;
    const zdriver::CheckBoxState box = zdriver::GetCheckBox(sheet_);
    EXPECT_TRUE(box.exists);
    EXPECT_FALSE(box.enabled);
    EXPECT_TRUE(box.checked);
    ExpectButtons(false, true);
    Shot("3-CBeginDownPage-upload");

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kLoading));
    EXPECT_EQ(zdriver::HeaderSubtitle(sheet_), "Информация о процессе загрузки/обновления прошивки.");
    ExpectButtons(false, false);
    ASSERT_TRUE(
        zdriver::WaitPageText(sheet_, "Внимание! При прерывании процесса загрузки прошивки", kWaitMs, true));
    EXPECT_TRUE(zdriver::PageTextEnabled(sheet_));
    const zdriver::ProgressState start = Progress();
    EXPECT_EQ(start.low, 0);
    EXPECT_EQ(start.high, 945);
    ASSERT_TRUE(ProgressAtLeast(50));
    std::string stage, time;
    EXPECT_TRUE(zdriver::StageText(sheet_, &stage));
    EXPECT_EQ(stage, "Записывается 'Флеш Память'...");
    EXPECT_TRUE(zdriver::TimeText(sheet_, &time));
    EXPECT_TRUE(Contains(time, "Прошло:") && Contains(time, "\nОсталось:")) << time;
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), kLoading);
    ExpectButtons(false, false);
    Shot("4-CLoadingPage-upload");

    ASSERT_TRUE(On(kEndLoading, kUploadMs));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "Прошивка 1.16 успешно загружена.", kWaitMs, true)) << Text();
    ExpectButtons(false, true, "Повторить");
    EXPECT_TRUE(Verified());
    EXPECT_EQ(RecordsTaken().size(), 945u);
    Shot("5-CEndLoadingPage-upload");
}

TEST_F(LoadingFlow, CancelAsksNoGoesOnYesStopsAndANewPassStartsAtTheFirstRecord) {
    Start("--baud 115200 --flash-ms 10", L"--baud=115200 --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kLoading));
    ASSERT_TRUE(ProgressAtLeast(20));

    // No: the upload goes on.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    zdriver::MessageBoxInfo box = Box(kQueryInterrupt);
    EXPECT_EQ(box.default_id, IDNO);
    Shot("4-CLoadingPage-interrupt-question");
    ASSERT_TRUE(zdriver::Answer(box.hwnd, IDNO));
    ASSERT_TRUE(zdriver::WaitGone(box.hwnd, kWaitMs));
    const int after_no = Progress().position;
    ASSERT_TRUE(ProgressAtLeast(after_no + 20, kWaitMs));
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), kLoading);

    // Yes: the cancelled page, and nothing follows it.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    box = Box(kQueryInterrupt);
    ASSERT_TRUE(zdriver::Answer(box.hwnd, IDYES));
    ASSERT_TRUE(On(kCancelLoading));
    Sleep(1500);
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), kCancelLoading);
    ExpectButtons(false, true, "Повторить");
    const std::vector<long> first_pass = RecordsTaken();
    EXPECT_GT(first_pass.size(), 40u);
    EXPECT_LT(first_pass.size(), 945u);
    Sleep(300);
    EXPECT_EQ(RecordsTaken().size(), first_pass.size()); // the worker has stopped
    EXPECT_FALSE(Verified());

    // A new pass: a fresh worker, the progress bar from 0, the loader from the first record. The
    // instrument waits in its boot loader, so the TULM check finds it silent and the no-connection
    // page's Next asks the boot loader, which is ready.
    ASSERT_NO_FATAL_FAILURE(NewPassThroughTheProbe());
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kLoading));
    EXPECT_LT(Progress().position, 100);
    ASSERT_TRUE(ProgressAtLeast(10));
    const std::vector<long> all = RecordsTaken();
    ASSERT_GT(all.size(), first_pass.size());
    EXPECT_EQ(all[first_pass.size()], 0);
    // The second upload is interrupted as well: the loader saw one whole sequence from record 0.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    box = Box(kQueryInterrupt);
    ASSERT_TRUE(zdriver::Answer(box.hwnd, IDYES));
    ASSERT_TRUE(On(kCancelLoading));
    const std::vector<long> second = RecordsTaken();
    for (std::size_t i = first_pass.size(); i < second.size(); ++i)
        EXPECT_EQ(second[i], static_cast<long>(i - first_pass.size()));
}

TEST_F(LoadingFlow, PackageWithoutRecordsGoesStraightToTheEndPage) {
    Start("--baud 115200", L"--baud=115200 --no-records --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kEndLoading, 15000));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "Прошивка 1.16 успешно загружена.", kWaitMs, true)) << Text();
    // "LOAD" went to the instrument all the same.
    bool load = false;
    for (const auto& entry : sim_->Entries("frame"))
        load = load || winsim::LogText(entry, "name") == "LOAD";
    EXPECT_TRUE(load);
    EXPECT_TRUE(RecordsTaken().empty());
}

TEST_F(LoadingFlow, CloseCommandDuringAnUploadStopsTheWorkerAndEndsTheProgram) {
    Start("--baud 115200 --flash-ms 10", L"--baud=115200 --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kLoading));
    ASSERT_TRUE(ProgressAtLeast(20));
    ASSERT_TRUE(zdriver::AltF4(sheet_));
    zdriver::MessageBoxInfo box = Box(kQueryClose);
    EXPECT_EQ(box.default_id, IDYES);
    ASSERT_TRUE(zdriver::Answer(box.hwnd, IDYES));
    ASSERT_TRUE(zdriver::WaitGone(sheet_, 15000));
    ASSERT_EQ(WaitForSingleObject(program_.process(), 15000), WAIT_OBJECT_0);
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeProcess(program_.process(), &code));
    EXPECT_EQ(code, 0u); // it ended by itself, after its clean-up
    const std::size_t taken = RecordsTaken().size();
    EXPECT_LT(taken, 945u);
    Sleep(300);
    EXPECT_EQ(RecordsTaken().size(), taken);
    EXPECT_FALSE(Verified());
}

TEST_F(LoadingFlow, NoCarrierPageNextRunsTheProbe) {
    // An instrument whose program is broken: only its boot loader answers.
    Start("--start-in-loader", L"--page=CNoCarrierPage --text=141");
    ASSERT_TRUE(On(kNoCarrier));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kBeginDown, 10000));
    // The port was reopened with the loader's link: the expected time is the loader link's.
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "4:59", kWaitMs, true)) << Text();
    EXPECT_TRUE(Contains(Text(), "Версия прошивки прибора: Нет данных.")) << Text();
    const auto packets = sim_->Entries("packet");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(winsim::LogText(packets[0], "kind"), "query");
}

TEST_F(LoadingFlow, NoCarrierPageNextWithASilentLoaderShowsNoConnection) {
    Start("--mute", L"--page=CNoCarrierPage --text=141");
    ASSERT_TRUE(On(kNoCarrier));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kNoCarrierLoad, 10000));
    ExpectButtons(true, false);
}

} // namespace
