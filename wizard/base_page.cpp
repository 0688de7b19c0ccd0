#include "wizard/base_page.h"

#include "resource.h"
#include "ui/dpi.h"
#include "ui/message_box.h"
#include "ui/text.h"
#include "wizard/pass_report.h"

#include <shellapi.h>

namespace Wizard {

// The sheet.

BOOL CMainWnd::OnInitDialog() {
    BOOL result = ui::PropertySheetWindow::OnInitDialog();
    SetText(m_title);
    SetPropW(m_hWnd, ZORVANE_COMMON_CONTROLS_PROP,
             reinterpret_cast<HANDLE>(static_cast<INT_PTR>(m_commonControls)));
    return result;
}

LRESULT CMainWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (LRESULT answer = 0; OnSessionMessage(msg, wParam, lParam, answer))
        return answer;
    if (msg != WM_PAINT || m_headerPicture == nullptr)
        return ui::PropertySheetWindow::WindowProc(msg, wParam, lParam);
    const LRESULT result = ui::PropertySheetWindow::WindowProc(msg, wParam, lParam);
    DrawHeaderPicture();
    return result;
}

void CMainWnd::DrawHeaderPicture() const {
    // The header ends at the etched line below it; the picture sits at its right, with the same
    // margin above, below and to the right.
    constexpr int kHeaderLine = 0x3027;
    HWND line = GetDlgItem(m_hWnd, kHeaderLine);
    BITMAP picture{};
    if (line == nullptr || !IsWindowVisible(line) ||
        GetObjectW(m_headerPicture, sizeof picture, &picture) == 0)
        return;
    RECT lineRect{};
    GetWindowRect(line, &lineRect);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&lineRect), 2);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int margin = (lineRect.top - picture.bmHeight) / 2;
    if (margin < 0)
        return;
    HDC dc = GetDC(m_hWnd);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, m_headerPicture);
    BitBlt(dc, client.right - margin - picture.bmWidth, margin, picture.bmWidth, picture.bmHeight, source, 0,
           0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    ReleaseDC(m_hWnd, dc);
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

CBasePage::CBasePage(const Spec& spec)
    : CBasePage(spec.templateId, ui::LoadUtf8String(spec.titleId).c_str(),
                spec.subtitleId != 0 ? ui::LoadUtf8String(spec.subtitleId).c_str() : nullptr) {}

CBasePage::~CBasePage() {
    if (m_scaledPicture != nullptr)
        DeleteObject(m_scaledPicture);
}

BOOL CBasePage::OnInitDialog() {
    ui::PropertyPage::OnInitDialog();
    ScalePicture();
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

void CBasePage::DropQueuedInput() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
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
    // Two links one under the other may reach the control as one run of link characters: the
    // character under the mouse tells which of them was clicked.
    POINTL at{static_cast<short>(LOWORD(link.lParam)), static_cast<short>(HIWORD(link.lParam))};
    const auto clicked = static_cast<long>(m_text.Send(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&at)));
    const auto hit = [&](const CHARRANGE& range) {
        return range.cpMin >= 0 && ((link.chrg.cpMin >= range.cpMin && link.chrg.cpMax <= range.cpMax) ||
                                    (clicked >= range.cpMin && clicked < range.cpMax));
    };
    if (hit(m_findLink)) {
        PostMessageW(m_hWnd, UM_FIND_OPEN, 0, 0);
        return;
    }
    if (hit(m_reportLink)) {
        PostMessageW(m_hWnd, UM_REPORT_COPY, 0, 0);
        return;
    }
    std::wstring target = m_text.GetTextRange(link.chrg.cpMin, link.chrg.cpMax);
    // A link the shell cannot open is ignored.
    ShellExecuteW(Sheet() != nullptr ? Sheet()->GetSafeHwnd() : nullptr, L"open", target.c_str(), L"", L"",
                  SW_SHOWNORMAL);
}

void CBasePage::AddFindLink() {
    if (!m_text.IsWindow())
        return;
    // A text with the search link has no URLs: their detection would clear the link's mark.
    m_text.SetAutoUrlDetect(false);
    m_text.Enable(true);
    m_findLink = AppendRtfLink(m_text, IDR_RTF_FIND_LINK);
}

void CBasePage::AddReportLink() {
    if (!m_text.IsWindow())
        return;
    m_text.SetAutoUrlDetect(false);
    m_text.Enable(true);
    // A load request without a new text runs the page's steps again: the link is there already.
    if (!m_reportLinkText.empty()) {
        CHARRANGE found{};
        if (m_text.Find(m_reportLinkText, FR_DOWN | FR_MATCHCASE, 0, -1, found) >= 0)
            return;
    }
    m_reportLink = AppendRtfLink(m_text, IDR_RTF_REPORT_LINK);
    if (m_reportLink.cpMin >= 0)
        m_reportLinkText = m_text.GetTextRange(m_reportLink.cpMin, m_reportLink.cpMax);
}

void CBasePage::OnCopyReport() {
    const bool copied = CopyPassReport(m_hWnd, m_text);
    AppendTextParagraph(m_text, ui::LoadUtf8String(copied ? IDS_REPORT_COPIED : IDS_REPORT_NOT_COPIED));
}

bool CBasePage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == UM_FIND_OPEN) {
        OnFindInstrument();
        result = 0;
        return true;
    }
    if (msg == UM_REPORT_COPY) {
        OnCopyReport();
        result = 0;
        return true;
    }
    return ui::PropertyPage::OnMessage(msg, wParam, lParam, result);
}

bool CBasePage::OnMeasureItem(int id, MEASUREITEMSTRUCT* item) {
    // Bit 1 of the control type marks list boxes, combo boxes and list views: 21-pixel rows at
    // 96 DPI, as many more as the page's scale asks.
    if (item->CtlType & 2)
        item->itemHeight = static_cast<UINT>(ui::ScaleForDpi(21, ui::WindowDpi(m_hWnd)));
    return ui::PropertyPage::OnMeasureItem(id, item);
}

void CBasePage::ScalePicture() {
    static constexpr ui::DpiPicture kLoadingPictures[] = {
        {IDB_LOADING, 96}, {IDB_LOADING_120, 120}, {IDB_LOADING_144, 144}, {IDB_LOADING_192, 192}};
    HWND picture = GetItem(IDC_LOADING_PICTURE);
    if (picture == nullptr)
        return;
    // The template's own bitmap is the one for 96 DPI; the static control takes the size of the
    // bitmap it shows.
    const UINT id = ui::PictureForDpi(kLoadingPictures, ui::WindowDpi(m_hWnd));
    if (id == IDB_LOADING || m_scaledPicture != nullptr)
        return;
    m_scaledPicture =
        static_cast<HBITMAP>(LoadImageW(ui::ResourceModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    if (m_scaledPicture == nullptr)
        return;
    const auto old = reinterpret_cast<HBITMAP>(
        SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_scaledPicture)));
    if (old != nullptr && old != m_scaledPicture)
        DeleteObject(old);
}

} // namespace Wizard
