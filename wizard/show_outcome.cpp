/*
 * Applies an outcome the core decided by switching on its page id, with one case for each entry of
 * ZORVANE_WIZARD_PAGES calling Show with that entry's class. It also provides direct jumps to the
 * connection and settings pages and a check for the loading page.
 */
#include "wizard/show_outcome.h"

#include "wizard/base_page.h"
#include "wizard/page_classes.h"

namespace Wizard {

namespace {

template <class T> void Show(CMainWnd* sheet, const PageOutcome& outcome) {
    // A text id of 0 means no text to post: the page is only made active.
    if (outcome.text_id != 0)
        ShowPageWithText<T>(sheet, outcome.text_enabled, static_cast<UINT>(outcome.text_id));
    else
        JumpToPage<T>(sheet);
}

} // namespace

void ShowOutcome(CMainWnd* sheet, const PageOutcome& outcome) {
    if (sheet == nullptr)
        return;
    switch (outcome.page) {
    case WizardPage::Stay:
    case WizardPage::Next:
        break;
#define ZORVANE_SHOW_PAGE(id, cls, dialog, title, subtitle, name)                                            \
    case WizardPage::id:                                                                                     \
        Show<cls>(sheet, outcome);                                                                           \
        break;
        ZORVANE_WIZARD_PAGES(ZORVANE_SHOW_PAGE)
#undef ZORVANE_SHOW_PAGE
    }
}

bool ShowConnectionPage(CMainWnd* sheet) {
    return JumpToPage<CEnableDevicePage>(sheet) != nullptr;
}

bool ShowSettingsPage(CMainWnd* sheet) {
    auto* page = FindPage<CSetupNetPage>(sheet);
    if (page == nullptr)
        return false;
    // The values are shown again first, so the page opens with what the search put into the
    // parameters.
    page->ShowParameterValues();
    sheet->SetActivePage(page);
    return true;
}

bool HasLoadingPage(CMainWnd* sheet) {
    return FindPage<CLoadingPage>(sheet) != nullptr;
}

} // namespace Wizard
