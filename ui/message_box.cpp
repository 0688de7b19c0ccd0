#include "ui/message_box.h"

#include "ui/dpi.h"
#include "ui/text.h"

namespace ui {

namespace {

// The owner over which the message box that this thread is opening is placed.
thread_local HWND t_boxOwner = nullptr;
thread_local HHOOK t_boxHook = nullptr;

// The box is activated once it is laid out and before it is first painted: it is moved then,
// centred over its owner and kept inside the owner's monitor.
LRESULT CALLBACK PlaceBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && t_boxOwner != nullptr) {
        auto box = reinterpret_cast<HWND>(wParam);
        RECT boxRect{};
        RECT ownerRect{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (box != t_boxOwner && GetWindowRect(box, &boxRect) && GetWindowRect(t_boxOwner, &ownerRect) &&
            GetMonitorInfoW(MonitorFromWindow(t_boxOwner, MONITOR_DEFAULTTONEAREST), &monitor)) {
            const RECT placed = CentredOver(SIZE{boxRect.right - boxRect.left, boxRect.bottom - boxRect.top},
                                            ownerRect, monitor.rcWork);
            SetWindowPos(box, nullptr, placed.left, placed.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        t_boxOwner = nullptr;
    }
    return CallNextHookEx(t_boxHook, code, wParam, lParam);
}

int Show(HWND owner, const std::wstring& body, UINT type) {
    const std::wstring caption = LoadWideString(kAppTitleStringId);
    // The system centres a message box on the monitor, not over its owner.
    const bool place = owner != nullptr && IsWindowVisible(owner) && t_boxHook == nullptr;
    if (place) {
        t_boxOwner = owner;
        t_boxHook = SetWindowsHookExW(WH_CBT, PlaceBox, nullptr, GetCurrentThreadId());
    }
    const int answer = MessageBoxW(owner, body.c_str(), caption.c_str(), type);
    if (place) {
        if (t_boxHook != nullptr)
            UnhookWindowsHookEx(t_boxHook);
        t_boxHook = nullptr;
        t_boxOwner = nullptr;
    }
    return answer;
}

} // namespace

int MessageBoxText(HWND owner, std::string_view text, UINT type) {
    return Show(owner, Widen(text), type);
}

int MessageBoxString(HWND owner, UINT textId, UINT type) {
    return Show(owner, LoadWideString(textId), type);
}

} // namespace ui
