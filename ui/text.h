// Text at the Win32 boundary: UTF-8 inside the program, UTF-16 at every W call, string-table and
// resource loading.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/utf16.h"

namespace ui {

using text::Narrow;
using text::Widen;

// The module whose resources the program reads: the executable itself.
HINSTANCE ResourceModule();

// A string-table entry; an entry that does not exist gives an empty text.
std::wstring LoadWideString(UINT id);
std::string LoadUtf8String(UINT id);

// The bytes of resource `id` of the named type in the program's module; none when it is missing or
// cannot be loaded or locked (an empty resource gives an empty span).
std::optional<std::span<const std::uint8_t>> ResourceBytes(const wchar_t* type, UINT id);

} // namespace ui
