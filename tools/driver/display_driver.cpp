/*
 * Window measurements for the driver: the sheet's common-controls version read from a window
 * property, window rectangles in screen coordinates, a table cell's rectangle on screen, and the
 * desktop's vertical DPI.
 */
#include "tools/driver/display_driver.h"

#include "res/ids_wizard.h"
#include "tools/driver/table_driver.h"

namespace zdriver {

int CommonControlsVersion(HWND sheet) {
    return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(sheet, ZORVANE_COMMON_CONTROLS_PROP)));
}

SIZE WindowSize(HWND window) {
    const RECT rect = ScreenRect(window);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

RECT ScreenRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

bool CellScreenRect(HWND table, int row, int column, RECT* rect) {
    if (!CellRect(table, row, column, rect))
        return false;
    // Converts the rectangle's two corner points from the table window's coordinates to screen
    // coordinates.
    MapWindowPoints(table, nullptr, reinterpret_cast<POINT*>(rect), 2);
    return true;
}

UINT DesktopDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

} // namespace zdriver
