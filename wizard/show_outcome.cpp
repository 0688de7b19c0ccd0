#include "wizard/show_outcome.h"

#include "wizard/base_page.h"
#include "wizard/pages/begin_down_page.h"
#include "wizard/pages/info_pages.h"
#include "wizard/pages/loading_page.h"
#include "wizard/pages/outcome_pages.h"
#include "wizard/pages/setup_net_page.h"

namespace Wizard {

namespace {

template <class T> void Show(CMainWnd* sheet, const PageOutcome& outcome) {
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
    case WizardPage::BeginDown:
        Show<CBeginDownPage>(sheet, outcome);
        break;
    case WizardPage::NoLoading:
        Show<CNoLoadingPage>(sheet, outcome);
        break;
    case WizardPage::NoCarrier:
        Show<CNoCarrierPage>(sheet, outcome);
        break;
    case WizardPage::NoCarrierLoad:
        Show<CNoCarrierLoadPage>(sheet, outcome);
        break;
    case WizardPage::EndLoading:
        Show<CEndLoadingPage>(sheet, outcome);
        break;
    case WizardPage::CancelLoading:
        Show<CCancelLoadingPage>(sheet, outcome);
        break;
    }
}

bool ShowConnectionPage(CMainWnd* sheet) {
    return JumpToPage<CEnableDevicePage>(sheet) != nullptr;
}

bool ShowSettingsPage(CMainWnd* sheet) {
    auto* page = FindPage<CSetupNetPage>(sheet);
    if (page == nullptr)
        return false;
    page->ShowParameterValues();
    sheet->SetActivePage(page);
    return true;
}

bool HasLoadingPage(CMainWnd* sheet) {
    return FindPage<CLoadingPage>(sheet) != nullptr;
}

} // namespace Wizard
