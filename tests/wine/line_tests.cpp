// The wizard on a line that misbehaves, driven from outside against the simulated instrument: a
// line that never falls silent ends the instrument check on the no-connection page within a
// bounded time with the wizard still answering, and an upload worker that outlives its stop leaves
// the port usable for the next pass once it has ended.
#include "tests/support/choose_port.h"
#include "tests/support/instrument_wizard.h"
#include "tools/driver/loading_driver.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace wine_test;

// The instrument check on a streaming line: three sends of "dev" and four of each wake frame, each
// ended by the answer's deadline (under a second at 9600 baud), with room for a busy machine.
constexpr int kStreamingCheckMs = 30000;
// The loading page waits 10 s for a worker to honour its cancel request and 10 s more after
// stopping the port under it.
constexpr int kStoppedWorkerMs = 40000;
constexpr int kUploadStartMs = 60000;
constexpr int kCheckMs = 30000;

class LineWizard : public InstrumentWizardTest {
  protected:
    const char* DesktopPrefix() const override { return "zline"; }

    // The simulated instrument with `sim_options` on a published port, and `program` (with its
    // arguments) on a desktop of its own, gone through to the settings page with that port chosen.
    void StartOnSettings(const std::string& sim_options, const std::wstring& program,
                         const std::wstring& options = L"") {
        ASSERT_NO_FATAL_FAILURE(StartInstrument(sim_options));
        ASSERT_NO_FATAL_FAILURE(DesktopTest::Start(program, options));
        for (int index : {kEnableDevice, kSetupNet}) {
            ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
            ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, index, kWaitMs));
        }
        ASSERT_NO_FATAL_FAILURE(ChoosePort(sheet_, sim_->com()));
    }

    // Presses Cancel and answers the question that comes with `text`.
    void CancelAnswering(const char* text, int answer) {
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
        const zdriver::MessageBoxInfo box = Box(text);
        ASSERT_TRUE(zdriver::Answer(box.hwnd, answer));
        ASSERT_TRUE(zdriver::WaitGone(box.hwnd, kWaitMs));
    }
};

TEST_F(LineWizard, StreamingLineEndsOnTheNoConnectionPageAndTheWizardStillAnswers) {
    // From the first "dev" on, the line carries a byte every few milliseconds and never falls silent.
    ASSERT_NO_FATAL_FAILURE(StartOnSettings("--stream-after dev", L"zorvane.exe"));
    const DWORD start = GetTickCount();
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kNoCarrier, kStreamingCheckMs))
        << "on page " << zdriver::CurrentPageIndex(sheet_) << " after " << GetTickCount() - start << " ms";
    // Each "dev" went out and was given up as a time-out; the wake frames followed.
    EXPECT_EQ(sim_->Entries("frame").size(), 3u);
    // The wizard is not stuck in an exchange: Cancel asks its question at once, and No keeps it.
    ASSERT_NO_FATAL_FAILURE(CancelAnswering(kQueryClose, IDNO));
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), kNoCarrier);
}

TEST_F(LineWizard, WorkerThatOutlivesItsStopLeavesThePortToTheNextPassOnceItEnds) {
    // The file whose presence holds the wizard's device link (see line_app.cpp).
    const std::wstring hold = BuildPath(UniqueName("line-hold"));
    DeleteFileW(hold.c_str());
    ASSERT_NO_FATAL_FAILURE(StartOnSettings("", L"line_app.exe", L"--hold-link=\"" + hold + L"\""));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kBeginDown, kCheckMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kLoading, kWaitMs));
    ASSERT_TRUE(zdriver::WaitUntil(
        [&] {
            zdriver::ProgressState state;
            return zdriver::GetProgress(sheet_, &state) && state.position >= 5;
        },
        kUploadStartMs));

    // The worker is held at its next record, where neither the cancel request nor the port's stop
    // event reaches it: the page gives up waiting for it and shows the cancelled page.
    HANDLE file = CreateFileW(hold.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    Sleep(500);
    ASSERT_NO_FATAL_FAILURE(CancelAnswering(kQueryInterrupt, IDYES));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kCancelLoading, kStoppedWorkerMs));

    // Let go: the worker finds the port stopped and ends.
    ASSERT_TRUE(DeleteFileW(hold.c_str()));
    Sleep(2000);

    // The next pass: the instrument waits in its boot loader, so the TULM check finds it silent and
    // the no-connection page's Next asks the boot loader, which answers on a port that works again.
    const std::size_t packets_before = sim_->Entries("packet").size();
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kEnableDevice, kWaitMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kSetupNet, kWaitMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kNoCarrier, kCheckMs))
        << "on page " << zdriver::CurrentPageIndex(sheet_);
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kBeginDown, kCheckMs))
        << "on page " << zdriver::CurrentPageIndex(sheet_);
    EXPECT_GT(sim_->Entries("packet").size(), packets_before);
}

} // namespace
