#include "wizard/run_wizard.h"

#include "ids_texts.h"
#include "ui/dpi.h"
#include "ui/text.h"
#include "wizard/base_page.h"
#include "wizard/mirelo_app.h"
#include "wizard/page_classes.h"

#include <memory>
#include <vector>

namespace Wizard {

namespace {
CMainWnd* g_runningSheet = nullptr;
} // namespace

CMainWnd* RunningSheet() {
    return g_runningSheet;
}

void RunWizard() {
    CMainWnd sheet(App().m_productName, App().m_commonControls);
    // The pages of the page table, constructed and added in sheet order (the settings page creates
    // the link settings as it is constructed, before the pages after it). Pages are reached by
    // class, so only the first page's place matters for the start.
    std::vector<std::unique_ptr<CBasePage>> pages;
#define ZORVANE_MAKE_PAGE(id, cls, dialog, title, subtitle, name)                                            \
    pages.push_back(std::make_unique<cls>(CBasePage::Spec{dialog, title, subtitle}));
    ZORVANE_WIZARD_PAGES(ZORVANE_MAKE_PAGE)
#undef ZORVANE_MAKE_PAGE
    for (const auto& page : pages) {
        // The sheet's title follows the active page's title on some platforms: every page carries
        // the program's title.
        page->SetTitle(App().m_productName);
        sheet.AddPage(page.get());
    }

    sheet.m_psh.dwFlags &= ~static_cast<DWORD>(PSH_HASHELP);
    sheet.m_psh.dwFlags |= PSH_WIZARD | PSH_WIZARD97 | PSH_HEADER | PSH_USEHBMHEADER | PSH_USEHICON;

    // The icon outlives the sheet: start-up's clean-up destroys it.
    HINSTANCE module = ui::ResourceModule();
    App().m_wizardIcon =
        static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_MAIN), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    sheet.m_psh.hIcon = App().m_wizardIcon;
    if (sheet.m_psh.hIcon == nullptr)
        sheet.m_psh.dwFlags &= ~static_cast<DWORD>(PSH_USEHICON);
    // The header bitmap is passed by handle and lives until the sheet has closed. It is the one drawn
    // for the display's scale, so that the system never stretches it.
    static constexpr ui::DpiPicture kHeaderPictures[] = {
        {IDB_HEADER, 96}, {IDB_HEADER_120, 120}, {IDB_HEADER_144, 144}, {IDB_HEADER_192, 192}};
    const UINT headerId = ui::PictureForDpi(kHeaderPictures, ui::WindowDpi(nullptr));
    auto headerBitmap =
        static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(headerId), IMAGE_BITMAP, 0, 0, 0));
    HBITMAP blankHeader = nullptr;
    if (headerId == IDB_HEADER) {
        sheet.m_psh.hbmHeader = headerBitmap;
    } else {
        // The platform's header keeps its white face from a bitmap of its own (one white pixel);
        // the sheet draws the larger picture over it.
        const DWORD white = 0x00FFFFFF;
        blankHeader = CreateBitmap(1, 1, 1, 32, &white);
        sheet.m_psh.hbmHeader = blankHeader;
        sheet.SetHeaderPicture(headerBitmap);
    }

    g_runningSheet = &sheet;
    sheet.DoModal();
    g_runningSheet = nullptr;

    if (headerBitmap != nullptr)
        DeleteObject(headerBitmap);
    if (blankHeader != nullptr)
        DeleteObject(blankHeader);
    // The pages go in the reverse of their construction, as the objects of a scope do.
    while (!pages.empty())
        pages.pop_back();
}

} // namespace Wizard
