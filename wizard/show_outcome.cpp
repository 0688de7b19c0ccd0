#include "wizard/show_outcome.h"

#include "wizard/base_page.h"
#include "wizard/pages/begin_down_page.h"
#include "wizard/pages/outcome_pages.h"

namespace Wizard {

namespace {

template <class T> void Show(const PageOutcome& outcome) {
    if (outcome.text_id != 0)
        ShowPageWithText<T>(outcome.text_enabled, static_cast<UINT>(outcome.text_id));
    else
        JumpToPage<T>();
}

} // namespace

void ShowOutcome(const PageOutcome& outcome) {
    switch (outcome.page) {
    case WizardPage::Stay:
    case WizardPage::Next:
        break;
    case WizardPage::BeginDown:
        Show<CBeginDownPage>(outcome);
        break;
    case WizardPage::NoLoading:
        Show<CNoLoadingPage>(outcome);
        break;
    case WizardPage::NoCarrier:
        Show<CNoCarrierPage>(outcome);
        break;
    case WizardPage::NoCarrierLoad:
        Show<CNoCarrierLoadPage>(outcome);
        break;
    case WizardPage::EndLoading:
        Show<CEndLoadingPage>(outcome);
        break;
    case WizardPage::CancelLoading:
        Show<CCancelLoadingPage>(outcome);
        break;
    }
}

} // namespace Wizard
