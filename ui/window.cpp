/*
 * Binds C++ window objects to Win32 windows through a window property that holds the object
 * pointer, and routes the messages of subclassed windows to virtual handlers. SubclassWindow
 * stores the object, swaps in SubclassProc and keeps the old procedure. SubclassProc looks the
 * object up for each message, records the message so Default can forward it, and undoes the
 * binding at WM_NCDESTROY. PreTranslate walks from a message's window up through its parents,
 * offering the message to each bound object.
 */
#include "ui/window.h"

#include "ui/text.h"

namespace ui {

namespace {
// The property under which a bound window keeps its object pointer; FromHandle reads it back.
const wchar_t kObjectProperty[] = L"Zorvane.ui.Window";
}

Window::~Window() {
    // A subclassed object gives the window back its procedure; an object that was only attached
    // just drops its property.
    if (m_oldProc != nullptr)
        UnsubclassWindow();
    else if (m_hWnd != nullptr)
        Detach();
}

Window* Window::FromHandle(HWND hwnd) {
    if (hwnd == nullptr)
        return nullptr;
    return static_cast<Window*>(GetPropW(hwnd, kObjectProperty));
}

void Window::Attach(HWND hwnd) {
    m_hWnd = hwnd;
    SetPropW(hwnd, kObjectProperty, this);
}

void Window::Detach() {
    // The property is removed only while it still points at this object and the handle is live.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd) && GetPropW(m_hWnd, kObjectProperty) == this)
        RemovePropW(m_hWnd, kObjectProperty);
    m_hWnd = nullptr;
}

bool Window::SubclassWindow(HWND hwnd) {
    // An object binds to one window at a time.
    if (hwnd == nullptr || m_hWnd != nullptr)
        return false;
    m_hWnd = hwnd;
    // m_hWnd is already set, but the procedure is not yet swapped, so no message has reached
    // WindowProc.
    PreSubclassWindow();
    SetPropW(hwnd, kObjectProperty, this);
    // SetWindowLongPtrW returns the previous procedure, which Default and CallDefault forward to.
    m_oldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::SubclassProc)));
    return true;
}

bool Window::SubclassDlgItem(int id, HWND parent) {
    return SubclassWindow(GetDlgItem(parent, id));
}

HWND Window::UnsubclassWindow() {
    HWND hwnd = m_hWnd;
    if (hwnd != nullptr && m_oldProc != nullptr && ::IsWindow(hwnd))
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldProc));
    m_oldProc = nullptr;
    Detach();
    return hwnd;
}

LRESULT CALLBACK Window::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* self = FromHandle(hwnd);
    if (self == nullptr || self->m_oldProc == nullptr)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // The window goes away: give it back its own procedure and forget it.
        WNDPROC old = self->m_oldProc;
        // old is saved first because UnsubclassWindow clears m_oldProc.
        self->UnsubclassWindow();
        return CallWindowProcW(old, hwnd, msg, wParam, lParam);
    }
    // A handler that sends another message to its own window re-enters here; restoring saved keeps
    // the outer handler's Default forwarding the outer message.
    Message saved = self->m_current;
    self->m_current = {msg, wParam, lParam};
    LRESULT result = self->WindowProc(msg, wParam, lParam);
    self->m_current = saved;
    return result;
}

LRESULT Window::WindowProc(UINT, WPARAM, LPARAM) {
    return Default();
}

LRESULT Window::Default() {
    if (m_oldProc == nullptr)
        return DefWindowProcW(m_hWnd, m_current.msg, m_current.wParam, m_current.lParam);
    return CallWindowProcW(m_oldProc, m_hWnd, m_current.msg, m_current.wParam, m_current.lParam);
}

LRESULT Window::CallDefault(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_oldProc == nullptr)
        return DefWindowProcW(m_hWnd, msg, wParam, lParam);
    return CallWindowProcW(m_oldProc, m_hWnd, msg, wParam, lParam);
}

LRESULT Window::Send(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return SendMessageW(m_hWnd, msg, wParam, lParam);
}

bool Window::Post(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return PostMessageW(m_hWnd, msg, wParam, lParam) != FALSE;
}

void Window::Enable(bool enable) const {
    EnableWindow(m_hWnd, enable ? TRUE : FALSE);
}

bool Window::IsEnabled() const {
    return IsWindowEnabled(m_hWnd) != FALSE;
}

void Window::SetText(std::string_view utf8) const {
    SetWindowTextW(m_hWnd, Widen(utf8).c_str());
}

std::string Window::GetText() const {
    int n = GetWindowTextLengthW(m_hWnd);
    // One extra slot holds the terminator; the copied count, not the reported length, sets the
    // final size.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(m_hWnd, text.data(), n + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Narrow(text);
}

void Window::Focus() const {
    ::SetFocus(m_hWnd);
}

HWND Window::GetItem(int id) const {
    return GetDlgItem(m_hWnd, id);
}

HWND Window::GetParentHwnd() const {
    return GetParent(m_hWnd);
}

bool Window::PreTranslateMessage(MSG*) {
    return false;
}

bool Window::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}

bool PreTranslate(MSG* msg) {
    for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = GetParent(hwnd)) {
        if (Window* window = Window::FromHandle(hwnd); window != nullptr && window->PreTranslateMessage(msg))
            return true;
        // The walk stops at the first window that is not a child, so messages never climb past the
        // top-level window.
        if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0)
            break;
    }
    return false;
}

} // namespace ui
