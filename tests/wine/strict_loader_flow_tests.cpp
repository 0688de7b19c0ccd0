// The wizard against a strict boot loader, driven from outside under Wine: a late acknowledgement
// followed by the loader's refusal of the last record ends on the failure page, and a new pass to
// a silent instrument reached through the probe shows no version of the instrument before it.
#include "tests/support/instrument_wizard.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace wine_test;

class StrictLoaderFlow : public InstrumentWizardTest {
  protected:
    const char* DesktopPrefix() const override { return "zstrict"; }

    // Records the boot loader took on their first arrival (not copies).
    std::size_t RecordsAccepted() {
        std::size_t n = 0;
        for (const auto& entry : sim_->Entries("packet"))
            n += winsim::LogText(entry, "verdict") == "accepted";
        return n;
    }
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

// Loader timings that make the wizard send copies: each upload ends on the end page with the image
// verified, or on the failure page with the loader's refusal; never on the end page for an image the
// loader did not take.
class LoaderTimingFlow : public StrictLoaderFlow {
  protected:
    void Upload(const std::string& sim_options) {
        Start("--baud 115200 " + sim_options, L"--baud=115200 --page=CBeginDownPage");
        ASSERT_TRUE(On(kBeginDown));
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kLoading));
    }
    // `accepted`: records the loader took, an announcement taken again by its copy counted twice.
    void EndsLoaded(std::size_t accepted = 945) {
        ASSERT_TRUE(On(kEndLoading, kUploadMs)) << Text();
        EXPECT_TRUE(zdriver::WaitPageText(sheet_, "Прошивка 1.16 успешно загружена.", kWaitMs, true))
            << Text();
        EXPECT_EQ(RecordsAccepted(), accepted);
        EXPECT_TRUE(Verified());
    }
    void EndsRefused() {
        ASSERT_TRUE(On(kNoLoading, kUploadMs)) << Text();
        EXPECT_TRUE(zdriver::WaitPageText(sheet_, "Не совпадает контрольная сумма!", kWaitMs, true))
            << Text();
        EXPECT_FALSE(Verified());
    }
};

TEST_F(LoaderTimingFlow, AnnouncementLateWithItsCopyAsLateAndTheImageCheckFailing) {
    // The loader erases its flash on the announcement and answers it after 700 ms; the copy starts
    // the upload again and is answered as late. Read one answer behind, the refusal of the last
    // record would never be seen.
    Upload("--late-ack-at 0:700 --final-check-fails");
    EndsRefused();
}

TEST_F(LoaderTimingFlow, AnnouncementLateWithItsCopyAsLateIsLoaded) {
    Upload("--late-ack-at 0:700");
    EndsLoaded(946);
}

TEST_F(LoaderTimingFlow, MiddleRecordLateWithItsCopyRefusedAsARepeatIsLoaded) {
    Upload("--late-ack-at 300:800 --copy-answer refuse");
    EndsLoaded();
}

TEST_F(LoaderTimingFlow, AnswerLostOnTheLineIsLoadedOnTheCopysAnswer) {
    Upload("--lose-answer-at 5");
    EndsLoaded();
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
    ASSERT_NO_FATAL_FAILURE(NewPassThroughTheProbe());
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "4:59", kWaitMs, true)) << Text();
    const std::string text = Text();
    EXPECT_TRUE(Contains(text, "Версия прошивки прибора: Нет данных.")) << text;
    EXPECT_FALSE(Contains(text, "1.15")) << text;
}

} // namespace
