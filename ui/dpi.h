// The display scale of windows: the DPI a window is drawn at, and sizes designed for 96 DPI
// scaled to it. Works on every Windows the program supports (the per-monitor calls are looked up,
// not imported, so that Windows 7 and 8 start the program too).
#pragma once

#include <windows.h>

namespace ui {

// The scale every size of the program is designed at (100 %).
inline constexpr UINT kDesignDpi = 96;

// The DPI of the monitor the window is shown on (the system's on Windows before 8.1).
UINT WindowDpi(HWND hwnd);

// The calls that tell a window's DPI, where the system has them (null where it has not):
// GetDpiForWindow (user32, Windows 10 1607 on) and GetDpiForMonitor (shcore, Windows 8.1 on).
struct DpiCalls {
    UINT(WINAPI* for_window)(HWND) = nullptr;
    HRESULT(WINAPI* for_monitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
};
// The calls of this system, looked up once.
const DpiCalls& SystemDpiCalls();
// WindowDpi with the calls given: the window's own DPI; without that call the effective DPI of
// the monitor the window is on; without that either, the system's.
UINT WindowDpi(HWND hwnd, const DpiCalls& calls);
// A length in pixels at 96 DPI, at `dpi` (rounded to the nearest pixel).
int ScaleForDpi(int pixels, UINT dpi);

// A picture drawn for one scale: the resource id and the DPI it was drawn for.
struct DpiPicture {
    UINT id;
    UINT dpi;
};
// Of pictures drawn for several scales, the one for the largest scale not above `dpi` (the first,
// the 96-DPI one, when every other is larger); a picture is never stretched by the system.
UINT PictureForDpi(const DpiPicture* pictures, int count, UINT dpi);
template <int N> UINT PictureForDpi(const DpiPicture (&pictures)[N], UINT dpi) {
    return PictureForDpi(pictures, N, dpi);
}

// A rectangle of the size `size` centred over `over`, moved as little as needed to lie
// inside `work` (a monitor's work area).
RECT CentredOver(SIZE size, const RECT& over, const RECT& work);

} // namespace ui
