/*
 * Wraps an edit control's limit, selection and replace messages. ReplaceSel widens its text to a
 * null-terminated wide string that lives for the call.
 */
#include "ui/edit.h"

#include "ui/text.h"

namespace ui {

void Edit::SetLimitText(int limit) const {
    Send(EM_SETLIMITTEXT, static_cast<WPARAM>(limit));
}

void Edit::SetSel(int first, int last) const {
    Send(EM_SETSEL, static_cast<WPARAM>(first), last);
}

void Edit::ReplaceSel(std::string_view text, bool canUndo) const {
    std::wstring wide = Widen(text);
    Send(EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
}

} // namespace ui
