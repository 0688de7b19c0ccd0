// A list view control. Bound to an existing control (or created by Create).
#pragma once

#include "ui/window.h"

#include <commctrl.h>

#include <string>
#include <string_view>

namespace ui {

class ListView : public Window {
  public:
    DWORD SetExtendedStyle(DWORD mask, DWORD style) const;
    int InsertColumn(int index, std::string_view heading, int format, int width) const;
    int InsertItem(int index, std::string_view text) const;
    bool SetItemText(int item, int subItem, std::string_view text) const;
    std::string GetItemText(int item, int subItem) const;
    int GetItemCount() const;
    bool DeleteAllItems() const;
    bool SetItemData(int item, LPARAM data) const;
    LPARAM GetItemData(int item) const;
    // Rectangle of a cell in client coordinates; subItem 0 is the whole first column.
    RECT GetSubItemRect(int item, int subItem, int area = LVIR_BOUNDS) const;
    int GetColumnWidth(int column) const;
    bool SetColumnWidth(int column, int width) const;
    HWND GetHeader() const;
    int GetSelectionMark() const;
    // Rectangle of a row (LVIR_BOUNDS, LVIR_LABEL, ...) in client coordinates.
    RECT GetItemRect(int item, int area = LVIR_BOUNDS) const;
    // Item and sub-item under info.pt; returns the item, -1 if none.
    int SubItemHitTest(LVHITTESTINFO& info) const;
    UINT GetItemState(int item, UINT mask) const;
    bool SetItemState(int item, UINT state, UINT mask) const;
    // The next item after start (-1: from the first) with the LVNI_* properties in flags.
    int GetNextItem(int start, UINT flags) const;
    bool DeleteItem(int item) const;
    // Redraws the rows first to last at the next paint.
    void RedrawItems(int first, int last) const;
};

} // namespace ui
