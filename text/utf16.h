// UTF-8 and UTF-16: texts inside the programs are UTF-8; they become UTF-16 only at a Win32 call and
// come back from one as UTF-8. The one conversion of the window side, the Windows backends, the
// command-line tools and the end-to-end driver. Windows only (utf16_win32.cpp).
#pragma once

#include <string>
#include <string_view>

namespace text {

// Sequences that are not UTF-8 (or not UTF-16) become U+FFFD, as Windows converts them.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

} // namespace text
