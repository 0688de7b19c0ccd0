// The text control, its placeholders, the string table and the wizard handlers' results, in-process
// on real windows.
#include "resource.h"
#include "ui/list_view.h"
#include "ui/property_page.h"
#include "ui/property_sheet.h"
#include "loader/keep_awake.h"
#include "ui/dpi.h"
#include "ui/text.h"
#include "wizard/base_page.h"
#include "wizard/pages/outcome_pages.h"
#include "wizard/text_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A read-only rich edit like the pages' one, on a hidden parent.
class TextControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
        parent_ =
            CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
        HWND edit =
            CreateWindowExW(0, L"RichEdit20W", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0,
                            400, 300, parent_, reinterpret_cast<HMENU>(1004), nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(control_.SubclassWindow(edit));
    }
    void TearDown() override { DestroyWindow(parent_); }

    void Load(const char* rtf) { Wizard::LoadRtfMemory(control_, rtf, std::strlen(rtf)); }
    std::string Text() const { return ui::Narrow(control_.GetTextRange(0, control_.GetTextLength())); }
    CHARFORMAT2W FormatOf(long first, long last) const {
        control_.SetSel(first, last);
        return control_.GetSelectionCharFormat();
    }

    HWND parent_ = nullptr;
    Wizard::CTextCtrl control_;
};

TEST_F(TextControlTest, ReplacesOnlyTheFirstOccurrenceAndMatchesCase) {
    Load(R"({\rtf1\ansi\ansicpg1251 A <VER> B <ver> C <ver>})");
    ASSERT_EQ(Text(), "A <VER> B <ver> C <ver>");

    EXPECT_TRUE(Wizard::ReplaceToken(control_, "<ver>", "1.16"));
    EXPECT_EQ(Text(), "A <VER> B 1.16 C <ver>");
    EXPECT_TRUE(Wizard::ReplaceToken(control_, "<ver>", "1.16"));
    EXPECT_EQ(Text(), "A <VER> B 1.16 C 1.16");
    // "<VER>" is another token: the search matches case.
    EXPECT_FALSE(Wizard::ReplaceToken(control_, "<ver>", "x"));
    EXPECT_EQ(Text(), "A <VER> B 1.16 C 1.16");
}

// A value that reads like a later placeholder is the value's text: the later token is found in the
// text, not in the value, and a new load starts afresh.
TEST_F(TextControlTest, AValueHoldingALaterTokenIsNotReplacedAgain) {
    const char* text = R"({\rtf1\ansi\ansicpg1251 dev <dev>, package <dev1>.})";
    Load(text);
    ASSERT_TRUE(Wizard::ReplaceToken(control_, "<dev>", "A<dev1>B"));
    ASSERT_TRUE(Wizard::ReplaceToken(control_, "<dev1>", "QX470"));
    EXPECT_EQ(Text(), "dev A<dev1>B, package QX470.");
    EXPECT_FALSE(Wizard::ReplaceToken(control_, "<dev1>", "again"));
    Load(text);
    ASSERT_TRUE(Wizard::ReplaceToken(control_, "<dev1>", "QX470"));
    EXPECT_EQ(Text(), "dev <dev>, package QX470.");
}

TEST_F(TextControlTest, ReplacementTakesTheTokensFormatAndLeavesNoUndo) {
    // "Прибор: " then the bold token, in code page 1251.
    Load(R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0\fswiss\fcharset204 Arial;}}
\pard\plain\f0\fs16 \'cf\'f0\'e8\'e1\'ee\'f0: \b <dev1>\b0  end})");
    ASSERT_EQ(Text(), "Прибор: <dev1> end");

    ASSERT_TRUE(Wizard::ReplaceToken(control_, "<dev1>", "QX470-Т"));
    EXPECT_EQ(Text(), "Прибор: QX470-Т end");
    CHARFORMAT2W inserted = FormatOf(8, 15);
    EXPECT_TRUE(inserted.dwMask & CFM_BOLD);
    EXPECT_TRUE(inserted.dwEffects & CFE_BOLD);
    CHARFORMAT2W before = FormatOf(0, 7);
    EXPECT_FALSE(before.dwEffects & CFE_BOLD);
    EXPECT_EQ(control_.Send(EM_CANUNDO), 0);
}

// A paragraph or a link added after a page's text leaves its closing bullet line as it was: the
// hanging indent and the tab stop that line its text up with the line above.
TEST_F(TextControlTest, AddedParagraphsLeaveTheClosingBulletLineAsItWas) {
    const auto paragraph_at = [&](long at) {
        control_.SetSel(at, at);
        PARAFORMAT2 format{};
        format.cbSize = sizeof format;
        control_.Send(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
        return format;
    };
    ASSERT_GT(Wizard::LoadRtfResource(control_, 160), 0);
    const long bullet = control_.GetTextLength() - 1;
    const PARAFORMAT2 before = paragraph_at(bullet);
    ASSERT_EQ(before.dxOffset, 360);
    ASSERT_EQ(before.cTabCount, 1);

    Wizard::AppendTextParagraph(control_, "Отчёт скопирован в буфер обмена.");
    const CHARRANGE link = Wizard::AppendRtfLink(control_, IDR_RTF_REPORT_LINK);
    ASSERT_GE(link.cpMin, 0);
    EXPECT_NE(Text().find("Отчёт скопирован в буфер обмена."), std::string::npos);
    const PARAFORMAT2 after = paragraph_at(bullet);
    EXPECT_EQ(after.dxStartIndent, before.dxStartIndent);
    EXPECT_EQ(after.dxOffset, before.dxOffset);
    ASSERT_EQ(after.cTabCount, before.cTabCount);
    EXPECT_EQ(after.rgxTabs[0], before.rgxTabs[0]);
    // The added lines are plain paragraphs.
    const PARAFORMAT2 added = paragraph_at(link.cpMin);
    EXPECT_EQ(added.dxOffset, 0);
    EXPECT_EQ(added.cTabCount, 0);
}

TEST_F(TextControlTest, ResourceTextsLoadAndAMissingOneLeavesTheControlEmpty) {
    EXPECT_GT(Wizard::LoadRtfResource(control_, 141), 0);
    EXPECT_EQ(Text().rfind("Не установлена связь между компьютером и прибором по протоколу TULM!", 0), 0u);

    EXPECT_EQ(Wizard::LoadRtfResource(control_, 999), 0);
    EXPECT_EQ(Text(), "");
}

TEST(IdentifierFormat, ZeroFilledUpperCaseHexWithPrefix) {
    const struct {
        std::uint16_t value;
        const char* text;
    } cases[] = {{0x12, "0x0012"}, {0xAB0C, "0xAB0C"}, {0, "0x0000"}, {0xFFFF, "0xFFFF"}, {0x00a0, "0x00A0"}};
    for (const auto& c : cases)
        EXPECT_EQ(Wizard::FormatIdentifier(c.value), c.text) << c.value;
}

TEST(StringTable, TextsComeBackAsTheyStandInUtf8) {
    EXPECT_EQ(ui::LoadUtf8String(IDS_QUERY_CLOSE), "Вы действительно хотите завершить программу?");
    EXPECT_EQ(ui::LoadUtf8String(IDS_LABEL_REPEAT), "Повторить");
    EXPECT_EQ(ui::LoadUtf8String(IDS_LABEL_EXIT), "Выход");
    EXPECT_EQ(ui::LoadUtf8String(IDS_LABEL_NEXT), "Далее >");
    EXPECT_EQ(ui::LoadUtf8String(IDS_LABEL_CANCEL), "Отмена");
    EXPECT_EQ(ui::LoadUtf8String(IDS_PORT_BUSY),
              "Порт %s занят. Выберите другой порт или закройте приложения, которые могут его использовать.");
    EXPECT_EQ(ui::LoadUtf8String(IDS_APP_TITLE), "Загрузчик прошивки");
    // The wizard's reason for keeping the computer awake is zflash's too.
    EXPECT_EQ(ui::LoadUtf8String(IDS_UPLOAD_REASON), kUploadReasonText);
    EXPECT_EQ(ui::LoadUtf8String(60000), "");
    EXPECT_EQ(ui::Narrow(ui::Widen("Ёж € 𝄞")), "Ёж € 𝄞");
}

// Wizard handlers' results, as the sheet carries them out.

class ScriptedPage : public ui::PropertyPage {
  public:
    explicit ScriptedPage(UINT templateId) : ui::PropertyPage(templateId) {}
    LRESULT OnWizardNext() override {
        if (beforeResult)
            beforeResult();
        return result;
    }
    LRESULT OnWizardBack() override { return result; }

    LRESULT result = 0;
    std::function<void()> beforeResult;
};

struct Step {
    std::function<void()> prepare;
    int button;   // PSBTN_NEXT or PSBTN_BACK
    int expected; // index of the page active afterwards
};

struct Script {
    ui::PropertySheetWindow* sheet = nullptr;
    std::vector<Step> steps;
    size_t next = 0;
    bool pressed = false;
    std::vector<int> seen;
};
Script* g_script = nullptr;

int ActiveIndex(ui::PropertySheetWindow& sheet) {
    return sheet.GetPageIndex(sheet.GetActivePage());
}

void CALLBACK RunScript(HWND, UINT, UINT_PTR id, DWORD) {
    Script& s = *g_script;
    HWND sheet = s.sheet->GetSafeHwnd();
    if (sheet == nullptr)
        return;
    if (s.pressed) {
        s.seen.push_back(ActiveIndex(*s.sheet));
        s.pressed = false;
    }
    if (s.next == s.steps.size()) {
        KillTimer(nullptr, id);
        PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        return;
    }
    Step& step = s.steps[s.next++];
    if (step.prepare)
        step.prepare();
    s.pressed = true;
    s.sheet->PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    PostMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(step.button), 0);
}

TEST(WizardHandlerResult, MeansDefaultMoveStayTemplateJumpOrTheHandlersOwnJump) {
    // The page templates hold rich edit controls.
    ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
    ui::PropertySheetWindow sheet;
    // The last page is there so that Next is never pressed on the last page.
    ScriptedPage a(IDD_TEXT_PAGE), b(IDD_SETUP_NET), c(IDD_BEGIN_DOWN), d(IDD_LOADING), e(IDD_TEXT_PAGE);
    for (ScriptedPage* page : {&a, &b, &c, &d, &e})
        sheet.AddPage(page);
    sheet.m_psh.dwFlags |= PSH_WIZARD;

    Script script;
    script.sheet = &sheet;
    script.steps = {
        {[&] { a.result = 0; }, PSBTN_NEXT, 1},           // default: next in sheet order
        {[&] { b.result = IDD_LOADING; }, PSBTN_NEXT, 3}, // a template: the page built on it
        {[&] { d.result = 1; }, PSBTN_NEXT, 3},           // a template no page uses: stay
        {[&] { d.result = -1; }, PSBTN_BACK, 3},          // -1: stay
        {[&] { d.result = 0; }, PSBTN_BACK, 2},           // default back: previous in sheet order
        {[&] {                                            // the handler jumps and returns 0:
             c.result = 0;                                // the wizard stays where it jumped
             c.beforeResult = [&] { sheet.SetActivePage(&a); };
         },
         PSBTN_NEXT, 0},
        {[&] { // the same with a template result
             c.beforeResult = nullptr;
             a.result = IDD_BEGIN_DOWN;
             a.beforeResult = [&] { sheet.SetActivePage(&b); };
         },
         PSBTN_NEXT, 1},
    };
    g_script = &script;
    SetTimer(nullptr, 0, 30, &RunScript);
    sheet.DoModal();
    g_script = nullptr;

    std::vector<int> expected;
    for (const Step& step : script.steps)
        expected.push_back(step.expected);
    EXPECT_EQ(script.seen, expected);
}

// The table page's needs of the page layer: owner-drawn rows measured by the base page while the
// dialog is being created, and key messages offered to a control's PreTranslateMessage before the
// dialog manager sees them.

class TablePage : public Wizard::CBasePage {
  public:
    TablePage() : Wizard::CBasePage(IDD_SETUP_NET, "Таблица", nullptr) {}
    void DoDataExchange(ui::DataExchange& dx) override { ui::DDX_Control(dx, 1000, table); }

    // Consumes Enter, as an in-place editor does.
    class Table : public ui::ListView {
      public:
        bool PreTranslateMessage(MSG* msg) override {
            if (msg->message != WM_KEYDOWN || msg->wParam != VK_RETURN)
                return false;
            ++enterKeys;
            return true;
        }
        int enterKeys = 0;
    } table;
};

struct TableScript {
    ui::PropertySheetWindow* sheet = nullptr;
    TablePage* page = nullptr;
    int tick = 0;
    int rowHeight = -1;
    int pageAfterEnter = -1;
};
TableScript* g_table = nullptr;

void CALLBACK RunTableScript(HWND, UINT, UINT_PTR id, DWORD) {
    TableScript& s = *g_table;
    HWND sheet = s.sheet->GetSafeHwnd();
    if (sheet == nullptr)
        return;
    switch (s.tick++) {
    case 0: {
        s.page->table.InsertItem(0, "строка");
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        s.page->table.Send(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        s.rowHeight = row.bottom - row.top;
        // Enter would press the default button (Next) if the dialog manager saw it.
        s.page->table.Focus();
        PostMessageW(s.page->table.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 1);
        break;
    }
    case 3:
        s.pageAfterEnter = s.sheet->GetPageIndex(s.sheet->GetActivePage());
        break;
    case 4:
        KillTimer(nullptr, id);
        PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        break;
    default:
        break;
    }
}

TEST(PageLayer, OwnerDrawnRowsAre21PixelsAndControlsSeeKeysFirst) {
    ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
    ui::PropertySheetWindow sheet;
    TablePage page;
    ScriptedPage second(IDD_TEXT_PAGE);
    sheet.AddPage(&page);
    sheet.AddPage(&second);
    sheet.m_psh.dwFlags |= PSH_WIZARD;

    TableScript script;
    script.sheet = &sheet;
    script.page = &page;
    g_table = &script;
    SetTimer(nullptr, 0, 30, &RunTableScript);
    sheet.DoModal();
    g_table = nullptr;

    EXPECT_EQ(script.rowHeight, 21);
    EXPECT_EQ(page.table.enterKeys, 1);
    EXPECT_EQ(script.pageAfterEnter, 0);
}

// A left click on an automatically detected link opens it with the shell; the mouse moving over it
// does not. The test prefix's "http" handler is replaced for the test by one that writes the link
// it was given into a file.

class LinkPage : public Wizard::CBasePage {
  public:
    LinkPage() : Wizard::CBasePage(IDD_TEXT_PAGE, "Ссылка", nullptr) {}
    void DoDataExchange(ui::DataExchange& dx) override { ui::DDX_Control(dx, IDC_TEXT, m_text); }
};

struct LinkScript {
    ui::PropertySheetWindow* sheet = nullptr;
    LinkPage* page = nullptr;
    std::wstring marker;
    int tick = 0;
    bool openedByHover = false;
    bool openedByClick = false;
};
LinkScript* g_link = nullptr;

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CALLBACK RunLinkScript(HWND, UINT, UINT_PTR id, DWORD) {
    LinkScript& s = *g_link;
    if (s.sheet->GetSafeHwnd() == nullptr)
        return;
    Wizard::CTextCtrl& text = s.page->m_text;
    const int tick = s.tick++;
    if (tick == 0) {
        const char rtf[] = R"({\rtf1\ansi\pard\plain\f0\fs16 See http://zorvane.test/notes here.})";
        text.Enable(true);
        Wizard::LoadRtfMemory(text, rtf, sizeof rtf - 1);
    } else if (tick == 1) {
        POINT at = text.PosFromChar(6);
        text.Post(WM_MOUSEMOVE, 0, MAKELPARAM(at.x + 2, at.y + 2));
    } else if (tick == 80) {
        // The handler runs as a separate program: give a hover time to have shown its effect.
        s.openedByHover = Exists(s.marker);
        POINT at = text.PosFromChar(6);
        text.Post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x + 2, at.y + 2));
        text.Post(WM_LBUTTONUP, 0, MAKELPARAM(at.x + 2, at.y + 2));
    } else if (tick > 80 && (Exists(s.marker) || tick > 400)) {
        s.openedByClick = Exists(s.marker);
        KillTimer(nullptr, id);
        PostMessageW(s.sheet->GetSafeHwnd(), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }
}

TEST(TextLink, LeftClickOpensTheLinkWithTheShellHoverDoesNot) {
    ASSERT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
    const std::wstring marker = ui::Widen("Z:" + std::string(ZORVANE_BINARY_DIR) + "/wizard_link_opened.txt");
    DeleteFileW(marker.c_str());
    // The machine-wide handler, as the shell reads it; the original command is put back afterwards.
    const wchar_t handlerKey[] = L"Software\\Classes\\http\\shell\\open\\command";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, handlerKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    wchar_t original[512] = {};
    DWORD originalSize = sizeof original;
    const bool hadOriginal =
        RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(original), &originalSize) ==
        ERROR_SUCCESS;
    const std::wstring command = L"cmd.exe /c echo %1> \"" + marker + L"\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));

    ui::PropertySheetWindow sheet;
    LinkPage page;
    sheet.AddPage(&page);
    sheet.m_psh.dwFlags |= PSH_WIZARD;
    LinkScript script;
    script.sheet = &sheet;
    script.page = &page;
    script.marker = marker;
    g_link = &script;
    SetTimer(nullptr, 0, 25, &RunLinkScript);
    sheet.DoModal();
    g_link = nullptr;
    if (hadOriginal)
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(original), originalSize);
    else
        RegDeleteValueW(key, nullptr);
    RegCloseKey(key);

    EXPECT_FALSE(script.openedByHover);
    ASSERT_TRUE(script.openedByClick);
    std::string written;
    if (FILE* file = _wfopen(marker.c_str(), L"rb")) {
        char buffer[256];
        size_t n = std::fread(buffer, 1, sizeof buffer, file);
        written.assign(buffer, n);
        std::fclose(file);
    }
    EXPECT_NE(written.find("http://zorvane.test/notes"), std::string::npos) << written;
    DeleteFileW(marker.c_str());
}

// Where a window cannot be asked for its DPI (Windows 8.1, the first Windows 10), the monitor it is
// on is asked, and only without that the system's DPI counts.
HMONITOR g_askedMonitor = nullptr;
HRESULT g_monitorAnswer = S_OK;
UINT WINAPI WindowAt120(HWND) {
    return 120;
}
HRESULT WINAPI MonitorAt144(HMONITOR monitor, int kind, UINT* x, UINT* y) {
    g_askedMonitor = monitor;
    if (kind != 0 || FAILED(g_monitorAnswer))
        return E_INVALIDARG;
    *x = *y = 144;
    return S_OK;
}

TEST(DisplayScale, WindowDpiAsksTheWindowThenItsMonitorThenTheSystem) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HDC dc = GetDC(window);
    const UINT system = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(window, dc);
    ASSERT_NE(system, 144u) << "the test needs a system DPI other than the monitor's it makes up";

    EXPECT_EQ(ui::WindowDpi(window, ui::DpiCalls{&WindowAt120, &MonitorAt144}), 120u);
    EXPECT_EQ(g_askedMonitor, nullptr) << "the window answered: its monitor is not asked";
    EXPECT_EQ(ui::WindowDpi(window, ui::DpiCalls{nullptr, &MonitorAt144}), 144u);
    EXPECT_EQ(g_askedMonitor, MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    g_monitorAnswer = E_FAIL;
    EXPECT_EQ(ui::WindowDpi(window, ui::DpiCalls{nullptr, &MonitorAt144}), system);
    g_monitorAnswer = S_OK;
    EXPECT_EQ(ui::WindowDpi(window, ui::DpiCalls{}), system);
    // This system's own calls: the monitor's answer is the window's.
    const ui::DpiCalls& calls = ui::SystemDpiCalls();
    ASSERT_NE(calls.for_monitor, nullptr) << "shcore.dll's GetDpiForMonitor was not found";
    if (calls.for_window != nullptr) {
        EXPECT_EQ(ui::WindowDpi(window, ui::DpiCalls{nullptr, calls.for_monitor}), calls.for_window(window));
    }
    DestroyWindow(window);
}

// The sheet sizes itself to the rectangle a new scale suggests, and the message then goes on to
// the sheet's own window procedure (where the dialog manager lays the sheet out again).
std::vector<UINT> g_belowSheet;
LRESULT CALLBACK BelowTheSheet(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_belowSheet.push_back(msg);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(DisplayScale, SheetTakesTheSuggestedSizeAndPassesTheScaleChangeOn) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &BelowTheSheet;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZorvaneBelowTheSheet";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ui::PropertySheetWindow sheet;
    ASSERT_TRUE(sheet.SubclassWindow(window));
    g_belowSheet.clear();
    RECT suggested{20, 30, 470, 330};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(window, &now);
    EXPECT_EQ(now.left, 20);
    EXPECT_EQ(now.top, 30);
    EXPECT_EQ(now.right - now.left, 450);
    EXPECT_EQ(now.bottom - now.top, 300);
    EXPECT_NE(std::find(g_belowSheet.begin(), g_belowSheet.end(), static_cast<UINT>(WM_DPICHANGED)),
              g_belowSheet.end());
    DestroyWindow(window);
}

} // namespace
