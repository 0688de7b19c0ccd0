// The wizard asks the instrument after its restart, driven from outside under Wine: the loader's
// last "U" lost on the line still ends on the end page, with the version the instrument reports,
// and an instrument that reports its old version ends on the failure page.
#include "tests/support/instrument_wizard.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace wine_test;

class AfterBootFlow : public InstrumentWizardTest {
  protected:
    const char* DesktopPrefix() const override { return "zboot"; }

    // The whole package at 115200 baud, the instrument's own rate as well as the loader's.
    void Upload(const std::string& sim_options) {
        Start("--baud 115200 " + sim_options, L"--baud=115200 --page=CBeginDownPage");
        ASSERT_TRUE(On(kBeginDown));
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kLoading));
    }
};

TEST_F(AfterBootFlow, LostLastAnswerEndsOnTheEndPageWithTheReportedVersion) {
    Upload("--lose-answer-at 944");
    ASSERT_TRUE(On(kEndLoading, kUploadMs)) << Text();
    EXPECT_TRUE(zdriver::WaitPageText(sheet_, "Прибор перезапущен, версия прошивки 1.16.", kWaitMs, true))
        << Text();
    EXPECT_TRUE(Contains(Text(), "Прошивка 1.16 успешно загружена.")) << Text();
    EXPECT_TRUE(Verified());
}

TEST_F(AfterBootFlow, OldVersionAfterTheBootEndsOnTheFailurePage) {
    Upload("--keep-version");
    ASSERT_TRUE(On(kNoLoading, kUploadMs)) << Text();
    EXPECT_TRUE(zdriver::WaitPageText(sheet_, "Новая прошивка не запустилась!", kWaitMs, true)) << Text();
    EXPECT_TRUE(Contains(Text(), "прошивку QX470 версии 1.15, а загружалась прошивка QX470 версии 1.16."))
        << Text();
}

} // namespace
