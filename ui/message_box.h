// Message boxes that carry the application's title as their caption.
#pragma once

#include <windows.h>

#include <string_view>

namespace ui {

// The string-table entry that holds the application's title.
constexpr UINT kAppTitleStringId = 0xE000;

// Shows text (UTF-8) with the caption taken from the string table; returns the button pressed.
int MessageBoxText(HWND owner, std::string_view text, UINT type);
// The same with the text taken from the string table.
int MessageBoxString(HWND owner, UINT textId, UINT type);

} // namespace ui
