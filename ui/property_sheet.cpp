#include "ui/property_sheet.h"

#include "ui/property_page.h"
#include "ui/text.h"

namespace ui {

namespace {
// The wizard buttons of a sheet.
constexpr int kBackButton = 0x3023;
constexpr int kNextButton = 0x3024;
constexpr int kFinishButton = 0x3025;

// The sheet PropertySheetW is creating: its callback carries no pointer of its own.
thread_local PropertySheetWindow* t_creatingSheet = nullptr;

// A DLGTEMPLATEEX starts with version 1 and the signature 0xFFFF; a DLGTEMPLATE with its style.
void RemoveContextHelp(void* dialogTemplate) {
    auto* words = static_cast<WORD*>(dialogTemplate);
    DWORD* style;
    DWORD* exStyle;
    if (words[1] == 0xFFFF) {
        exStyle = reinterpret_cast<DWORD*>(words + 4);
        style = reinterpret_cast<DWORD*>(words + 6);
    } else {
        style = reinterpret_cast<DWORD*>(words);
        exStyle = reinterpret_cast<DWORD*>(words + 2);
    }
    *style &= ~static_cast<DWORD>(DS_CONTEXTHELP);
    *exStyle &= ~static_cast<DWORD>(WS_EX_CONTEXTHELP);
}
} // namespace

PropertySheetWindow::PropertySheetWindow() : m_psh{} {
    m_psh.dwSize = sizeof(m_psh);
    m_psh.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    m_psh.hInstance = ResourceModule();
}

void PropertySheetWindow::AddPage(PropertyPage* page) {
    page->m_sheet = this;
    m_pages.push_back(page);
}

PropertyPage* PropertySheetWindow::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

int PropertySheetWindow::GetPageIndex(const PropertyPage* page) const {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page)
            return static_cast<int>(i);
    return -1;
}

PropertyPage* PropertySheetWindow::GetActivePage() const {
    if (m_hWnd == nullptr)
        return GetPage(m_startPage);
    auto current = reinterpret_cast<HWND>(Send(PSM_GETCURRENTPAGEHWND));
    return dynamic_cast<PropertyPage*>(FromHandle(current));
}

bool PropertySheetWindow::SetActivePage(PropertyPage* page) {
    return SetActivePage(GetPageIndex(page));
}

bool PropertySheetWindow::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return false;
    if (m_hWnd == nullptr) {
        m_startPage = index;
        return true;
    }
    return Send(PSM_SETCURSEL, static_cast<WPARAM>(index), 0) != 0;
}

void PropertySheetWindow::PostWizardButtons(DWORD flags) const {
    Post(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

void PropertySheetWindow::SetButtonText(int buttonId, std::string_view text) const {
    std::wstring label = Widen(text);
    if (label.find(L'&') == std::wstring::npos) {
        if (const auto platform = m_platformLabels.find(buttonId); platform != m_platformLabels.end()) {
            std::wstring plain = platform->second;
            std::erase(plain, L'&');
            if (plain == label)
                label = platform->second;
        }
    }
    SetDlgItemTextW(m_hWnd, buttonId, label.c_str());
}

LRESULT PropertySheetWindow::ResolveWizardMove(LRESULT result, unsigned activationsBefore) {
    // The handler made another page active itself: the wizard stays there, whatever it returned.
    if (m_activations != activationsBefore)
        return -1;
    if (result == 0 || result == -1)
        return result;
    // A dialog template: the first page built on it, in sheet order. The move is made here rather
    // than by the sheet, so that a template no page uses keeps the wizard where it is.
    for (PropertyPage* page : m_pages) {
        if (static_cast<LRESULT>(page->TemplateId()) == result) {
            SetActivePage(page);
            break;
        }
    }
    return -1;
}

int CALLBACK PropertySheetWindow::SheetCallback(HWND hwnd, UINT msg, LPARAM lParam) {
    PropertySheetWindow* self = t_creatingSheet;
    if (self == nullptr)
        return 0;
    if (msg == PSCB_PRECREATE && lParam != 0 && (self->m_psh.dwFlags & PSH_HASHELP) == 0)
        RemoveContextHelp(reinterpret_cast<void*>(lParam));
    if (msg == PSCB_INITIALIZED) {
        self->AttachSheet(hwnd);
        if (!self->m_initialised) {
            self->m_initialised = true;
            self->OnInitDialog();
        }
    }
    return 0;
}

void PropertySheetWindow::AttachSheet(HWND hwnd) {
    if (m_hWnd == nullptr && hwnd != nullptr) {
        SubclassWindow(hwnd);
        m_platformLabels.clear();
        for (int id : {kBackButton, kNextButton, kFinishButton, IDCANCEL}) {
            wchar_t label[64] = {};
            if (GetDlgItemTextW(hwnd, id, label, static_cast<int>(std::size(label))) > 0)
                m_platformLabels[id] = label;
        }
    }
}

INT_PTR PropertySheetWindow::DoModal() {
    std::vector<PROPSHEETPAGEW> pages;
    pages.reserve(m_pages.size());
    for (PropertyPage* page : m_pages)
        pages.push_back(page->Describe());

    m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK | PSH_MODELESS;
    m_psh.nPages = static_cast<UINT>(pages.size());
    m_psh.ppsp = pages.data();
    m_psh.nStartPage = static_cast<UINT>(m_startPage);
    m_psh.pfnCallback = &PropertySheetWindow::SheetCallback;
    m_activations = 0;
    m_initialised = false;

    t_creatingSheet = this;
    auto hwnd = reinterpret_cast<HWND>(PropertySheetW(&m_psh));
    t_creatingSheet = nullptr;
    if (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(-1))
        return -1;
    AttachSheet(hwnd);
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }

    // The sheet is modeless underneath, so that this loop can offer every message to
    // PreTranslateMessage before the sheet's own keyboard handling; it ends when the sheet has no
    // current page any more (Cancel, the close command, Finish).
    MSG msg;
    while (SendMessageW(hwnd, PSM_GETCURRENTPAGEHWND, 0, 0) != 0) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (PreTranslate(&msg))
            continue;
        if (SendMessageW(hwnd, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg)) != 0)
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    INT_PTR result = SendMessageW(hwnd, PSM_GETRESULT, 0, 0);
    DestroyWindow(hwnd);
    return result;
}

BOOL PropertySheetWindow::OnInitDialog() {
    return TRUE;
}

bool PropertySheetWindow::OnCommand(WPARAM, LPARAM) {
    return false;
}

bool PropertySheetWindow::OnSysCommand(UINT, LPARAM) {
    return false;
}

LRESULT PropertySheetWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam))
            return 0;
        break;
    case WM_SYSCOMMAND:
        if (OnSysCommand(static_cast<UINT>(wParam), lParam))
            return 0;
        break;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: the sheet takes the size the system suggests, and
        // the message goes on to the sheet's own handling, where the dialog manager lays out the
        // buttons and the pages again; each control follows its own scale.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case WM_DEVICECHANGE:
        // The system tells top-level windows only; the pages hear it from the sheet.
        for (PropertyPage* page : m_pages)
            if (page->IsWindow())
                SendMessageW(page->GetSafeHwnd(), msg, wParam, lParam);
        break;
    default:
        break;
    }
    return Default();
}

} // namespace ui
