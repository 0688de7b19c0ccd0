#include "ui/dpi.h"

#include <algorithm>

namespace ui {

const DpiCalls& SystemDpiCalls() {
    static const DpiCalls calls = [] {
        DpiCalls found;
        found.for_window = reinterpret_cast<decltype(found.for_window)>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
        // shcore.dll is not imported: Windows 7 and 8 have no such library, and the program must
        // start there too. It stays loaded for the life of the process.
        if (HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            found.for_monitor = reinterpret_cast<decltype(found.for_monitor)>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        return found;
    }();
    return calls;
}

UINT WindowDpi(HWND hwnd) {
    return WindowDpi(hwnd, SystemDpiCalls());
}

UINT WindowDpi(HWND hwnd, const DpiCalls& calls) {
    if (calls.for_window != nullptr && hwnd != nullptr) {
        if (const UINT dpi = calls.for_window(hwnd); dpi != 0)
            return dpi;
    }
    // Windows 8.1 and the first Windows 10: each monitor has its scale, but a window cannot be
    // asked for it; the monitor it is on can (MDT_EFFECTIVE_DPI).
    constexpr int kEffectiveDpi = 0;
    if (calls.for_monitor != nullptr && hwnd != nullptr) {
        UINT x = 0;
        UINT y = 0;
        if (HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
            monitor != nullptr && SUCCEEDED(calls.for_monitor(monitor, kEffectiveDpi, &x, &y)) && y != 0)
            return y;
    }
    HDC dc = GetDC(hwnd);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc != nullptr)
        ReleaseDC(hwnd, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int ScaleForDpi(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

UINT PictureForDpi(const DpiPicture* pictures, int count, UINT dpi) {
    const DpiPicture* best = &pictures[0];
    for (int i = 1; i < count; ++i)
        if (pictures[i].dpi <= dpi && pictures[i].dpi > best->dpi)
            best = &pictures[i];
    return best->id;
}

RECT CentredOver(SIZE size, const RECT& over, const RECT& work) {
    LONG left = over.left + ((over.right - over.left) - size.cx) / 2;
    LONG top = over.top + ((over.bottom - over.top) - size.cy) / 2;
    left = std::max(work.left, std::min(left, work.right - size.cx));
    top = std::max(work.top, std::min(top, work.bottom - size.cy));
    return RECT{left, top, left + size.cx, top + size.cy};
}

} // namespace ui
