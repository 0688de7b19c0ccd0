// Text at the Win32 boundary: UTF-8 inside the program, UTF-16 at every W call, string-table loading.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ui {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The module whose resources the program reads: the executable itself.
HINSTANCE ResourceModule();

// A string-table entry; an entry that does not exist gives an empty text.
std::wstring LoadWideString(UINT id);
std::string LoadUtf8String(UINT id);

} // namespace ui
