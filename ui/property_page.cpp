/*
 * Binds PropertyPage objects to the page dialogs a property sheet creates, and moves values
 * between controls and members. Describe gives the sheet a PROPSHEETPAGEW carrying the object's
 * pointer. PageCallback parks that pointer in a thread-local slot so that DialogProc can bind the
 * messages that come before WM_INITDIALOG. Dispatch routes sheet notifications to the virtual
 * wizard handlers, offers control messages to the controls' own objects, and returns results
 * through DWLP_MSGRESULT.
 */
#include "ui/property_page.h"

#include "ui/property_sheet.h"
#include "ui/text.h"

namespace ui {

namespace {
// The page whose dialog the sheet is about to create: its first messages (WM_SETFONT, and
// WM_MEASUREITEM of owner-drawn controls) arrive before WM_INITDIALOG names the page.
thread_local PropertyPage* t_creatingPage = nullptr;

void PublishText(HWND hwnd, const wchar_t* property, const std::wstring& text) {
    // A global atom name holds at most 255 characters, so an empty or longer text, or no property
    // name, publishes nothing.
    if (property == nullptr || text.empty() || text.size() > 255)
        return;
    // The atom is stored as the property's handle value until WithdrawText deletes it.
    ATOM atom = GlobalAddAtomW(text.c_str());
    if (atom != 0)
        SetPropW(hwnd, property, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(atom)));
}

void WithdrawText(HWND hwnd, const wchar_t* property) {
    if (property == nullptr)
        return;
    // RemovePropW returns the stored value, 0 when nothing was published, so only an atom this
    // page added is deleted.
    auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(RemovePropW(hwnd, property)));
    if (atom != 0)
        GlobalDeleteAtom(atom);
}
} // namespace

void DDX_Control(DataExchange& dx, int id, Window& window) {
    // Binding only an unbound window lets the exchange run repeatedly without subclassing a
    // control twice.
    if (window.GetSafeHwnd() == nullptr)
        window.SubclassDlgItem(id, dx.dialog);
}

void DDX_Check(DataExchange& dx, int id, int& value) {
    if (dx.save)
        value = IsDlgButtonChecked(dx.dialog, id) == BST_CHECKED ? 1 : 0;
    else
        CheckDlgButton(dx.dialog, id, value != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
    HWND control = GetDlgItem(dx.dialog, id);
    if (dx.save) {
        int n = GetWindowTextLengthW(control);
        // The extra character leaves room for the terminator GetWindowTextW writes.
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        n = GetWindowTextW(control, text.data(), n + 1);
        // Cut to the characters actually copied; a failed read leaves the text empty.
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        value = Narrow(text);
    } else {
        SetWindowTextW(control, Widen(value).c_str());
    }
}

PropertyPage::PropertyPage(UINT templateId) : m_template(templateId) {}

void PropertyPage::SetTitle(std::string_view title) {
    m_title = Widen(title);
    m_flags |= PSP_USETITLE;
}

void PropertyPage::SetHeaderTitle(std::string_view title) {
    m_headerTitle = Widen(title);
    m_flags |= PSP_USEHEADERTITLE;
}

void PropertyPage::SetHeaderSubtitle(std::string_view subtitle) {
    m_headerSubtitle = Widen(subtitle);
    m_flags |= PSP_USEHEADERSUBTITLE;
}

void PropertyPage::PublishHeaderTexts(const wchar_t* titleProperty, const wchar_t* subtitleProperty) {
    m_titleProperty = titleProperty;
    m_subtitleProperty = subtitleProperty;
}

PROPSHEETPAGEW PropertyPage::Describe() {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof(page);
    // PSP_USECALLBACK is always added so that PageCallback sees PSPCB_CREATE; lParam carries this
    // object to PageCallback and WM_INITDIALOG.
    page.dwFlags = m_flags | PSP_USECALLBACK;
    page.hInstance = ResourceModule();
    page.pszTemplate = MAKEINTRESOURCEW(m_template);
    page.pfnDlgProc = &PropertyPage::DialogProc;
    page.lParam = reinterpret_cast<LPARAM>(this);
    page.pfnCallback = &PropertyPage::PageCallback;
    if (m_flags & PSP_USETITLE)
        page.pszTitle = m_title.c_str();
    if (m_flags & PSP_USEHEADERTITLE)
        page.pszHeaderTitle = m_headerTitle.c_str();
    if (m_flags & PSP_USEHEADERSUBTITLE)
        page.pszHeaderSubTitle = m_headerSubtitle.c_str();
    return page;
}

UINT CALLBACK PropertyPage::PageCallback(HWND, UINT msg, PROPSHEETPAGEW* page) {
    // Returning nonzero lets the sheet create the page; the slot stays set until WM_INITDIALOG
    // clears it.
    if (msg == PSPCB_CREATE)
        t_creatingPage = reinterpret_cast<PropertyPage*>(page->lParam);
    return 1;
}

bool PropertyPage::UpdateData(bool save) {
    DataExchange dx{m_hWnd, save};
    DoDataExchange(dx);
    return true;
}

void PropertyPage::DoDataExchange(DataExchange&) {}

BOOL PropertyPage::OnInitDialog() {
    UpdateData(false);
    return TRUE;
}

BOOL PropertyPage::OnSetActive() {
    return TRUE;
}

BOOL PropertyPage::OnKillActive() {
    return UpdateData(true) ? TRUE : FALSE;
}

LRESULT PropertyPage::OnWizardNext() {
    return 0;
}

LRESULT PropertyPage::OnWizardBack() {
    return 0;
}

BOOL PropertyPage::OnWizardFinish() {
    return TRUE;
}

BOOL PropertyPage::OnQueryCancel() {
    return TRUE;
}

void PropertyPage::OnReset() {}

bool PropertyPage::OnCommand(WPARAM, LPARAM) {
    return false;
}

bool PropertyPage::OnNotify(NMHDR*, LRESULT&) {
    return false;
}

bool PropertyPage::OnMeasureItem(int, MEASUREITEMSTRUCT*) {
    return false;
}

bool PropertyPage::OnDrawItem(int, DRAWITEMSTRUCT*) {
    return false;
}

bool PropertyPage::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}

INT_PTR CALLBACK PropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // dynamic_cast leaves null when hwnd has no bound object or one that is no page.
    PropertyPage* self = dynamic_cast<PropertyPage*>(FromHandle(hwnd));
    if (msg == WM_INITDIALOG) {
        // WM_INITDIALOG's lParam is this page's PROPSHEETPAGEW, whose own lParam is the object
        // Describe stored; that object replaces any earlier binding.
        auto* named = reinterpret_cast<PropertyPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
        if (self != named) {
            if (self != nullptr)
                self->Detach();
            self = named;
            self->Attach(hwnd);
        }
        // Cleared so that a later page's early messages are not bound to this object.
        t_creatingPage = nullptr;
    } else if (self == nullptr && t_creatingPage != nullptr) {
        // A message before WM_INITDIALOG, such as WM_SETFONT, binds the page PageCallback
        // recorded.
        self = t_creatingPage;
        self->Attach(hwnd);
    }
    if (self == nullptr)
        return FALSE;
    return self->Dispatch(msg, wParam, lParam);
}

INT_PTR PropertyPage::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    switch (msg) {
    case WM_INITDIALOG:
        // The page's parent is the sheet window; the sheet binds it only if not yet bound.
        if (m_sheet != nullptr)
            m_sheet->AttachSheet(GetParent(m_hWnd));
        if (m_flags & PSP_USEHEADERTITLE)
            PublishText(m_hWnd, m_titleProperty, m_headerTitle);
        if (m_flags & PSP_USEHEADERSUBTITLE)
            PublishText(m_hWnd, m_subtitleProperty, m_headerSubtitle);
        return OnInitDialog();
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // Sheet notifications come first, then the sending control's own object, then OnNotify; if
        // none handles it, the dialog manager gets FALSE.
        if (!HandleSheetNotify(header, result) &&
            !ReflectToChild(header->hwndFrom, msg, wParam, lParam, result) && !OnNotify(header, result))
            return FALSE;
        // A dialog procedure returns a notification's result through DWLP_MSGRESULT, not its
        // return value.
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_COMMAND:
        return OnCommand(wParam, lParam) ? TRUE : FALSE;
    case WM_MEASUREITEM:
        return OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) ? TRUE
                                                                                                     : FALSE;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // An owner-drawn control with its own object draws itself first.
        if (ReflectToChild(item->hwndItem, msg, wParam, lParam, result))
            return TRUE;
        return OnDrawItem(static_cast<int>(wParam), item) ? TRUE : FALSE;
    }
    case WM_NCDESTROY:
        // The properties are removed while m_hWnd is still bound, so Detach comes last.
        WithdrawText(m_hWnd, m_titleProperty);
        WithdrawText(m_hWnd, m_subtitleProperty);
        Detach();
        return FALSE;
    default:
        break;
    }
    if (!OnMessage(msg, wParam, lParam, result))
        return FALSE;
    switch (msg) {
    // These messages return their result directly from a dialog procedure.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return static_cast<INT_PTR>(result);
    default:
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

bool PropertyPage::ReflectToChild(HWND child, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Only direct children of this page are offered the message.
    if (child == nullptr || GetParent(child) != m_hWnd)
        return false;
    Window* control = FromHandle(child);
    return control != nullptr && control->OnChildNotify(msg, wParam, lParam, result);
}

bool PropertyPage::HandleSheetNotify(NMHDR* header, LRESULT& result) {
    // Only notifications from the page's parent, the sheet, are handled here.
    if (header->hwndFrom != GetParent(m_hWnd))
        return false;
    switch (header->code) {
    case PSN_SETACTIVE:
        // Counted before OnSetActive, so a Next or Back handler that activates another page raises
        // the count ResolveWizardMove compares.
        if (m_sheet != nullptr)
            m_sheet->NoteActivation();
        // The sheet reads 0 as accept and -1 as refuse.
        result = OnSetActive() ? 0 : -1;
        return true;
    case PSN_KILLACTIVE:
        // Inverted for the sheet: TRUE keeps the page active.
        result = OnKillActive() ? FALSE : TRUE;
        return true;
    case PSN_WIZNEXT:
    case PSN_WIZBACK: {
        // Example: with 3 activations before, a handler calling SetActivePage raises the count to
        // 4, so the wizard stays on the page it chose.
        unsigned before = m_sheet != nullptr ? m_sheet->ActivationCount() : 0;
        LRESULT chosen = header->code == PSN_WIZNEXT ? OnWizardNext() : OnWizardBack();
        result = m_sheet != nullptr ? m_sheet->ResolveWizardMove(chosen, before) : chosen;
        return true;
    }
    case PSN_WIZFINISH:
        // As with PSN_KILLACTIVE, a TRUE result stops the wizard from finishing.
        result = OnWizardFinish() ? FALSE : TRUE;
        return true;
    case PSN_QUERYCANCEL:
        result = OnQueryCancel() ? FALSE : TRUE;
        return true;
    case PSN_RESET:
        OnReset();
        result = 0;
        return true;
    default:
        return false;
    }
}

} // namespace ui
