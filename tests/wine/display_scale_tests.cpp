// The wizard on today's Windows: the manifest every program carries, the common controls the
// wizard gets, how it scales with the display's DPI, and the small things a person notices. The
// program runs once at 96 DPI and once in a Wine prefix set to 144 DPI (150 %); every page is
// photographed into <build>/screenshots/dpi-<DPI>/ and the figures of the run are kept there, so
// that the run at 144 DPI compares its figures with those at 96.
#include "tools/driver/display_driver.h"
#include "tools/driver/table_driver.h"
#include "tools/driver/wizard_driver.h"
#include "tests/support/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using wine_test::BuildPath;
using wine_test::ExeDir;
using wine_test::kStartMs;
using wine_test::kWaitMs;

using wine_test::kBeginDown;
using wine_test::kFirst;
using wine_test::kLoading;
using wine_test::kSetupNet;
using wine_test::kTitles;

// How the start hook shows the page at `index` of the page table: the page, with the text the page
// that leads to it would post.
std::wstring StartOptions(int index) {
    std::wstring options = std::wstring(L"--page=") + wine_test::kPageClasses[index];
    if (index == wine_test::kNoCarrier)
        options += L" --text=141";
    else if (index == wine_test::kNoLoading)
        options += L" --text=157 --identity=12,AB0C";
    return options;
}

// The page's screenshot: its place and its name.
std::string ShotName(int index) {
    return std::to_string(index) + "-" + std::string(kWizardPageNames[index]);
}

constexpr int kRowHeightAt96 = 21;
constexpr int kLoadingPictureAt96 = 32;

int Scaled(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

std::string ShotDir(UINT dpi) {
    return "screenshots/dpi-" + std::to_string(dpi);
}

// The manifest (resource type 24, id 1) of a program file, as text.
std::string ManifestOf(const std::wstring& program) {
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return {};
    std::string text;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        if (data != nullptr)
            text.assign(data, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// The text of every element `name` of an XML text (its content up to the closing tag).
std::vector<std::string> Elements(const std::string& xml, const std::string& name) {
    std::vector<std::string> found;
    for (std::size_t at = xml.find("<" + name); at != std::string::npos; at = xml.find("<" + name, at + 1)) {
        const char after = at + name.size() + 1 < xml.size() ? xml[at + name.size() + 1] : '\0';
        if (after != ' ' && after != '>' && after != '/' && after != '\n')
            continue; // a longer name that begins with this one
        const std::size_t open = xml.find('>', at);
        const std::size_t close = xml.find("</" + name + ">", open);
        if (open == std::string::npos)
            break;
        found.push_back(close == std::string::npos || xml[open - 1] == '/'
                            ? xml.substr(at, open - at + 1)
                            : xml.substr(open + 1, close - open - 1));
    }
    return found;
}

// The value of an attribute in an element's opening tag.
std::string Attribute(const std::string& tag, const std::string& name) {
    const std::size_t at = tag.find(" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + name.size() + 3;
    return tag.substr(from, tag.find('"', from) - from);
}

// The names of a program file's sections.
std::vector<std::string> SectionNames(const std::wstring& program) {
    const std::string file = wine_test::ReadFile(program);
    std::vector<std::string> names;
    if (file.size() < 0x40)
        return names;
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(file[at]) |
                                     static_cast<unsigned char>(file[at + 1]) << 8);
    };
    const std::size_t pe = u16(0x3C) | u16(0x3E) << 16;
    if (pe + 24 > file.size() || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return names;
    const unsigned count = u16(pe + 6);
    const std::size_t table = pe + 24 + u16(pe + 20);
    for (unsigned i = 0; i < count && table + (i + 1) * 40 <= file.size(); ++i)
        names.push_back(
            std::string(file.c_str() + table + i * 40, strnlen(file.c_str() + table + i * 40, 8)));
    return names;
}

TEST(Programs, CarryTheManifestAndNoDebugSections) {
    const std::set<std::string> supported = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
                                             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
                                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
                                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}; // Windows 10, 11
    for (const wchar_t* name : {L"zorvane.exe", L"tulm.exe", L"zflash.exe"}) {
        SCOPED_TRACE(zdriver::Utf8(name));
        const std::wstring program = ExeDir() + name;
        const std::string manifest = ManifestOf(program);
        ASSERT_FALSE(manifest.empty());

        // The system's own reader takes it.
        ACTCTXW context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = program.c_str();
        context.lpResourceName = MAKEINTRESOURCEW(1);
        HANDLE activation = CreateActCtxW(&context);
        EXPECT_NE(activation, INVALID_HANDLE_VALUE) << GetLastError();
        if (activation != INVALID_HANDLE_VALUE)
            ReleaseActCtx(activation);

        bool controls6 = false;
        for (const std::string& dependency : Elements(manifest, "dependentAssembly"))
            for (const std::string& identity : Elements(dependency, "assemblyIdentity"))
                controls6 |= Attribute(identity, "name") == "Microsoft.Windows.Common-Controls" &&
                             Attribute(identity, "version") == "6.0.0.0" &&
                             Attribute(identity, "publicKeyToken") == "6595b64144ccf1df";
        EXPECT_TRUE(controls6);
        EXPECT_EQ(Elements(manifest, "dpiAwareness"), std::vector<std::string>{"PerMonitorV2, PerMonitor"});
        EXPECT_EQ(Elements(manifest, "dpiAware"), std::vector<std::string>{"true/pm"});
        const auto level = Elements(manifest, "requestedExecutionLevel");
        ASSERT_EQ(level.size(), 1u);
        EXPECT_EQ(Attribute(level[0], "level"), "asInvoker");
        EXPECT_EQ(Attribute(level[0], "uiAccess"), "false");
        std::set<std::string> listed;
        for (const std::string& os : Elements(manifest, "supportedOS"))
            listed.insert(Attribute(os, "Id"));
        EXPECT_EQ(listed, supported);

        const auto sections = SectionNames(program);
        EXPECT_FALSE(sections.empty());
        for (const std::string& section : sections)
            EXPECT_NE(section.rfind(".debug", 0), 0u) << section;
    }
}

// A wizard program on a desktop of this test's own.
class Wizard : public wine_test::DesktopTest {
  protected:
    // The start hook's program, on the page at `index`.
    void StartOn(int index) {
        Start(L"wizard_app.exe", StartOptions(index));
        if (sheet_ != nullptr) {
            ASSERT_TRUE(zdriver::WaitPage(sheet_, kTitles[index], kWaitMs, index)) << kTitles[index];
        }
    }

    const char* DesktopPrefix() const override { return "zdpi"; }

    HWND Page(int index) const {
        return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_INDEXTOHWND, static_cast<WPARAM>(index), 0));
    }

    // Photographs the sheet into the run's folder.
    void Shot(const std::string& name) {
        const UINT dpi = zdriver::DesktopDpi();
        CreateDirectoryW(BuildPath("screenshots").c_str(), nullptr);
        CreateDirectoryW(BuildPath(ShotDir(dpi)).c_str(), nullptr);
        Sleep(200); // let the last posted changes paint
        const RECT sheet = zdriver::ScreenRect(sheet_);
        EXPECT_TRUE(zdriver::Screenshot(BuildPath(ShotDir(dpi) + "/" + name + ".png"), &sheet));
    }
};

TEST_F(Wizard, ReportsTheCommonControlsOfItsManifest) {
    Start(L"zorvane.exe");
    EXPECT_EQ(zdriver::CommonControlsVersion(sheet_), 6);
}

// The figures a run keeps for the other: the first page's size and the table's row height.
struct Figures {
    SIZE page{};
    int row = 0;
};

bool SaveFigures(UINT dpi, const Figures& figures) {
    FILE* file = _wfopen(BuildPath(ShotDir(dpi) + "/figures.txt").c_str(), L"w");
    if (file == nullptr)
        return false;
    fprintf(file, "page %ld %ld\nrow %d\n", figures.page.cx, figures.page.cy, figures.row);
    fclose(file);
    return true;
}

bool LoadFigures(UINT dpi, Figures* figures) {
    const std::string text = wine_test::ReadFile(BuildPath(ShotDir(dpi) + "/figures.txt"));
    return sscanf(text.c_str(), "page %ld %ld\nrow %d", &figures->page.cx, &figures->page.cy,
                  &figures->row) == 3;
}

// Every page at the display's scale: photographed, the settings table's rows as tall as the scale
// asks, its editors over their cells, the loading page's picture drawn for the scale.
TEST_F(Wizard, DisplayScaleEveryPage) {
    const UINT dpi = zdriver::DesktopDpi();
    Figures figures;
    for (int index = 0; index < kWizardPageCount; ++index) {
        SCOPED_TRACE(kTitles[index]);
        if (index == kLoading) {
            // Without an instrument the upload ends at once and the wizard moves on; the page's
            // window stays, with its picture.
            Start(L"wizard_app.exe", StartOptions(index));
            ASSERT_NE(sheet_, nullptr);
            HWND loading = nullptr;
            ASSERT_TRUE(zdriver::WaitUntil([&] { return (loading = Page(kLoading)) != nullptr; }, kWaitMs));
            HWND picture = GetDlgItem(loading, 1009);
            ASSERT_NE(picture, nullptr);
            const SIZE size = zdriver::WindowSize(picture);
            EXPECT_EQ(size.cx, Scaled(kLoadingPictureAt96, dpi));
            EXPECT_EQ(size.cy, Scaled(kLoadingPictureAt96, dpi));
            if (zdriver::CurrentPageIndex(sheet_) == kLoading)
                Shot(ShotName(index));
            continue;
        }
        StartOn(index);
        if (HasFatalFailure())
            return;
        Shot(ShotName(index));
        if (index == kFirst)
            figures.page = zdriver::WindowSize(zdriver::CurrentPage(sheet_));
        if (index != kSetupNet)
            continue;

        HWND table = zdriver::FindTable(sheet_);
        ASSERT_NE(table, nullptr);
        RECT cell{};
        ASSERT_TRUE(zdriver::CellRect(table, 0, 1, &cell));
        figures.row = cell.bottom - cell.top;
        EXPECT_EQ(figures.row, Scaled(kRowHeightAt96, dpi));
        // The address (an edit box) and the baud rate (a drop-down list) are edited over their cells.
        for (int row : {7, 2}) {
            SCOPED_TRACE(row);
            ASSERT_TRUE(zdriver::DoubleClickCell(table, row, 1));
            HWND editor = zdriver::WaitCellEditor(table, kWaitMs);
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(zdriver::CellScreenRect(table, row, 1, &cell));
            const RECT over = zdriver::ScreenRect(editor);
            EXPECT_EQ(over.left, cell.left);
            EXPECT_EQ(over.top, cell.top);
            EXPECT_EQ(over.right, cell.right);
            if (row == 7) {
                EXPECT_EQ(over.bottom, cell.bottom);
            }
            Shot(ShotName(index) + "-editing-row-" + std::to_string(row));
            zdriver::Key(editor, VK_ESCAPE);
            ASSERT_TRUE(zdriver::WaitUntil([&] { return zdriver::CellEditor(table) == nullptr; }, kWaitMs));
        }
    }
    ASSERT_TRUE(SaveFigures(dpi, figures));

    // Against the run at 96 DPI: the sheet and the rows grow with the scale.
    if (dpi == 96)
        return;
    Figures at96;
    ASSERT_TRUE(LoadFigures(96, &at96)) << "the run at 96 DPI keeps its figures in " << ShotDir(96);
    const double scale = dpi / 96.0;
    EXPECT_NEAR(static_cast<double>(figures.page.cx) / at96.page.cx, scale, 0.1 * scale);
    EXPECT_NEAR(static_cast<double>(figures.page.cy) / at96.page.cy, scale, 0.1 * scale);
    EXPECT_NEAR(static_cast<double>(figures.row) / at96.row, scale, 0.1 * scale);
}

// The begin-download page hands the focus to its read-only text, which shows no caret.
TEST_F(Wizard, ReadOnlyTextShowsNoCaret) {
    StartOn(kBeginDown);
    ASSERT_TRUE(zdriver::WaitPageText(sheet_, "1.16", kWaitMs, true));
    HWND text = GetDlgItem(zdriver::CurrentPage(sheet_), zdriver::kTextControl);
    const DWORD thread = GetWindowThreadProcessId(sheet_, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(zdriver::WaitUntil([&] { return GetGUIThreadInfo(thread, &info) && info.hwndFocus == text; },
                                   kWaitMs));
    Sleep(200);
    ASSERT_TRUE(GetGUIThreadInfo(thread, &info));
    EXPECT_EQ(info.hwndCaret, nullptr);
}

// Cancel's question stands over the middle of the sheet.
TEST_F(Wizard, MessageBoxIsCentredOverTheSheet) {
    StartOn(kFirst);
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Cancel));
    HWND box = zdriver::WaitMessageBox(kWaitMs, pid_);
    ASSERT_NE(box, nullptr);
    Sleep(100);
    const RECT sheet = zdriver::ScreenRect(sheet_);
    const RECT placed = zdriver::ScreenRect(box);
    EXPECT_LE(std::abs((placed.left + placed.right) - (sheet.left + sheet.right)), 2);
    EXPECT_LE(std::abs((placed.top + placed.bottom) - (sheet.top + sheet.bottom)), 2);
    Shot("question-over-the-sheet");
    zdriver::Answer(box, IDNO);
}

} // namespace
