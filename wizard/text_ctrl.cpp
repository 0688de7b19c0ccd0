#include "wizard/text_ctrl.h"

#include "ids_wizard.h"
#include "ui/text.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace Wizard {

namespace {

constexpr DWORD kStorageMode = STGM_TRANSACTED | STGM_READWRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE;

// A read-only stream over bytes the caller keeps alive.
struct MemoryStream {
    const BYTE* data;
    std::size_t size;
    std::size_t position;
};

DWORD CALLBACK ReadMemoryStream(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* handed) {
    auto* stream = reinterpret_cast<MemoryStream*>(cookie);
    std::size_t n =
        std::min(static_cast<std::size_t>(std::max<LONG>(wanted, 0)), stream->size - stream->position);
    if (n != 0)
        std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += n;
    *handed = static_cast<LONG>(n);
    return 0;
}

long StreamRtf(CTextCtrl& control, const void* data, std::size_t size, UINT format = SF_RTF) {
    MemoryStream stream{static_cast<const BYTE*>(data), size, 0};
    EDITSTREAM edit{};
    edit.dwCookie = reinterpret_cast<DWORD_PTR>(&stream);
    edit.pfnCallback = &ReadMemoryStream;
    if ((format & SFF_SELECTION) == 0)
        control.m_filled.clear(); // the whole text is new
    return control.StreamIn(format, edit);
}

// Streams RTF in at the end of the text and gives the start of what it added. The stream's first
// paragraph joins the text's last one, whose paragraph format the stream's own would replace: a
// closing bullet line would lose its hanging indent and its tab stop. That paragraph keeps the
// format it had.
long AppendRtf(CTextCtrl& control, const void* data, std::size_t size) {
    const long start = control.GetTextLength();
    control.SetSel(start, start);
    PARAFORMAT2 last{};
    last.cbSize = sizeof last;
    SendMessageW(control.GetSafeHwnd(), EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&last));
    StreamRtf(control, data, size, SF_RTF | SFF_SELECTION);
    control.SetSel(start, start);
    SendMessageW(control.GetSafeHwnd(), EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&last));
    return start;
}

} // namespace

// The callback.

COleRichEditCtrl::IExRichEditOleCallback::~IExRichEditOleCallback() {
    if (m_rootStorage != nullptr)
        m_rootStorage->Release();
}

bool COleRichEditCtrl::IExRichEditOleCallback::CreateRootStorage() {
    HRESULT hr = StgCreateDocfile(nullptr, kStorageMode, 0, &m_rootStorage);
    if (FAILED(hr) || m_rootStorage == nullptr) {
        m_rootStorage = nullptr;
        return false;
    }
    return true;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::QueryInterface(REFIID iid,
                                                                                   void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRichEditOleCallback)) {
        *object = this;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::AddRef() {
    return ++m_references;
}

ULONG STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::Release() {
    ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::GetNewStorage(LPSTORAGE* storage) {
    if (storage == nullptr)
        return E_POINTER;
    *storage = nullptr;
    if (m_rootStorage == nullptr)
        return E_UNEXPECTED;
    ++TextStorageCount;
    wchar_t name[50];
    std::swprintf(name, 50, L"REOLEStorage%d", TextStorageCount);
    // A storage that cannot be created is refused to the control, which then does not take the object.
    return m_rootStorage->CreateStorage(name, kStorageMode, 0, 0, storage);
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::GetInPlaceContext(LPOLEINPLACEFRAME*,
                                                                                      LPOLEINPLACEUIWINDOW*,
                                                                                      LPOLEINPLACEFRAMEINFO) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::ShowContainerUI(BOOL) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::QueryInsertObject(LPCLSID, LPSTORAGE,
                                                                                      LONG) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::DeleteObject(LPOLEOBJECT) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::QueryAcceptData(LPDATAOBJECT, CLIPFORMAT*,
                                                                                    DWORD, BOOL, HGLOBAL) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::ContextSensitiveHelp(BOOL) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::GetClipboardData(CHARRANGE*, DWORD,
                                                                                     LPDATAOBJECT* data) {
    // No data object of our own: the control builds its clipboard data itself.
    if (data != nullptr)
        *data = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::GetDragDropEffect(BOOL, DWORD, LPDWORD) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleRichEditCtrl::IExRichEditOleCallback::GetContextMenu(WORD, LPOLEOBJECT,
                                                                                   CHARRANGE*, HMENU*) {
    return S_OK;
}

// The control.

COleRichEditCtrl::~COleRichEditCtrl() {
    // The control holds its own reference while its window lives; this is ours.
    if (m_pIRichEditOleCallback != nullptr)
        m_pIRichEditOleCallback->Release();
}

void COleRichEditCtrl::PreSubclassWindow() {
    ui::RichEdit::PreSubclassWindow();
    if (m_pIRichEditOleCallback != nullptr)
        m_pIRichEditOleCallback->Release();
    m_pIRichEditOleCallback = nullptr;
    m_bCallbackSet = false;

    auto* callback = new (std::nothrow) IExRichEditOleCallback;
    if (callback == nullptr)
        return;
    callback->AddRef();
    // Without its compound file the callback could store no object: the control then works without
    // one, showing text and pictures all the same.
    if (!callback->CreateRootStorage()) {
        callback->Release();
        return;
    }
    m_pIRichEditOleCallback = callback;
    m_bCallbackSet = SetOleCallback(callback);
}

LRESULT COleRichEditCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        if (Default() == -1)
            return -1;
        if (!m_bCallbackSet && m_pIRichEditOleCallback != nullptr)
            m_bCallbackSet = SetOleCallback(m_pIRichEditOleCallback);
        return 0;
    case WM_LBUTTONDOWN:
        if (ClickHitsEmbeddedObject(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return 0;
        return Default();
    default:
        return ui::RichEdit::WindowProc(msg, wParam, lParam);
    }
}

bool COleRichEditCtrl::ClickHitsEmbeddedObject(POINT click) const {
    IRichEditOle* ole = GetRichEditOle();
    if (ole == nullptr)
        return false;
    REOBJECT object{};
    object.cbStruct = sizeof(object);
    bool found = ole->GetObjectCount() > 0 && SUCCEEDED(ole->GetObject(0, &object, REO_GETOBJ_NO_INTERFACES));
    ole->Release();
    if (!found)
        return false;

    POINT topLeft = PosFromChar(object.cp);
    POINT next = PosFromChar(object.cp + 1);
    long nextLine = LineIndex(LineFromChar(object.cp) + 1);
    LONG bottom;
    if (nextLine >= 0) {
        bottom = PosFromChar(nextLine).y;
    } else {
        // The object sits on the last line: that line reaches the bottom of the control.
        RECT client{};
        GetClientRect(m_hWnd, &client);
        bottom = client.bottom;
    }
    RECT area{topLeft.x, topLeft.y, next.x, bottom};
    return PtInRect(&area, click) != FALSE;
}

namespace {

// A read-only text shows no caret. The rich edit control makes one whenever it has the focus and
// an empty selection (again when the caret's line changes height), so it is taken away after every
// message that the focused control has handled.
void HideReadOnlyCaret(HWND text) {
    if (GetFocus() != text || (GetWindowLongW(text, GWL_STYLE) & ES_READONLY) == 0)
        return;
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (GetGUIThreadInfo(GetCurrentThreadId(), &thread) && thread.hwndCaret == text)
        DestroyCaret();
}

} // namespace

LRESULT CTextCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETDLGCODE) {
        // The page hands the focus on to this control when a text has been loaded; the dialog
        // manager would then select the whole text and scroll to its end. The caret stays where
        // the load put it, at the start.
        return COleRichEditCtrl::WindowProc(msg, wParam, lParam) & ~static_cast<LRESULT>(DLGC_HASSETSEL);
    }
    if (msg != UM_LOADTEXT) {
        const LRESULT result = COleRichEditCtrl::WindowProc(msg, wParam, lParam);
        HideReadOnlyCaret(m_hWnd);
        return result;
    }
    if (lParam != 0) {
        m_loadedId = wParam == static_cast<WPARAM>(-1) ? static_cast<WORD>(lParam) : 0;
        if (wParam == static_cast<WPARAM>(-1))
            LoadRtfResource(*this, static_cast<WORD>(lParam));
        else
            LoadRtfMemory(*this, reinterpret_cast<const void*>(lParam), static_cast<std::size_t>(wParam));
    }
    SetSel(0, 0);
    if (m_onTextLoaded)
        m_onTextLoaded();
    return Default();
}

long LoadRtfResource(CTextCtrl& control, UINT id) {
    const auto rtf = ui::ResourceBytes(L"RT_RTF", id);
    if (!rtf) {
        SetWindowTextW(control.GetSafeHwnd(), L"");
        return 0;
    }
    return StreamRtf(control, rtf->data(), rtf->size());
}

CHARRANGE AppendRtfLink(CTextCtrl& control, UINT id) {
    const auto rtf = ui::ResourceBytes(L"RT_RTF", id);
    if (!rtf || !control.IsWindow())
        return CHARRANGE{-1, -1};
    const long start = AppendRtf(control, rtf->data(), rtf->size());
    const long end = control.GetTextLength();
    // The link is what the text added, without the paragraph breaks before it.
    long first = start;
    const std::wstring added = control.GetTextRange(start, end);
    while (first < end && (added[static_cast<std::size_t>(first - start)] == L'\r' ||
                           added[static_cast<std::size_t>(first - start)] == L'\n'))
        ++first;
    control.SetSel(first, end);
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_LINK;
    format.dwEffects = CFE_LINK;
    control.SetSelectionCharFormat(format);
    control.SetSel(0, 0);
    return CHARRANGE{first, end};
}

void AppendTextParagraph(CTextCtrl& control, std::string_view text) {
    if (!control.IsWindow())
        return;
    // The texts' own font and colour; every character that is not plain ASCII as \uN with an
    // ASCII stand-in that no reader uses.
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fswiss\\fcharset204 MS "
                      "Reference Sans Serif;}}{\\colortbl ;\\red0\\green0\\blue0;}\\uc1\r\n"
                      "\\pard\\plain\\cf1\\f0\\fs16 \\par\\par\r\n\\pard\\plain\\cf1\\f0\\fs16 ";
    for (wchar_t c : ui::Widen(text)) {
        if (c == L'\\' || c == L'{' || c == L'}') {
            rtf += '\\';
            rtf += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x80) {
            rtf += static_cast<char>(c);
        } else if (c == L'\n') {
            rtf += "\\par ";
        } else if (c >= 0x80) {
            rtf += "\\u" + std::to_string(static_cast<short>(c)) + "?";
        }
    }
    rtf += "\r\n}";
    const long start = AppendRtf(control, rtf.data(), rtf.size());
    // Text put after a link would take the link's look (and its clicks): it is plain text.
    control.SetSel(start, control.GetTextLength());
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_LINK | CFM_UNDERLINE | CFM_COLOR;
    format.crTextColor = RGB(0, 0, 0);
    control.SetSelectionCharFormat(format);
    control.SetSel(0, 0);
}

long LoadRtfMemory(CTextCtrl& control, const void* data, std::size_t size) {
    return StreamRtf(control, data, size);
}

bool ReplaceToken(CTextCtrl& control, std::string_view token, std::string_view text) {
    std::wstring wideToken = ui::Widen(token);
    CHARRANGE found{};
    for (long from = 0;;) {
        if (control.Find(wideToken, FR_DOWN | FR_MATCHCASE, from, -1, found) < 0)
            return false;
        const auto value =
            std::find_if(control.m_filled.begin(), control.m_filled.end(),
                         [&](const CHARRANGE& r) { return found.cpMin < r.cpMax && found.cpMax > r.cpMin; });
        if (value == control.m_filled.end())
            break;
        from = value->cpMax;
    }
    control.SetSel(found.cpMin, found.cpMax);
    CHARFORMAT2W format = control.GetSelectionCharFormat();
    std::wstring replacement = ui::Widen(text);
    control.ReplaceSel(replacement, false);
    const long inserted_end = found.cpMin + static_cast<long>(replacement.size());
    for (CHARRANGE& r : control.m_filled)
        if (r.cpMin >= found.cpMax) {
            r.cpMin += inserted_end - found.cpMax;
            r.cpMax += inserted_end - found.cpMax;
        }
    control.m_filled.push_back(CHARRANGE{found.cpMin, inserted_end});
    // The inserted text keeps the token's look (the tokens are bold in the texts). A rich edit
    // control normally gives it the format of the replaced selection already; where it has not, the
    // format is put right.
    if (!replacement.empty()) {
        long end = found.cpMin + static_cast<long>(replacement.size());
        control.SetSel(found.cpMin, end);
        CHARFORMAT2W inserted = control.GetSelectionCharFormat();
        if (inserted.dwMask != format.dwMask || inserted.dwEffects != format.dwEffects ||
            inserted.yHeight != format.yHeight || inserted.crTextColor != format.crTextColor ||
            std::wcscmp(inserted.szFaceName, format.szFaceName) != 0)
            control.SetSelectionCharFormat(format);
        control.SetSel(end, end);
    }
    return true;
}

void PostTextResource(CTextCtrl& control, bool enable, UINT id) {
    if (!control.IsWindow())
        return;
    control.Enable(enable);
    control.Post(UM_LOADTEXT, static_cast<WPARAM>(-1), static_cast<LPARAM>(id));
}

} // namespace Wizard
