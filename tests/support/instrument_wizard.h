// A test of a wizard program against the simulated instrument: the instrument on a COM port of
// this prefix, published in the computer's port list so that the settings page offers it, and the
// program on a desktop of its own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/wine_sim.h"
#include "tests/support/choose_port.h"
#include "tests/support/desktop.h"
#include "tests/support/port_list.h"
#include "tests/wine/support/wizard_pages.h"
#include "tools/driver/loading_driver.h"
#include "tools/driver/wizard_driver.h"

namespace wine_test {

// A whole upload under Wine on a busy machine takes well under a minute; the limit leaves room.
inline constexpr int kUploadMs = 180000;

class InstrumentWizardTest : public DesktopTest {
  protected:
    // The simulated instrument with `sim_options`, its port in the port list under a value named
    // after the fixture's prefix and the test.
    void StartInstrument(const std::string& sim_options) {
        sim_ = std::make_unique<winsim::WineSim>(sim_options);
        ASSERT_TRUE(sim_->ok());
        // The value name is the same on every start of a test: the old entry goes first.
        published_.reset();
        published_ = std::make_unique<PortList>(UniqueName(DesktopPrefix()), sim_->com());
        ASSERT_TRUE(published_->ok());
    }

    // The simulated instrument with `sim_options`, then the wizard program with the start hook's
    // options and the link set up on the instrument's port.
    void Start(const std::string& sim_options, const std::wstring& options) {
        ASSERT_NO_FATAL_FAILURE(StartInstrument(sim_options));
        ASSERT_NO_FATAL_FAILURE(
            DesktopTest::Start(Program(), L"--port=" + zdriver::Wide(sim_->com()) + L" " + options));
    }

    // The wizard program the fixture starts: the one with the test start hook (wizard_app.cpp).
    virtual const wchar_t* Program() const { return L"wizard_app.exe"; }

    void TearDown() override {
        DesktopTest::TearDown();
        sim_.reset();
        published_.reset();
    }

    // A new pass from a page whose Next starts one, to an instrument that waits in its boot
    // loader: through the settings page with the instrument's port chosen, where the TULM check
    // finds the instrument silent, to the no-connection page, whose Next asks the boot loader and
    // ends on the begin-download page.
    void NewPassThroughTheProbe() {
        ASSERT_NO_FATAL_FAILURE(ToNoCarrier());
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kBeginDown, 10000));
    }

    // The first half of that pass: from the page before the connection page to the no-connection
    // page.
    void ToNoCarrier() {
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kEnableDevice));
        ASSERT_NO_FATAL_FAILURE(ConnectionToNoCarrier());
    }

    // From the connection page, with the instrument's port chosen on the settings page, to the
    // no-connection page.
    void ConnectionToNoCarrier() {
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kSetupNet));
        ASSERT_NO_FATAL_FAILURE(ChoosePort(sheet_, sim_->com()));
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kNoCarrier, 30000));
    }

    // Whether the page `index` shows within `timeout`; a failure names the page shown instead and
    // how far an upload got.
    bool On(int index, int timeout = kWaitMs) {
        if (zdriver::WaitPage(sheet_, kTitles[index], timeout, index))
            return true;
        zdriver::ProgressState progress;
        zdriver::GetProgress(sheet_, &progress);
        ADD_FAILURE() << "on page " << zdriver::CurrentPageIndex(sheet_) << " \""
                      << zdriver::HeaderTitle(sheet_) << "\", progress " << progress.position << " of "
                      << progress.high << ", " << RecordsTaken().size() << " records taken";
        return false;
    }

    std::string Text() {
        std::string text;
        zdriver::PageText(sheet_, &text);
        return text;
    }

    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // Records the boot loader took so far, in order.
    std::vector<long> RecordsTaken() { return wire_log::RecordsTaken(sim_->Entries("packet")); }

    // Whether the boot loader found the whole image sound and started it.
    bool Verified() {
        for (const auto& entry : sim_->Entries("verify"))
            if (Contains(entry, "\"ok\":true"))
                return true;
        return false;
    }

    std::unique_ptr<winsim::WineSim> sim_;
    std::unique_ptr<PortList> published_;
};

} // namespace wine_test
