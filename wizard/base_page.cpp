#include "wizard/base_page.h"

#include "resource.h"
#include "ui/message_box.h"
#include "ui/text.h"

#include <shellapi.h>

namespace Wizard {

// The sheet.

BOOL CMainWnd::OnInitDialog() {
    BOOL result = ui::PropertySheetWindow::OnInitDialog();
    SetText(m_title);
    return result;
}

bool CMainWnd::OnCommand(WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) == IDCANCEL)
        return OnCancelCommand();
    return false;
}

bool CMainWnd::OnCancelCommand() {
    if (m_closeConfirmed) {
        // The close command already asked and was answered Yes: this Cancel carries it out.
        m_closeConfirmed = false;
        return false;
    }
    auto* page = dynamic_cast<CBasePage*>(GetActivePage());
    // A page that refuses keeps the wizard where it is (it may have jumped elsewhere itself).
    return page != nullptr && !page->QueryClose();
}

bool CMainWnd::OnSysCommand(UINT id, LPARAM) {
    if (id != SC_CLOSE)
        return false;
    // The same question on every page, the loading page included, with Yes as the default.
    if (ui::MessageBoxString(m_hWnd, IDS_QUERY_CLOSE, MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON1) != IDYES)
        return true;
    // Whatever the active page runs is stopped before the wizard ends.
    if (auto* page = dynamic_cast<CBasePage*>(GetActivePage()))
        page->OnClosing();
    // The sheet's own handling cancels the wizard as the Cancel button does; where that goes
    // through a Cancel command, the command must not ask a second time. The flag holds for that
    // handling only: should the sheet stay, a later Cancel asks again.
    m_closeConfirmed = true;
    Default();
    m_closeConfirmed = false;
    return true;
}

// The base page.

CBasePage::CBasePage(UINT templateId, const char* headerTitle, const char* headerSubtitle)
    : ui::PropertyPage(templateId), m_text([this] { OnTextLoaded(); }) {
    // Tools outside the process read the header texts from these properties of the page.
    PublishHeaderTexts(kHeaderTitleProperty, kHeaderSubtitleProperty);
    SetHeaderTitle(headerTitle);
    if (headerSubtitle != nullptr)
        SetHeaderSubtitle(headerSubtitle);
}

BOOL CBasePage::OnInitDialog() {
    ui::PropertyPage::OnInitDialog();
    if (m_text.IsWindow()) {
        m_text.SetBackgroundColor(false, GetSysColor(COLOR_BTNFACE));
        m_text.SetEventMask(ENM_LINK);
        m_text.SetAutoUrlDetect(true);
    }
    return TRUE;
}

BOOL CBasePage::OnKillActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return ui::PropertyPage::OnKillActive();
}

LRESULT CBasePage::OnWizardNext() {
    return ui::PropertyPage::OnWizardNext();
}

void CBasePage::OnTextLoaded() {
    SetFocus(m_hWnd);
}

void CBasePage::PostWizardButtons(DWORD flags) const {
    if (CMainWnd* sheet = Sheet())
        sheet->PostWizardButtons(flags);
}

void CBasePage::SetNextLabel(UINT stringId) const {
    if (CMainWnd* sheet = Sheet())
        sheet->SetButtonText(IDC_WIZARD_NEXT, ui::LoadUtf8String(stringId));
}

void CBasePage::SetCancelLabel(UINT stringId) const {
    if (CMainWnd* sheet = Sheet())
        sheet->SetButtonText(IDCANCEL, ui::LoadUtf8String(stringId));
}

BOOL CBasePage::QueryClose() {
    int answer = ui::MessageBoxString(Sheet() != nullptr ? Sheet()->GetSafeHwnd() : nullptr, IDS_QUERY_CLOSE,
                                      MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2);
    return answer != IDNO ? TRUE : FALSE;
}

bool CBasePage::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->idFrom == IDC_TEXT && header->code == EN_LINK) {
        OnTextLink(*reinterpret_cast<ENLINK*>(header));
        // The control goes on with its own handling of the mouse message.
        result = 0;
        return true;
    }
    return ui::PropertyPage::OnNotify(header, result);
}

void CBasePage::OnTextLink(const ENLINK& link) {
    if (!m_text.IsWindow() || link.msg != WM_LBUTTONDOWN)
        return;
    std::wstring target = m_text.GetTextRange(link.chrg.cpMin, link.chrg.cpMax);
    // A link the shell cannot open is ignored.
    ShellExecuteW(Sheet() != nullptr ? Sheet()->GetSafeHwnd() : nullptr, L"open", target.c_str(), L"", L"",
                  SW_SHOWNORMAL);
}

bool CBasePage::OnMeasureItem(int id, MEASUREITEMSTRUCT* item) {
    // Bit 1 of the control type marks list boxes, combo boxes and list views: 21-pixel rows.
    if (item->CtlType & 2)
        item->itemHeight = 21;
    return ui::PropertyPage::OnMeasureItem(id, item);
}

} // namespace Wizard
