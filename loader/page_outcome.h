// The wizard's pages, and what a decision of the core leads to in the wizard: the page to make
// active and the RT_RTF text to post to it. The core decides; the window side applies the outcome.
#pragma once

#include <iterator>
#include <string_view>

// Every page of the wizard, in sheet order, once: X(id, class, dialog template, header title,
// header subtitle, name). `id` names the page in WizardPage; the class is the page's class in
// namespace Wizard; the template and the two texts are ids of res/ids_wizard.h (subtitle 0: none);
// the name is the page's stable name for tools and tests outside the program (the driver's
// `wait-page NAME`, the demo, the screenshots). The core reads only the ids and the names; the
// columns that name window code are expanded on the window side (run_wizard.cpp, show_outcome.cpp).
// The settings page creates the link settings when it is constructed: the pages after it in this
// list may rely on them, since RunWizard constructs the pages in this order.
#define ZORVANE_WIZARD_PAGES(X)                                                                              \
    X(First, CFirstPage, IDD_TEXT_PAGE, IDS_TITLE_FIRST, IDS_SUBTITLE_FIRST, "description")                  \
    X(EnableDevice, CEnableDevicePage, IDD_TEXT_PAGE, IDS_TITLE_ENABLE_DEVICE, IDS_SUBTITLE_ENABLE_DEVICE,   \
      "connection")                                                                                          \
    X(SetupNet, CSetupNetPage, IDD_SETUP_NET, IDS_TITLE_SETUP_NET, IDS_SUBTITLE_SETUP_NET, "settings")       \
    X(BeginDown, CBeginDownPage, IDD_BEGIN_DOWN, IDS_TITLE_BEGIN_DOWN, IDS_SUBTITLE_BEGIN_DOWN,              \
      "begin-download")                                                                                      \
    X(Loading, CLoadingPage, IDD_LOADING, IDS_TITLE_LOADING, IDS_SUBTITLE_LOADING, "loading")                \
    X(EndLoading, CEndLoadingPage, IDD_TEXT_PAGE, IDS_TITLE_END_LOADING, 0, "end")                           \
    X(CancelLoading, CCancelLoadingPage, IDD_TEXT_PAGE, IDS_TITLE_CANCEL_LOADING, 0, "cancelled")            \
    X(NoCarrier, CNoCarrierPage, IDD_TEXT_PAGE, IDS_TITLE_NO_CARRIER, 0, "no-connection")                    \
    X(NoLoading, CNoLoadingPage, IDD_TEXT_PAGE, IDS_TITLE_NO_LOADING, 0, "no-loading")                       \
    X(NoCarrierLoad, CNoCarrierLoadPage, IDD_TEXT_PAGE, IDS_TITLE_NO_CARRIER, 0, "no-loader")

#define ZORVANE_PAGE_ID(id, cls, dialog, title, subtitle, name) id,
#define ZORVANE_PAGE_NAME(id, cls, dialog, title, subtitle, name) name,

enum class WizardPage {
    Stay, // the wizard stays on the calling page
    Next, // the next page in sheet order (the calling Next handler returns 0)
    ZORVANE_WIZARD_PAGES(ZORVANE_PAGE_ID)
};

// The pages' stable names, in sheet order.
inline constexpr std::string_view kWizardPageNames[] = {ZORVANE_WIZARD_PAGES(ZORVANE_PAGE_NAME)};
inline constexpr int kWizardPageCount = static_cast<int>(std::size(kWizardPageNames));

#undef ZORVANE_PAGE_ID
#undef ZORVANE_PAGE_NAME

// A page's place in sheet order; -1 for Stay and Next.
constexpr int SheetIndex(WizardPage page) {
    return page == WizardPage::Stay || page == WizardPage::Next ? -1 : static_cast<int>(page) - 2;
}

// The place of the page with this stable name; -1 when no page has it.
constexpr int SheetIndexNamed(std::string_view name) {
    for (int i = 0; i < kWizardPageCount; ++i)
        if (kWizardPageNames[i] == name)
            return i;
    return -1;
}

// Each name leads to one page.
constexpr bool PageNamesDistinct() {
    for (int i = 0; i < kWizardPageCount; ++i)
        if (SheetIndexNamed(kWizardPageNames[i]) != i)
            return false;
    return true;
}
static_assert(PageNamesDistinct(), "two pages of the wizard share a name");

struct PageOutcome {
    WizardPage page = WizardPage::Stay;
    int text_id = 0;           // RT_RTF text posted to the page; 0: none
    bool text_enabled = false; // whether the page's text control is enabled for it

    bool operator==(const PageOutcome&) const = default;
};
