/*
 * Wraps the list view messages. Each method fills the LVITEMW, LVCOLUMNW or RECT a message
 * expects, widens text with Widen and sends it to the bound control through Send. Text read back
 * is grown in a loop until it fits, then narrowed. Per-item data travels in lParam through
 * SetItemData and GetItemData.
 */
#include "ui/list_view.h"

#include "ui/text.h"

#include <vector>

namespace ui {

DWORD ListView::SetExtendedStyle(DWORD mask, DWORD style) const {
    // Returns the previous extended style. Only the bits in mask change, and a mask of 0 lets
    // every bit change.
    return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, mask, style));
}

int ListView::InsertColumn(int index, std::string_view heading, int format, int width) const {
    std::wstring text = Widen(heading);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = text.data();
    // The column's sub-item number is made equal to its position at insertion.
    column.iSubItem = index;
    return static_cast<int>(
        Send(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
}

int ListView::InsertItem(int index, std::string_view text) const {
    std::wstring wide = Widen(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = wide.data();
    // Returns the new item's index, which a sorted list may place away from index, or -1 on
    // failure.
    return static_cast<int>(Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ListView::SetItemText(int item, int subItem, std::string_view text) const {
    std::wstring wide = Widen(text);
    LVITEMW lvi{};
    lvi.iSubItem = subItem;
    // LVM_SETITEMTEXTW reads only iSubItem and pszText, so no mask is set.
    lvi.pszText = wide.data();
    return Send(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi)) != 0;
}

std::string ListView::GetItemText(int item, int subItem) const {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        LVITEMW lvi{};
        lvi.iSubItem = subItem;
        lvi.pszText = buffer.data();
        lvi.cchTextMax = static_cast<int>(buffer.size());
        int n = static_cast<int>(
            Send(LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi)));
        // The result counts the characters copied without the terminator. A count reaching size -
        // 1 may mean the text was cut, so the buffer doubles and the read repeats. For example, a
        // 300-character text gives 255 from 256, then 300 from 512.
        if (n < static_cast<int>(buffer.size()) - 1)
            return Narrow(std::wstring_view(buffer.data(), static_cast<size_t>(n)));
        buffer.resize(buffer.size() * 2);
    }
}

int ListView::GetItemCount() const {
    return static_cast<int>(Send(LVM_GETITEMCOUNT));
}

bool ListView::DeleteAllItems() const {
    return Send(LVM_DELETEALLITEMS) != 0;
}

bool ListView::SetItemData(int item, LPARAM data) const {
    LVITEMW lvi{};
    // LVIF_PARAM limits the update to lParam, leaving the text and state untouched.
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    lvi.lParam = data;
    return Send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&lvi)) != 0;
}

LPARAM ListView::GetItemData(int item) const {
    LVITEMW lvi{};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lvi));
    // lvi starts zeroed; the result is whatever lParam the control leaves there.
    return lvi.lParam;
}

RECT ListView::GetSubItemRect(int item, int subItem, int area) const {
    RECT rect{};
    // LVM_GETSUBITEMRECT takes its inputs in the rectangle: the sub-item in top and the LVIR_*
    // area in left. It overwrites both with the result.
    rect.top = subItem;
    rect.left = area;
    Send(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rect));
    return rect;
}

int ListView::GetColumnWidth(int column) const {
    return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}

bool ListView::SetColumnWidth(int column, int width) const {
    return Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)) != 0;
}

HWND ListView::GetHeader() const {
    return reinterpret_cast<HWND>(Send(LVM_GETHEADER));
}

int ListView::GetSelectionMark() const {
    return static_cast<int>(Send(LVM_GETSELECTIONMARK));
}

RECT ListView::GetItemRect(int item, int area) const {
    RECT rect{};
    // The area code goes in left on input, as with GetSubItemRect.
    rect.left = area;
    Send(LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rect));
    return rect;
}

int ListView::SubItemHitTest(LVHITTESTINFO& info) const {
    return static_cast<int>(Send(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)));
}

UINT ListView::GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(Send(LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}

bool ListView::SetItemState(int item, UINT state, UINT mask) const {
    LVITEMW lvi{};
    // An item of -1 applies to every item. Only the bits in mask change; for example, state 0 with
    // mask LVIS_SELECTED clears the selection.
    lvi.state = state;
    lvi.stateMask = mask;
    return Send(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvi)) != 0;
}

int ListView::GetNextItem(int start, UINT flags) const {
    return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}

bool ListView::DeleteItem(int item) const {
    return Send(LVM_DELETEITEM, static_cast<WPARAM>(item)) != 0;
}

void ListView::RedrawItems(int first, int last) const {
    // Only marks the rows; they repaint at the next WM_PAINT.
    Send(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last);
}

} // namespace ui
