// The driver's desktops, their windows and their pictures.
#include "tools/driver/desktop.h"

#include "tools/driver/png_writer.h"

#include <cstdint>
#include <cstdio>

namespace zdriver {

using std::size_t;
using std::uint8_t;

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> list;
    // The vector's address travels through lparam to the callback, which returns TRUE so that
    // enumeration continues to the end.
    EnumWindows(
        [](HWND hwnd, LPARAM lparam) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&list));
    return list;
}

bool AttachDesktop(const std::string& name) {
    // The name arrives as UTF-8 and is widened for the wide-character call.
    HDESK desktop = OpenDesktopW(Wide(name).c_str(), 0, FALSE, GENERIC_ALL);
    if (!desktop)
        return false;
    // The handle stays open: the thread keeps using the desktop.
    return SetThreadDesktop(desktop) != FALSE;
}

bool LaunchOnDesktop(const std::string& name, const std::wstring& command_line, PROCESS_INFORMATION* process,
                     int width, int height) {
    // For example, the name "test" with the default size and "wizard.exe" gives "explorer.exe
    // /desktop=test,1024x768 wizard.exe".
    std::wstring command = L"explorer.exe /desktop=" + Wide(name) + L"," + std::to_wstring(width) + L"x" +
                           std::to_wstring(height) + L" " + command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command-line buffer, so it gets the string's writable data
    // rather than a constant.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    // With no `process` to receive them, both handles are closed here so they do not stay open.
    if (process)
        *process = info;
    else {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    return true;
}

bool WaitDesktop(const std::string& name, int timeout_ms) {
    const std::wstring wide = Wide(name);
    return WaitUntil(
        [&] {
            // Only the desktop's existence matters, so the handle is closed as soon as it opens.
            HDESK desktop = OpenDesktopW(wide.c_str(), 0, FALSE, GENERIC_READ);
            if (!desktop)
                return false;
            CloseDesktop(desktop);
            return true;
        },
        timeout_ms);
}

bool WaitUntil(const std::function<bool()>& probe, int timeout_ms) {
    // A negative limit counts as zero, so the probe still runs once.
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (probe())
            return true;
        // The probe runs before the deadline is checked, so it is always called at least once,
        // including after the last wait.
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
}

bool Screenshot(const std::wstring& path, const RECT* area) {
    // Windows paint when their thread has nothing else to do, which on a busy machine can be well
    // after a page has changed. Have every responsive window on the desktop paint what it still
    // owes (RDW_UPDATENOW sends WM_PAINT to other threads and waits), so the picture is current.
    for (HWND hwnd : TopLevelWindows()) {
        // WM_NULL with SMTO_ABORTIFHUNG tests whether the window answers within 5 seconds, so that
        // RedrawWindow never waits on a hung thread.
        if (IsWindowVisible(hwnd) &&
            SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    HWND desktop = GetDesktopWindow();
    RECT rect{};
    GetWindowRect(desktop, &rect);
    // IntersectRect stores the clipped area in `rect`; an area wholly off the desktop yields no
    // picture.
    if (area && !IntersectRect(&rect, &rect, area))
        return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;

    HDC screen = GetDC(desktop);
    if (!screen)
        return false;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // CAPTUREBLT also copies layered windows into the bitmap.
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT) != FALSE;
        SelectObject(memory, old);
    }
    std::vector<uint8_t> rows;
    if (ok) {
        // GdiFlush makes sure GDI has finished writing the section's bits before they are read
        // directly.
        GdiFlush();
        const auto* pixels = static_cast<const uint8_t*>(bits);
        rows.reserve(static_cast<size_t>(height) * 3 * static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            // At 32 bits a pixel, rows need no padding, so each row is exactly width * 4 bytes.
            const uint8_t* row = pixels + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                // The section holds blue, green, red and an unused byte; they are reordered to
                // red, green, blue, and the fourth byte is dropped.
                rows.push_back(row[4 * x + 2]);
                rows.push_back(row[4 * x + 1]);
                rows.push_back(row[4 * x + 0]);
            }
        }
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(desktop, screen);
    if (!ok)
        return false;

    const std::vector<uint8_t> png = EncodePng(width, height, rows);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose is checked as well, because buffered data can fail to reach the file only when it is
    // closed.
    return (fclose(file) == 0) && written;
}

} // namespace zdriver
