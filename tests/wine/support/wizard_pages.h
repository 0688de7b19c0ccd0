// The wizard as the tests under Wine see it: its pages in sheet order with their header titles,
// its questions, and how long the tests wait for it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ids_wizard.h"
#include "loader/page_outcome.h"
#include "text/utf16.h"

namespace wine_test {

// A wizard program on a fresh desktop shows its sheet within this time, on a busy machine too.
inline constexpr int kStartMs = 30000;
// A page change, a button state, a message box: posted changes that arrive within this time.
inline constexpr int kWaitMs = 5000;

// The pages in sheet order, from the wizard's page table: kFirst, kEnableDevice, kSetupNet, ...
#define ZORVANE_TEST_PAGE_INDEX(id, cls, dialog, title, subtitle, name) k##id,
enum PageIndex { ZORVANE_WIZARD_PAGES(ZORVANE_TEST_PAGE_INDEX) };
#undef ZORVANE_TEST_PAGE_INDEX

// The pages' classes, as the test program's start hook takes them (--page=CNoLoadingPage).
#define ZORVANE_TEST_PAGE_CLASS(id, cls, dialog, title, subtitle, name) L## #cls,
inline constexpr const wchar_t* kPageClasses[] = {ZORVANE_WIZARD_PAGES(ZORVANE_TEST_PAGE_CLASS)};
#undef ZORVANE_TEST_PAGE_CLASS

// The string-table ids of the pages' header titles and subtitles (0: none).
#define ZORVANE_TEST_PAGE_TITLE(id, cls, dialog, title, subtitle, name) title,
inline constexpr UINT kTitleIds[] = {ZORVANE_WIZARD_PAGES(ZORVANE_TEST_PAGE_TITLE)};
#undef ZORVANE_TEST_PAGE_TITLE
#define ZORVANE_TEST_PAGE_SUBTITLE(id, cls, dialog, title, subtitle, name) subtitle,
inline constexpr UINT kSubtitleIds[] = {ZORVANE_WIZARD_PAGES(ZORVANE_TEST_PAGE_SUBTITLE)};
#undef ZORVANE_TEST_PAGE_SUBTITLE

// Header titles of the pages, in sheet order, from the wizard's own string table, which the test
// programs that name pages carry (tests/wine/page_strings.rc). Two pages share "Отсутствие связи":
// tell them apart by their index. A program without the string table gets titles no page shows.
inline std::vector<std::string> PageTitles() {
    std::vector<std::string> titles;
    for (int i = 0; i < kWizardPageCount; ++i) {
        const wchar_t* text = nullptr;
        const int n =
            LoadStringW(GetModuleHandleW(nullptr), kTitleIds[i], reinterpret_cast<LPWSTR>(&text), 0);
        titles.push_back(n > 0 ? text::Narrow(std::wstring_view(text, static_cast<size_t>(n)))
                               : "(no title " + std::to_string(kTitleIds[i]) + " in this program)");
    }
    return titles;
}
inline const std::vector<std::string> kTitles = PageTitles();

// The wizard's questions.
inline const char kQueryClose[] = "Вы действительно хотите завершить программу?";
inline const char kQueryInterrupt[] =
    "Прерывание загрузки приведет к неработоспособности прибора.\nПрервать загрузку?";

} // namespace wine_test
