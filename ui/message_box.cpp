#include "ui/message_box.h"

#include "ui/text.h"

namespace ui {

int MessageBoxText(HWND owner, std::string_view text, UINT type) {
    std::wstring caption = LoadWideString(kAppTitleStringId);
    std::wstring body = Widen(text);
    return MessageBoxW(owner, body.c_str(), caption.c_str(), type);
}

int MessageBoxString(HWND owner, UINT textId, UINT type) {
    std::wstring caption = LoadWideString(kAppTitleStringId);
    std::wstring body = LoadWideString(textId);
    return MessageBoxW(owner, body.c_str(), caption.c_str(), type);
}

} // namespace ui
