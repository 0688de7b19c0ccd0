#include "settings/gui/cell_editors.h"

#include <string>

#include "settings/cell_values.h"
#include "ui/text.h"

namespace myClass {

bool CmyEdit::CreateEditor(DWORD style, const RECT& rect, HWND parent, int id, MyConverter* parameter) {
    HWND hwnd = CreateWindowExW(
        0, L"EDIT", L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ui::ResourceModule(), nullptr);
    if (hwnd == nullptr)
        return false;
    SubclassWindow(hwnd);
    m_parameter = parameter;
    m_commit = 1;
    return true;
}

bool CmyEdit::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        // The box closes by losing the focus to its owner, the table: with its text after Enter,
        // without it after Escape. The key goes no further (it would press a button of the wizard).
        if (msg->wParam == VK_ESCAPE)
            m_commit = 0;
        ::SetFocus(GetParentHwnd());
        return true;
    }
    return false;
}

bool CmyEdit::Accepts(wchar_t c) {
    if (m_parameter == nullptr)
        return true;
    if (m_parameter->type_code() != kTypeName)
        return CellCharAccepted(*m_parameter, static_cast<char16_t>(c));
    // A typed character replaces the selection, so the selection goes first, whether or not the
    // character is then taken. Backspace deletes the selection by itself and nothing more.
    if (c != kBackspace)
        ReplaceSel("", true);
    DWORD caret = 0;
    Send(EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    const std::wstring text = ui::Widen(GetText());
    const std::u16string units(text.begin(), text.end());
    return NameCharAccepted(units, caret, static_cast<char16_t>(c));
}

LRESULT CmyEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_CHAR && !Accepts(static_cast<wchar_t>(wParam))) {
        MessageBeep(0xFFFFFFFF);
        return 0;
    }
    return Default();
}

bool CmyComboBox::PreTranslateMessage(MSG* msg) {
    // Escape closes the list on its key-up; its key-down must not reach the wizard, where it would
    // ask whether to end the program. With the list dropped the combo box takes it itself.
    return msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && Send(CB_GETDROPPEDSTATE) == 0;
}

LRESULT CmyComboBox::WindowProc(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_KEYUP && wParam == VK_ESCAPE) {
        Send(WM_CLOSE);
        return 0;
    }
    if (msg == WM_KILLFOCUS) {
        LRESULT result = Default();
        Send(WM_CLOSE);
        return result;
    }
    return Default();
}

} // namespace myClass
