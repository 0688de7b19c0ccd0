// The table control's in-place editing: the edit box or drop-down list over a cell, and the value
// it leaves behind.
#include "settings/gui/table_ctrl.h"

#include "settings/cell_values.h"
#include "settings/gui/table_detail.h"
#include "ui/dpi.h"
#include "ui/text.h"

namespace myClass {

using namespace table_detail;

namespace {

// The line of a drop-down list for a value: the item equal to it, else the first that begins with it.
int ListLineOf(const std::vector<std::string>& items, const std::string& value) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == value)
            return static_cast<int>(i);
    return FirstItemStartingWith(items, value);
}

} // namespace

void CTableCtrl::FillComboList(CmyComboBox& combo, const MyConverter& parameter) {
    m_comboItems = ComboItems(parameter);
    for (const std::string& item : m_comboItems)
        combo.AddString(m_itemLabel ? m_itemLabel(parameter, item) : item);
}

void CTableCtrl::RefreshListEditor() {
    if (!m_combo.IsWindow())
        return;
    const MyConverter* object = GetCellObject(m_editRow, m_editColumn);
    if (object == nullptr || !object->is_list())
        return;
    const int line = m_combo.GetCurSel();
    const std::string value = line >= 0 && line < static_cast<int>(m_comboItems.size())
                                  ? m_comboItems[static_cast<std::size_t>(line)]
                                  : GetItemText(m_editRow, m_editColumn);
    m_combo.ResetContent();
    FillComboList(m_combo, *object);
    m_combo.SetCurSel(ListLineOf(m_comboItems, value));
}

std::string CTableCtrl::ChosenListItem() const {
    const int line = m_combo.GetCurSel();
    if (line >= 0 && line < static_cast<int>(m_comboItems.size()))
        return m_comboItems[static_cast<std::size_t>(line)];
    return m_combo.GetText();
}

int CTableCtrl::CommitEdit(const std::string& text) {
    return SetCellValue(m_editRow, m_editColumn, text);
}

int CTableCtrl::SetCellValue(int row, int column, const std::string& text) {
    // Every editable cell carries its parameter; a cell without one keeps the text as it is.
    MyConverter* object = GetCellObject(row, column);
    const std::string stored = object != nullptr ? NormaliseCellValue(*object, text) : text;
    if (auto* parameter = dynamic_cast<Parameter*>(object))
        parameter->set_value_text(stored);
    else if (object != nullptr)
        object->value_text = stored;
    SetItemText(row, column, stored);
    RedrawItems(row, row);
    if (m_onCellChanged)
        m_onCellChanged(row, column);
    return 0;
}

void CTableCtrl::BeginEdit(int row, int column) {
    if (GetCellFlags(row, -1) & TCF_HEADER)
        return;
    // An edit box still open on another cell stores its text there first.
    CloseEditBox();
    m_editRow = row;
    m_editColumn = column;
    if (GetCellFlags(row, column) & (TCF_DISABLED | TCF_READONLY))
        return;

    RECT header{};
    Header_GetItemRect(GetHeader(), column, &header);
    const RECT bounds = GetItemRect(row, LVIR_BOUNDS);
    RECT rect{header.left + bounds.left, bounds.top, header.left + bounds.left + (header.right - header.left),
              bounds.bottom};
    MyConverter* object = GetCellObject(row, column);
    const std::string text = GetItemText(row, column);

    if (object == nullptr || !object->is_list()) {
        if (m_edit.IsWindow())
            DestroyWindow(m_edit.GetSafeHwnd());
        // Automatic horizontal scrolling, so that a text wider than the cell can still be typed.
        if (!m_edit.CreateEditor(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, rect, m_hWnd,
                                 kEditBoxId, object))
            return;
        m_edit.Send(WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont), TRUE);
        m_edit.SetText(text);
        m_edit.SetSel(0, -1);
        m_edit.Send(EM_SCROLLCARET);
        m_edit.Focus();
        return;
    }

    if (m_combo.IsWindow())
        DestroyWindow(m_combo.GetSafeHwnd());
    rect.bottom += ui::ScaleForDpi(50, m_dpi); // room for the list
    HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                 rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboBoxId)),
                                 ui::ResourceModule(), nullptr);
    if (combo == nullptr)
        return;
    m_combo.SubclassWindow(combo);
    m_combo.Send(WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont), TRUE);
    FillComboList(m_combo, *object);
    m_combo.SetCurSel(ListLineOf(m_comboItems, text));
    m_combo.Focus();
}

void CTableCtrl::CloseEditBox() {
    if (!m_edit.IsWindow())
        return;
    const std::string text = m_edit.GetText();
    m_edit.Post(WM_CLOSE);
    if (m_edit.m_commit == 1) {
        // The box gives its text once: the focus loss that follows Enter, or a box that closes
        // after another cell has become the edit cell, must not store it again.
        m_edit.m_commit = 0;
        CommitEdit(text);
    }
}

void CTableCtrl::CloseEditors() {
    CloseEditBox();
    if (m_combo.IsWindow())
        m_combo.Post(WM_CLOSE);
}

} // namespace myClass
