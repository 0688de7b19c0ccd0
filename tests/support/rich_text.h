// An RTF document streamed into a rich edit control of the test's own, as a page's text control
// streams it.
#pragma once

#include <windows.h>
// Builds on <windows.h>.
#include <richedit.h>

#include <cstring>
#include <string_view>

namespace wine_test {

// Replaces the control's contents with the document; the stream's error code (0 when read whole).
inline DWORD StreamRtfInto(HWND control, std::string_view rtf) {
    struct State {
        const char* data;
        LONG left;
    } state{rtf.data(), static_cast<LONG>(rtf.size())};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&state), 0,
                      [](DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) -> DWORD {
                          auto* s = reinterpret_cast<State*>(cookie);
                          const LONG n = wanted < s->left ? wanted : s->left;
                          std::memcpy(buffer, s->data, static_cast<size_t>(n));
                          s->data += n;
                          s->left -= n;
                          *given = n;
                          return 0;
                      }};
    SendMessageW(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    return stream.dwError;
}

} // namespace wine_test
