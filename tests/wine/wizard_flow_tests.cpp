// The wizard driven from outside as a person would, each test on its own Wine desktop: navigation
// between the ten pages, button labels, the close questions, the outcome pages' texts and
// placeholders. Every page is photographed into <build>/screenshots.
#include "res/ids_wizard.h"
#include "tests/support/desktop.h"
#include "tests/wine/support/wizard_pages.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace wine_test;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class WizardFlow : public DesktopTest {
  protected:
    // Starts the wizard program with the start hook's options on a desktop of this test's own.
    void Start(const std::wstring& options = L"") { DesktopTest::Start(L"wizard_app.exe", options); }
    const char* DesktopPrefix() const override { return "zwiz"; }

    // Waits for the page at index (by its header title and its place in the sheet).
    bool On(int index) { return zdriver::WaitPage(sheet_, kTitles[index], kWaitMs, index); }

    std::string Text() {
        std::string text;
        EXPECT_TRUE(zdriver::PageText(sheet_, &text));
        return text;
    }

    // Waits until the page's text holds part, and returns the text.
    std::string TextWith(const std::string& part) {
        EXPECT_TRUE(zdriver::WaitPageText(sheet_, part, kWaitMs, true)) << Text();
        return Text();
    }

    // The page's text control, to post it a load request from outside.
    HWND TextControl() { return GetDlgItem(zdriver::CurrentPage(sheet_), IDC_TEXT); }

    void Shot(const std::string& name) { EXPECT_TRUE(wine_test::Shot(name)); }

    // The message box the wizard shows, with its text and caption checked.
    zdriver::MessageBoxInfo Box(const std::string& text) {
        zdriver::MessageBoxInfo info = DesktopTest::Box(text);
        if (info.hwnd != nullptr) {
            EXPECT_EQ(info.caption, "Загрузчик прошивки");
        }
        return info;
    }

    bool Ended() { return zdriver::WaitGone(sheet_, kWaitMs); }
};

TEST_F(WizardFlow, SheetOrderForwardAndBackWithTheDescriptionShownAgain) {
    Start();
    ASSERT_TRUE(On(kFirst));
    // The product name, on every page.
    const std::string title = zdriver::WindowText(sheet_);
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(zdriver::HeaderSubtitle(sheet_), "Назначение программы, условия применения.");
    ExpectButtons(false, true, "&Далее >", "Отмена"); // comctl32's labels under the Russian locale
    const std::string description = Text();
    EXPECT_GT(description.size(), 100u);
    EXPECT_TRUE(zdriver::PageTextEnabled(sheet_));
    Shot("0-CFirstPage");

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kEnableDevice));
    EXPECT_EQ(zdriver::HeaderSubtitle(sheet_), "Подключение прибора, требования к оборудованию.");
    ExpectButtons(true, true);
    const std::string connection = Text();
    EXPECT_GT(connection.size(), 100u);
    EXPECT_NE(connection, description);
    Shot("1-CEnableDevicePage");

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(On(kSetupNet));
    EXPECT_EQ(zdriver::HeaderSubtitle(sheet_), "Установка значений параметров обмена.");
    Shot("2-CSetupNetPage");

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Back));
    ASSERT_TRUE(On(kEnableDevice));
    EXPECT_EQ(Text(), connection);
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Back));
    ASSERT_TRUE(On(kFirst));
    // Its block was freed after the first showing; the control still holds the text.
    EXPECT_EQ(Text(), description);
    ExpectButtons(false, true);

    // Next on the settings page checks the instrument (the settings page's own tests), and Next on
    // the begin-download page starts the upload (the loading tests): the begin-download page is
    // reached directly, and it offers no way back.
    Stop();
    Start(L"--page=CBeginDownPage");
    ASSERT_TRUE(On(kBeginDown));
    EXPECT_EQ(zdriver::HeaderSubtitle(sheet_), "Версии прошивок прибора, параметры загрузки.");
    EXPECT_EQ(zdriver::WindowText(sheet_), title);
    ExpectButtons(false, true);
    Shot("3-CBeginDownPage");
}

TEST_F(WizardFlow, CancelAsksWithNoAsDefaultAndYesEnds) {
    Start();
    ASSERT_TRUE(On(kFirst));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    zdriver::MessageBoxInfo box = Box(kQueryClose);
    EXPECT_EQ(box.default_id, IDNO);
    Shot("query-close-cancel");
    // Enter answers the default: No, and the wizard stays on its page.
    ASSERT_TRUE(zdriver::Key(box.hwnd, VK_RETURN));
    ASSERT_TRUE(zdriver::WaitGone(box.hwnd, kWaitMs));
    EXPECT_TRUE(On(kFirst));
    EXPECT_TRUE(IsWindow(sheet_));

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    box = Box(kQueryClose);
    ASSERT_TRUE(zdriver::Answer(box.hwnd, IDYES));
    EXPECT_TRUE(Ended());
}

TEST_F(WizardFlow, AltF4AsksWithYesAsDefaultOnEveryKindOfPage) {
    Start(L"--page=CNoCarrierLoadPage");
    ASSERT_TRUE(On(kNoCarrierLoad));
    ASSERT_TRUE(zdriver::AltF4(sheet_));
    zdriver::MessageBoxInfo box = Box(kQueryClose);
    EXPECT_EQ(box.default_id, IDYES);
    Shot("query-close-altf4");
    ASSERT_TRUE(zdriver::Answer(box.hwnd, IDNO));
    ASSERT_TRUE(zdriver::WaitGone(box.hwnd, kWaitMs));
    EXPECT_TRUE(On(kNoCarrierLoad));

    // The close command asks once, and Enter (Yes) ends the program without a second question.
    ASSERT_TRUE(zdriver::AltF4(sheet_));
    box = Box(kQueryClose);
    ASSERT_TRUE(zdriver::Key(box.hwnd, VK_RETURN));
    EXPECT_TRUE(Ended());
    EXPECT_EQ(zdriver::FindMessageBox(pid_), nullptr);
}

// The three pages that relabel Next "Повторить" and Cancel "Выход" and start over.
TEST_F(WizardFlow, RepeatFromEachRelabellingPageStartsOverWithTheLabelsRestored) {
    const struct {
        const wchar_t* page;
        int index;
        const char* expected; // a part of the page's text
    } cases[] = {
        {L"CEndLoadingPage", kEndLoading, "Прошивка 1.16 успешно загружена."},
        {L"CCancelLoadingPage", kCancelLoading,
         "Нажмите кнопку \"Повторить\" для загрузки прошивки в другой прибор."},
        {L"CNoLoadingPage --text=159", kNoLoading, "Не совпадает контрольная сумма!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(zdriver::Utf8(c.page));
        Stop();
        Start(std::wstring(L"--page=") + c.page);
        ASSERT_TRUE(On(c.index));
        TextWith(c.expected);
        // Enabled (read-only) so that the report's link under the text takes clicks.
        EXPECT_TRUE(zdriver::PageTextEnabled(sheet_));
        EXPECT_TRUE(Contains(Text(), "Скопировать отчёт")) << Text();
        ExpectButtons(false, true, "Повторить", "Выход");
        Shot(std::to_string(c.index) + "-" +
             zdriver::Utf8(c.page).substr(0, zdriver::Utf8(c.page).find(' ')));

        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(On(kEnableDevice));
        ExpectButtons(true, true, "&Далее >", "Отмена"); // the platform's label, mnemonic and all
        EXPECT_GT(Text().size(), 100u);
    }
}

TEST_F(WizardFlow, NoCarrierLoadPageOffersBackOnlyAndExitUntilLeft) {
    Start(L"--page=CNoCarrierLoadPage");
    ASSERT_TRUE(On(kNoCarrierLoad));
    ExpectButtons(true, false, nullptr, "Выход");
    std::string text = TextWith("Не установлена связь между прибором и компьютером!");
    EXPECT_TRUE(Contains(text, "Нажмите кнопку \"Назад\" для проверки правильности подключения.")) << text;
    EXPECT_TRUE(zdriver::PageTextEnabled(sheet_)); // the report's link takes clicks
    Shot("9-CNoCarrierLoadPage");

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Back));
    ASSERT_TRUE(On(kEnableDevice));
    ExpectButtons(true, true, nullptr, "Отмена");
}

TEST_F(WizardFlow, NoCarrierPageGoesBackToTheConnectionInstructions) {
    Start(L"--page=CNoCarrierPage --text=141");
    ASSERT_TRUE(On(kNoCarrier));
    ExpectButtons(true, true);
    TextWith("Нажмите кнопку \"Вперед\", если известно, что у прибора сбой программы");
    Shot("7-CNoCarrierPage");

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Back));
    ASSERT_TRUE(On(kEnableDevice));
}

TEST_F(WizardFlow, NoLoadingPageFillsIdentifiersFromTheLoaderAndThePackage) {
    Start(L"--page=CNoLoadingPage --text=157 --identity=12,AB0C");
    ASSERT_TRUE(On(kNoLoading));
    std::string text = TextWith("Идентификатор прошивки подключенного прибора:");
    EXPECT_TRUE(Contains(text, "Идентификатор прошивки подключенного прибора:\t0x0012")) << text;
    EXPECT_FALSE(Contains(text, "<DEV_VERSION")) << text;
    EXPECT_TRUE(Contains(text, "Идентификатор загружаемой прошивки:\t\t0x")) << text;
    Shot("8-CNoLoadingPage-157");

    // Another text on the same page: the loader versions.
    PostMessageW(TextControl(), UM_LOADTEXT, static_cast<WPARAM>(-1), 158);
    text = TextWith("Прошивки не совместимы!");
    EXPECT_TRUE(Contains(text, "прибора:\t0xAB0C")) << text;
    EXPECT_FALSE(Contains(text, "<LOADER_VER")) << text;

    PostMessageW(TextControl(), UM_LOADTEXT, static_cast<WPARAM>(-1), 135);
    text = TextWith("Не совпадают идентификаторы прошивок!");
    EXPECT_TRUE(Contains(text, "Идентификатор загружаемой прошивки: QX470")) << text;
    // The instrument's "dev" has not been read in this run: its value text is "no data".
    EXPECT_TRUE(Contains(text, "Идентификатор прошивки подключенного прибора: Нет данных")) << text;
}

TEST_F(WizardFlow, PortBusyTextIsEnabledWhenTheJumpSaysSo) {
    Start(L"--page=CNoLoadingPage --text=186 --enabled=1");
    ASSERT_TRUE(On(kNoLoading));
    TextWith("Не удалось открыть порт. Возможно порт занят.");
    EXPECT_TRUE(zdriver::PageTextEnabled(sheet_));
    Shot("8-CNoLoadingPage-186");
}

TEST_F(WizardFlow, PlaceholdersFirstOccurrenceCaseMatchedAndRefilledOnEveryLoad) {
    // A document of the test's own, loaded in the byte-count form: "<VER> <ver> <ver>".
    const std::string fixture = std::string(ZORVANE_BINARY_DIR) + "/wizard_tokens.rtf";
    FILE* file = std::fopen(fixture.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("{\\rtf1\\ansi\\ansicpg1251 <VER> <ver> <ver>}", file);
    std::fclose(file);

    Start(L"--page=CEndLoadingPage --rtf=\"Z:" + zdriver::Wide(fixture) + L"\"");
    ASSERT_TRUE(On(kEndLoading));
    // The page loads text 152 itself; the document posted after it is the one that stays.
    TextWith("<VER>");
    EXPECT_EQ(Text(), "<VER> 1.16 <ver>\nСкопировать отчёт");

    // A load request without a text still runs the page's replacements.
    PostMessageW(TextControl(), UM_LOADTEXT, 0, 0);
    EXPECT_TRUE(zdriver::WaitPageText(sheet_, "<VER> 1.16 1.16\nСкопировать отчёт", kWaitMs)) << Text();

    // Each load starts from the resource, so the tokens are filled again.
    for (int round = 0; round < 2; ++round) {
        PostMessageW(TextControl(), UM_LOADTEXT, static_cast<WPARAM>(-1), 159);
        TextWith("Не совпадает контрольная сумма!");
        PostMessageW(TextControl(), UM_LOADTEXT, static_cast<WPARAM>(-1), 148);
        std::string text = TextWith("Версия прошивки прибора: 1.16.");
        EXPECT_FALSE(Contains(text, "<ver>")) << text;
        EXPECT_TRUE(Contains(text, "Версия загружаемой прошивки: <LOADER_VER>.")) << text;
    }
}

} // namespace
