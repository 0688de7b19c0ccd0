// End-to-end driver, the display's scale: figures of the running wizard that depend on the DPI it
// is drawn at (its page and row sizes, where an editor and a picture sit), and the version of the
// common controls it reports. Everything is read through window handles from another process.
#pragma once

#include <windows.h>

namespace zdriver {

// The major version of the common controls the wizard got, as its sheet publishes it (window
// property ZORVANE_COMMON_CONTROLS_PROP); 0 if the sheet publishes none.
int CommonControlsVersion(HWND sheet);
// The size of a window (its outer rectangle).
SIZE WindowSize(HWND window);
// A window's rectangle in screen coordinates.
RECT ScreenRect(HWND window);
// A table cell's rectangle (the column's header extent across, the row's bounds down) in screen
// coordinates. False if the table cannot be read.
bool CellScreenRect(HWND table, int row, int column, RECT* rect);
// The system DPI of the calling process's desktop (the wizard on the same prefix has the same).
UINT DesktopDpi();

} // namespace zdriver
