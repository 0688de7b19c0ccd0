/*
 * Wraps the combo box messages. Each method widens any text with Widen, sends one message to the
 * bound control through Send (GetLBText sends two) and returns the control's result as an int.
 * Read text comes back through Narrow. The methods keep no state; the list lives in the control.
 */
#include "ui/combo_box.h"

#include "ui/text.h"

namespace ui {

int ComboBox::AddString(std::string_view text) const {
    std::wstring wide = Widen(text);
    return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

int ComboBox::GetCount() const {
    return static_cast<int>(Send(CB_GETCOUNT));
}

int ComboBox::GetCurSel() const {
    return static_cast<int>(Send(CB_GETCURSEL));
}

int ComboBox::SetCurSel(int index) const {
    return static_cast<int>(Send(CB_SETCURSEL, static_cast<WPARAM>(index)));
}

std::string ComboBox::GetLBText(int index) const {
    // The length leaves out the terminator and is CB_ERR (-1) for a bad index, so n <= 0 yields an
    // empty string.
    int n = static_cast<int>(Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    if (n <= 0)
        return {};
    // One element more for the terminator; for example, n = 5 gives 6, and the resize keeps the 5
    // characters copied.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = static_cast<int>(
        Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data())));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return Narrow(text);
}

int ComboBox::FindStringExact(std::string_view text, int after) const {
    std::wstring wide = Widen(text);
    return static_cast<int>(
        Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(wide.c_str())));
}

void ComboBox::ResetContent() const {
    Send(CB_RESETCONTENT);
}

void ComboBox::ShowDropDown(bool show) const {
    Send(CB_SHOWDROPDOWN, show ? TRUE : FALSE);
}

int ComboBox::SetItemHeight(int index, int height) const {
    return static_cast<int>(Send(CB_SETITEMHEIGHT, static_cast<WPARAM>(index), height));
}

} // namespace ui
