// The driver's desktops: a thread attached to a Wine desktop, a program started inside one, its
// top-level windows, waiting for a condition, and pictures of it.
//
// Under Wine a program runs inside Wine's own desktop (`wine explorer /desktop=NAME,1024x768
// program.exe`), and a window is found only from a thread attached to the same desktop. A test
// program started normally (so that Wine hands its exit code back) calls LaunchOnDesktop() to start
// the wizard inside a named desktop and AttachDesktop() to move its own thread there before it looks
// for any window; see tools/driver/README.md.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf16.h"

namespace zdriver {

// UTF-8 <-> UTF-16.
inline std::string Utf8(std::wstring_view text) {
    return text::Narrow(text);
}
inline std::wstring Wide(std::string_view text) {
    return text::Widen(text);
}

// Moves the calling thread to the named desktop, so that window searches see that desktop's
// windows. Must be called before the thread owns any window. False if the desktop does not exist.
bool AttachDesktop(const std::string& name);
// Starts `command_line` inside Wine's desktop `name` (created with the given size if new) and
// returns the process information of the desktop's explorer (its handles belong to the caller).
bool LaunchOnDesktop(const std::string& name, const std::wstring& command_line, PROCESS_INFORMATION* process,
                     int width = 1024, int height = 768);
// Waits until the named desktop exists (its explorer has created it); false after the time limit.
bool WaitDesktop(const std::string& name, int timeout_ms);

// Calls `probe` every 20 ms until it returns true or the time limit passes.
bool WaitUntil(const std::function<bool()>& probe, int timeout_ms);

// Top-level windows of the calling thread's desktop, in z-order.
std::vector<HWND> TopLevelWindows();

// Saves the calling thread's desktop as a 24-bit PNG file: the whole of it,
// or only `area` (screen coordinates, clipped to the desktop), e.g. a window's rectangle.
bool Screenshot(const std::wstring& path, const RECT* area = nullptr);

} // namespace zdriver
