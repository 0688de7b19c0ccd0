// A window object bound to a Win32 window: message routing to virtual handlers, subclassing of
// existing windows, and the pre-translation chain of the program's message loop.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ui {

class Window {
  public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window();

    HWND GetSafeHwnd() const { return m_hWnd; }
    bool IsWindow() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd); }

    // The window object bound to hwnd, or null.
    static Window* FromHandle(HWND hwnd);

    // Routes the messages of an existing window through WindowProc from now on.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(int id, HWND parent);
    HWND UnsubclassWindow();

    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool Post(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;

    void Enable(bool enable) const;
    bool IsEnabled() const;
    void SetText(std::string_view utf8) const;
    std::string GetText() const;
    void Focus() const;
    HWND GetItem(int id) const;
    HWND GetParentHwnd() const;

    // Called by the message loop for every message meant for this window or one of its children,
    // innermost window first, before the message is dispatched. True consumes the message.
    virtual bool PreTranslateMessage(MSG* msg);

    // A message that the parent received from this control (WM_NOTIFY, WM_DRAWITEM), offered back
    // to the control first, for controls that draw or react by themselves. True when the control
    // has handled it, with its answer in result; otherwise the parent handles it as usual.
    virtual bool OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  protected:
    // Runs just before the window's messages start coming to WindowProc.
    virtual void PreSubclassWindow() {}
    // Every message of a subclassed window; the default hands it to the window's own procedure.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Hands the message being handled to the window's own procedure.
    LRESULT Default();
    // Hands a message of the caller's making to the window's own procedure.
    LRESULT CallDefault(UINT msg, WPARAM wParam, LPARAM lParam);

    // Binds the object to hwnd without taking over its procedure (dialogs route their messages
    // through their dialog procedure instead).
    void Attach(HWND hwnd);
    void Detach();

    HWND m_hWnd = nullptr;

  private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    struct Message {
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    WNDPROC m_oldProc = nullptr;
    Message m_current;
};

// Offers msg to PreTranslateMessage of its window and of every ancestor that has a window object.
bool PreTranslate(MSG* msg);

} // namespace ui
