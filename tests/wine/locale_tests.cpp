// The wizard under the locale of the prefix (Russian unless ZORVANE_WINE_LOCALE names another):
// the fonts the title bar, the dialog templates and the texts ask for are found with their letters,
// the sheet's and the message boxes' own buttons carry the labels of that locale, and every text the
// program puts on the screen reads back from another process, as UTF-16, character for character
// as the program holds it, so none of it went through the ANSI code page on its way.
#include "ids_texts.h"
#include "ids_wizard.h"
#include "resource.h"
#include "tests/support/desktop.h"
#include "tests/support/paths.h"
#include "tests/support/rich_text.h"
#include "tests/wine/support/wizard_pages.h"
#include "tools/driver/find_driver.h"
#include "tools/driver/wizard_driver.h"

#include <richedit.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using wine_test::ExeDir;
using wine_test::HostPath;
using wine_test::kWaitMs;

// The locale the wrapper gave this process's Wine (LC_ALL), and what follows from it.
struct Locale {
    bool russian;
    UINT ansi_code_page;
    const wchar_t* name;
    const wchar_t* back;
    const wchar_t* next;
    const wchar_t* cancel;
    const wchar_t* yes;
    const wchar_t* no;
};

const Locale& ThisLocale() {
    static const Locale russian{true, 1251, L"ru-RU", L"< &Назад", L"&Далее >", L"Отмена", L"&Да", L"&Нет"};
    static const Locale english{false, 1252, L"en-US", L"< &Back", L"&Next >", L"Cancel", L"&Yes", L"&No"};
    wchar_t value[64] = {};
    GetEnvironmentVariableW(L"LC_ALL", value, 64);
    return std::wstring(value).rfind(L"en_", 0) == 0 ? english : russian;
}

std::string LocaleTag() {
    return ThisLocale().russian ? "ru" : "en";
}

// --- Reading from another process, in UTF-16 -------------------------------------------------------

std::wstring WindowTextW(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return L"<no answer>";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &got);
    text.resize(got < length ? got : length);
    return text;
}

// A header text a page publishes: a window property holding a global atom named by the text.
std::wstring PublishedText(HWND page, const wchar_t* property) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(page, property)));
    if (atom == 0)
        return L"<none>";
    wchar_t name[256] = {};
    const UINT n = GlobalGetAtomNameW(atom, name, 256);
    return std::wstring(name, n);
}

std::string Show(const std::wstring& text) {
    return zdriver::Utf8(text);
}

// The same UTF-16 text, character for character; shown as UTF-8 when not.
void ExpectSame(const std::wstring& read, const std::wstring& held, const char* what) {
    EXPECT_TRUE(read == held) << what << ": read back \"" << Show(read) << "\" (" << read.size()
                              << " characters), the program holds \"" << Show(held) << "\" (" << held.size()
                              << " characters)";
}

// --- What the program holds -------------------------------------------------------------------------

// The program's file, loaded for its resources only.
HMODULE Program() {
    static HMODULE module =
        LoadLibraryExW((ExeDir() + L"wizard_app.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

std::wstring ProgramString(UINT id) {
    const wchar_t* text = nullptr;
    const int n = LoadStringW(Program(), id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
}

// The version resource's product name of the program's file: the sheet's title.
std::wstring ProductName() {
    const std::wstring file = ExeDir() + L"wizard_app.exe";
    DWORD ignored = 0;
    std::vector<char> block(GetFileVersionInfoSizeW(file.c_str(), &ignored));
    if (block.empty() ||
        !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
        return {};
    wchar_t* value = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\041904E3\\ProductName",
                        reinterpret_cast<void**>(&value), &size) ||
        size == 0)
        return {};
    return std::wstring(value, size - 1);
}

std::string RtfResource(int id) {
    HRSRC found = FindResourceExW(Program(), L"RT_RTF", MAKEINTRESOURCEW(id),
                                  MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    if (!found)
        return {};
    return std::string(static_cast<const char*>(LockResource(LoadResource(Program(), found))),
                       SizeofResource(Program(), found));
}

// The text a rich edit control holds once the document is streamed into it: what the page's
// control holds when the program passed the document on untouched.
std::wstring DocumentText(const std::string& rtf) {
    LoadLibraryW(L"riched20.dll");
    HWND control = CreateWindowExW(0, L"RichEdit20W", L"", WS_POPUP | ES_MULTILINE, 0, 0, 400, 200, nullptr,
                                   nullptr, nullptr, nullptr);
    wine_test::StreamRtfInto(control, rtf);
    std::wstring text = WindowTextW(control);
    DestroyWindow(control);
    return text;
}

void ReplaceFirst(std::wstring& text, const std::wstring& token, const std::wstring& value) {
    const size_t at = text.find(token);
    if (at != std::wstring::npos)
        text.replace(at, token.size(), value);
}

// --- The prefix's fonts -----------------------------------------------------------------------------

// The face a font request ends with, and whether that font has a glyph for every character of `text`.
struct Realised {
    std::wstring face;
    std::wstring full_name;
    int charset = -1;
    bool all_glyphs = false;
};

Realised Realise(const wchar_t* face, BYTE charset, int weight, const std::wstring& text) {
    Realised r;
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW request{};
    request.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    request.lfWeight = weight;
    request.lfCharSet = charset;
    lstrcpynW(request.lfFaceName, face, LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&request);
    HGDIOBJ old = SelectObject(dc, font);
    // The family of the font file drawn with (GetTextFace answers a substitute's own name).
    if (const UINT size = GetOutlineTextMetricsW(dc, 0, nullptr)) {
        std::vector<char> block(size);
        auto* metrics = reinterpret_cast<OUTLINETEXTMETRICW*>(block.data());
        if (GetOutlineTextMetricsW(dc, size, metrics)) {
            r.face = reinterpret_cast<const wchar_t*>(block.data() +
                                                      reinterpret_cast<UINT_PTR>(metrics->otmpFamilyName));
            r.full_name = reinterpret_cast<const wchar_t*>(block.data() +
                                                           reinterpret_cast<UINT_PTR>(metrics->otmpFullName));
        }
    }
    r.charset = GetTextCharset(dc);
    std::vector<WORD> glyphs(text.size());
    if (GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                         GGI_MARK_NONEXISTING_GLYPHS) == text.size()) {
        r.all_glyphs = true;
        for (WORD g : glyphs)
            r.all_glyphs = r.all_glyphs && g != 0xFFFF;
    }
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return r;
}

TEST(PrefixLocale, TheLocaleAndItsAnsiCodePageAreThoseOfTheWrapper) {
    const Locale& locale = ThisLocale();
    EXPECT_EQ(GetACP(), locale.ansi_code_page);
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    EXPECT_STREQ(name, locale.name);
    GetSystemDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    EXPECT_STREQ(name, locale.name);
}

// What Windows draws with: the title bar's buttons (Marlett's letters, "r" is the close cross), the
// dialog font of the templates, Tahoma in both weights, the texts' faces. A face missing from the
// prefix would be drawn with another one: a letter in place of the close glyph, a smaller sheet.
TEST(PrefixFonts, EveryFaceTheWizardAsksForIsFoundWithItsLetters) {
    const std::wstring cyrillic = L"< Назад Далее > Отмена Да Нет ЁёЖжЩщЪъЯя";
    const struct {
        const wchar_t* face;
        BYTE charset;
        int weight;
        const wchar_t* expected_face; // the family, or a part of the full name
        std::wstring letters;
    } cases[] = {
        {L"Marlett", SYMBOL_CHARSET, FW_NORMAL, L"Marlett", L"rst01"},
        {L"MS Shell Dlg", DEFAULT_CHARSET, FW_NORMAL, L"Tahoma", cyrillic},
        {L"MS Shell Dlg 2", DEFAULT_CHARSET, FW_NORMAL, L"Tahoma", cyrillic},
        {L"Tahoma", RUSSIAN_CHARSET, FW_NORMAL, L"Tahoma", cyrillic},
        {L"Tahoma", RUSSIAN_CHARSET, FW_BOLD, L"Tahoma", cyrillic},
        {L"MS Reference Sans Serif", RUSSIAN_CHARSET, FW_NORMAL, L"Tahoma", cyrillic},
        {L"MS Reference Sans Serif", RUSSIAN_CHARSET, FW_BOLD, L"Tahoma", cyrillic},
        {L"Wingdings", SYMBOL_CHARSET, FW_NORMAL, L"Wingdings", L"\uF076"},
        // The package's documents: Arial, drawn with the Linux font of Arial's widths.
        {L"Arial", RUSSIAN_CHARSET, FW_NORMAL, L"Liberation Sans", cyrillic},
        {L"Arial", RUSSIAN_CHARSET, FW_BOLD, L"Liberation Sans", cyrillic},
    };
    for (const auto& c : cases) {
        const Realised r = Realise(c.face, c.charset, c.weight, c.letters);
        SCOPED_TRACE(Show(c.face) + (c.weight == FW_BOLD ? " bold" : "") + " -> " + Show(r.face) + " (" +
                     Show(r.full_name) + ")");
        // A replacement family keeps its own name; its full name says which file draws it.
        EXPECT_TRUE(r.face == c.expected_face || r.full_name.find(c.expected_face) != std::wstring::npos);
        if (c.weight == FW_BOLD) {
            EXPECT_NE(r.full_name.find(L"Bold"), std::wstring::npos);
        }
        EXPECT_TRUE(r.all_glyphs);
        if (c.charset == RUSSIAN_CHARSET || (c.charset == DEFAULT_CHARSET && ThisLocale().russian)) {
            EXPECT_EQ(r.charset, RUSSIAN_CHARSET);
        }
    }
}

// --- The wizard, read back from another process ----------------------------------------------------

constexpr wchar_t kQueryClose[] = L"Вы действительно хотите завершить программу?";
constexpr wchar_t kBoxCaption[] = L"Загрузчик прошивки";

struct PageCase {
    const wchar_t* options; // the start hook's options; empty: the sheet as it starts
    int index;
    const wchar_t* title;
    const wchar_t* subtitle;
    // The page's text: a document of the package, an RT_RTF text, or none yet (0 and nullptr).
    const char* package_document;
    int rtf;
    // The page's replacement in its text, if any.
    const wchar_t* token;
    const wchar_t* value;
    // A control with a text of the page's dialog template, if any.
    int control;
    const wchar_t* control_text;
    // An RT_RTF text the page adds under its own (the link to the search), if any.
    int appended = 0;
    // Tells apart two cases of one page in the test's name.
    const char* name_suffix = "";
};

const PageCase kPages[] = {
    {L"", wine_test::kFirst, L"Описание программы Zorvane", L"Назначение программы, условия применения.",
     "description.rtf", 0, nullptr, nullptr, 0, nullptr},
    {L"--page=CEnableDevicePage", wine_test::kEnableDevice, L"Подключение прибора",
     L"Подключение прибора, требования к оборудованию.", "connection.rtf", 0, nullptr, nullptr, 0, nullptr},
    {L"--page=CSetupNetPage", wine_test::kSetupNet, L"Настройка интерфейса связи",
     L"Установка значений параметров обмена.", nullptr, IDR_RTF_183, nullptr, nullptr, 0, nullptr,
     IDR_RTF_FIND_LINK},
    {L"--page=CBeginDownPage", wine_test::kBeginDown, L"Начало загрузки прошивки",
     L"Версии прошивок прибора, параметры загрузки.", nullptr, 0, nullptr, nullptr, IDC_FACTORY_SETTINGS,
     L"Загружать заводские настройки"},
    {L"--page=CLoadingPage", wine_test::kLoading, L"Загрузка прошивки",
     L"Информация о процессе загрузки/обновления прошивки.", nullptr, 0, nullptr, nullptr, IDC_STAGE_TEXT,
     L"Загрузка прошивки..."},
    {L"--page=CEndLoadingPage", wine_test::kEndLoading, L"Загрузка прошивки завершена", nullptr, nullptr,
     IDR_RTF_152, L"<ver>", L"1.16", 0, nullptr},
    {L"--page=CCancelLoadingPage", wine_test::kCancelLoading, L"Загрузка прошивки прервана пользователем",
     nullptr, nullptr, IDR_RTF_151, nullptr, nullptr, 0, nullptr},
    {L"--page=CNoCarrierPage --text=141", wine_test::kNoCarrier, L"Отсутствие связи", nullptr, nullptr,
     IDR_RTF_141, nullptr, nullptr, 0, nullptr, IDR_RTF_FIND_LINK},
    {L"--page=CNoLoadingPage --text=159", wine_test::kNoLoading, L"Загрузка прошивки невозможна", nullptr,
     nullptr, IDR_RTF_159, nullptr, nullptr, 0, nullptr},
    // The upload cut by the computer's sleep.
    {L"--page=CNoLoadingPage --text=195", wine_test::kNoLoading, L"Загрузка прошивки невозможна", nullptr,
     nullptr, IDR_RTF_195, nullptr, nullptr, 0, nullptr, 0, "Interrupted"},
    {L"--page=CNoCarrierLoadPage", wine_test::kNoCarrierLoad, L"Отсутствие связи", nullptr, nullptr,
     IDR_RTF_160, nullptr, nullptr, 0, nullptr},
};

class WizardOnItsDesktop : public wine_test::DesktopTest {
  protected:
    void Start(const std::wstring& options) { DesktopTest::Start(L"wizard_app.exe", options); }
    const char* DesktopPrefix() const override { return "zloc"; }

    void Shot(const std::string& name) { EXPECT_TRUE(wine_test::Shot("locale_" + LocaleTag() + "_" + name)); }

    // A question the program asks: its text, caption and buttons as the program and the locale give them.
    void ExpectQuestion(HWND box, int default_id) {
        ASSERT_NE(box, nullptr);
        const std::wstring text = WindowTextW(GetDlgItem(box, zdriver::kMessageBoxText));
        ExpectSame(text, kQueryClose, "question");
        ExpectSame(text, ProgramString(IDS_QUERY_CLOSE), "question");
        ExpectSame(WindowTextW(box), kBoxCaption, "caption");
        ExpectSame(WindowTextW(box), ProgramString(IDS_APP_TITLE), "caption");
        ExpectSame(WindowTextW(GetDlgItem(box, IDYES)), ThisLocale().yes, "Yes");
        ExpectSame(WindowTextW(GetDlgItem(box, IDNO)), ThisLocale().no, "No");
        zdriver::MessageBoxInfo info;
        ASSERT_TRUE(zdriver::ReadMessageBox(box, &info));
        EXPECT_EQ(info.default_id, default_id);
    }
};

class LocaleWizard : public WizardOnItsDesktop, public ::testing::WithParamInterface<PageCase> {};

TEST_P(LocaleWizard, TitleHeaderAndTextReadBackAsTheProgramHoldsThem) {
    const PageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(c.options));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, c.index, kWaitMs));
    HWND page = zdriver::CurrentPage(sheet_);

    const std::wstring product = ProductName();
    ASSERT_FALSE(product.empty());
    ExpectSame(WindowTextW(sheet_), product, "title");
    ExpectSame(PublishedText(page, zdriver::kHeaderTitleProp), c.title, "header title");
    ExpectSame(PublishedText(page, zdriver::kHeaderTitleProp), ProgramString(wine_test::kTitleIds[c.index]),
               "header title");
    if (c.subtitle) {
        ExpectSame(PublishedText(page, zdriver::kHeaderSubtitleProp), c.subtitle, "header subtitle");
        ExpectSame(PublishedText(page, zdriver::kHeaderSubtitleProp),
                   ProgramString(wine_test::kSubtitleIds[c.index]), "header subtitle");
    } else {
        EXPECT_EQ(wine_test::kSubtitleIds[c.index], 0u) << "a page with a subtitle has a case without one";
    }
    if (c.control)
        ExpectSame(WindowTextW(GetDlgItem(page, c.control)), c.control_text, "control");

    std::wstring expected;
    if (c.package_document)
        expected = DocumentText(wine_test::ReadFile(
            HostPath(std::string(ZORVANE_SOURCE_DIR) + "/res/package/" + c.package_document)));
    else if (c.rtf)
        expected = DocumentText(RtfResource(c.rtf));
    if (c.appended)
        expected += DocumentText(RtfResource(c.appended));
    // Every outcome page ends with the link that copies the pass's report.
    if (c.index >= wine_test::kEndLoading)
        expected += DocumentText(RtfResource(IDR_RTF_REPORT_LINK));
    if (c.token)
        ReplaceFirst(expected, c.token, c.value);
    if (!expected.empty()) {
        // The texts are Russian: a document decoded through another code page would not match this.
        EXPECT_NE(expected.find_first_of(L"АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЭЮЯабвгдежзиклмнопрстуфхцчшщэюя"),
                  std::wstring::npos);
        HWND text = GetDlgItem(page, zdriver::kTextControl);
        std::wstring shown;
        zdriver::WaitUntil(
            [&] {
                shown = WindowTextW(text);
                return shown == expected;
            },
            kWaitMs);
        ExpectSame(shown, expected, "page text");
    }

    // The sheet's own buttons, on the information pages, which leave them as the platform labels them.
    if (c.index <= wine_test::kEnableDevice) {
        ExpectSame(WindowTextW(GetDlgItem(sheet_, zdriver::kBackButton)), ThisLocale().back, "Back");
        ExpectSame(WindowTextW(GetDlgItem(sheet_, zdriver::kNextButton)), ThisLocale().next, "Next");
        ExpectSame(WindowTextW(GetDlgItem(sheet_, IDCANCEL)), ThisLocale().cancel, "Cancel");
    }
    Shot(std::to_string(c.index));
}

INSTANTIATE_TEST_SUITE_P(Pages, LocaleWizard, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             return "Page" + std::to_string(info.param.index) + info.param.name_suffix;
                         });

// The search for an instrument, opened from the settings page's link: its caption, note, buttons
// and state as the program holds them.
TEST_F(WizardOnItsDesktop, TheSearchDialogReadsBackAsTheProgramHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(Start(L"--page=CSetupNetPage"));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, wine_test::kSetupNet, kWaitMs));
    const std::string link = Show(DocumentText(RtfResource(IDR_RTF_FIND_LINK)).substr(2));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return zdriver::ClickPageLink(sheet_, link); }, kWaitMs)) << link;
    HWND dialog = zdriver::WaitFindDialog(kWaitMs, pid_);
    ASSERT_NE(dialog, nullptr);
    ExpectSame(WindowTextW(dialog), ProgramString(IDS_FIND_TITLE), "caption");
    ExpectSame(WindowTextW(dialog), L"Поиск прибора", "caption");
    const struct {
        int id;
        UINT text;
    } controls[] = {{IDC_FIND_NOTE, IDS_FIND_NOTE},
                    {IDC_FIND_NOW, IDS_FIND_READY},
                    {IDC_FIND_START, IDS_FIND_START},
                    {IDOK, IDS_FIND_CHOOSE},
                    {IDCANCEL, IDS_FIND_CLOSE}};
    for (const auto& c : controls)
        ExpectSame(WindowTextW(GetDlgItem(dialog, c.id)), ProgramString(c.text), "dialog control");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "nothing found yet, nothing to choose";
    Shot("find_dialog");
    ASSERT_TRUE(zdriver::PressFindButton(dialog, IDCANCEL));
    EXPECT_TRUE(zdriver::WaitGone(dialog, kWaitMs));
}

TEST_F(WizardOnItsDesktop, BothQuestionsReadBackWithTheLabelsOfTheLocale) {
    ASSERT_NO_FATAL_FAILURE(Start(L""));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, wine_test::kFirst, kWaitMs));

    // Cancel asks with No as the default.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    HWND box = zdriver::WaitMessageBox(kWaitMs, pid_);
    ASSERT_NO_FATAL_FAILURE(ExpectQuestion(box, IDNO));
    Shot("question_cancel");
    ASSERT_TRUE(zdriver::Answer(box, IDNO));
    ASSERT_TRUE(zdriver::WaitGone(box, kWaitMs));

    // The close command asks with Yes as the default.
    ASSERT_TRUE(zdriver::Close(sheet_));
    box = zdriver::WaitMessageBox(kWaitMs, pid_);
    ASSERT_NO_FATAL_FAILURE(ExpectQuestion(box, IDYES));
    Shot("question_close");
    ASSERT_TRUE(zdriver::Answer(box, IDYES));
    EXPECT_TRUE(zdriver::WaitGone(sheet_, kWaitMs));
}

} // namespace
