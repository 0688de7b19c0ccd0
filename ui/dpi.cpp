#include "ui/dpi.h"

#include <algorithm>

namespace ui {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Windows 10 (1607) and later; null before.
GetDpiForWindowFn DpiForWindowCall() {
    static const auto call = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return call;
}

} // namespace

UINT WindowDpi(HWND hwnd) {
    if (GetDpiForWindowFn call = DpiForWindowCall(); call != nullptr && hwnd != nullptr) {
        if (const UINT dpi = call(hwnd); dpi != 0)
            return dpi;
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
