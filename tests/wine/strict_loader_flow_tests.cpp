// The wizard against a strict boot loader, driven from outside under Wine: a late acknowledgement
// followed by the loader's refusal of the last record ends on the failure page, and a new pass to
// a silent instrument reached through the probe shows no version of the instrument before it.
#include "tests/wine/serial_wine_sim.h"
#include "tests/wine/support/desktop.h"
#include "tests/wine/support/port_list.h"
#include "tools/driver/loading_driver.h"
#include "tools/driver/table_driver.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace wine_test;
using winsim::WineSim;

constexpr int kUploadMs = 180000;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class StrictLoaderFlow : public DesktopTest {
  protected:
    // The simulated instrument with `sim_options`, then the wizard program on the begin-download
    // page with the link set up on the instrument's port.
    void Start(const std::string& sim_options, const std::wstring& options) {
        sim_ = std::make_unique<WineSim>(sim_options);
        ASSERT_TRUE(sim_->ok());
        published_ = std::make_unique<PortList>(UniqueName("zstrict"), sim_->com());
        ASSERT_TRUE(published_->ok());
        ASSERT_NO_FATAL_FAILURE(
            DesktopTest::Start(L"wizard_app.exe", L"--port=" + zdriver::Wide(sim_->com()) + L" " + options));
    }

    void TearDown() override {
        DesktopTest::TearDown();
        sim_.reset();
        published_.reset();
    }

    const char* DesktopPrefix() const override { return "zstrict"; }

    bool On(int index, int timeout = kWaitMs) {
        if (zdriver::WaitPage(sheet_, kTitles[index], timeout, index))
            return true;
        ADD_FAILURE() << "on page " << zdriver::CurrentPageIndex(sheet_) << " \"" << zdriver::HeaderTitle(sheet_)
                      << "\"";
        return false;
    }

    std::string Text() {
        std::string text;
        zdriver::PageText(sheet_, &text);
        return text;
    }

    // Records the boot loader took on their first arrival (not copies), and whether it started the
    // image.
    std::size_t RecordsAccepted() {
        std::size_t n = 0;
        for (const auto& entry : sim_->Entries("packet"))
            n += winsim::LogText(entry, "verdict") == "accepted";
        return n;
    }

    bool Verified() {
        for (const auto& entry : sim_->Entries("verify"))
            if (Contains(entry, "\"ok\":true"))
                return true;
        return false;
    }

    std::unique_ptr<WineSim> sim_;
    std::unique_ptr<PortList> published_;
};

TEST_F(StrictLoaderFlow, RefusedLastRecordAfterALateAcknowledgementEndsOnTheFailurePage) {
    // Record 5 is answered 800 ms late (the wizard waits 500 ms) and its copy acknowledged again;
    // the loader's check of the whole image fails and it refuses the last record. Read one
    // acknowledgement behind, that refusal would never be seen and the end page would follow.
    Start("--baud 115200 --late-ack-at 5:800 --final-check-fails", L"--baud=115200 --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kLoading));
    ASSERT_TRUE(On(kNoLoading, kUploadMs));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "Не совпадает контрольная сумма!", kWaitMs, true)) << Text();
    EXPECT_EQ(RecordsAccepted(), 944u);
    EXPECT_FALSE(Verified());
}

TEST_F(StrictLoaderFlow, RetryToASilentInstrumentReachedThroughTheProbeShowsNoEarlierVersion) {
    // First pass: the instrument reports version 1.15, and its loader refuses record 3.
    Start("--baud 115200 --refuse-at 3", L"--baud=115200 --read-identity --page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "Версия прошивки прибора: 1.15.", kWaitMs, true)) << Text();
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kNoLoading, kUploadMs));

    // "Повторить": the instrument now waits in its boot loader and does not answer the TULM
    // protocol; the no-connection page's Next reaches its loader.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kEnableDevice));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kSetupNet));
    HWND table = zdriver::FindTable(sheet_);
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(zdriver::DoubleClickCell(table, 1, 1));
    HWND combo = zdriver::WaitCellEditor(table, kWaitMs);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(zdriver::PickComboItem(combo, sim_->com(), kWaitMs));
    ASSERT_TRUE(zdriver::WaitGone(combo, kWaitMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kNoCarrier, 30000));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kBeginDown, 10000));
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "4:59", kWaitMs, true)) << Text();
    const std::string text = Text();
    EXPECT_TRUE(Contains(text, "Версия прошивки прибора: Нет данных.")) << text;
    EXPECT_FALSE(Contains(text, "1.15")) << text;
}

} // namespace
