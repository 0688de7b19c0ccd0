// The table control: its cells and their flags, and the list view messages it answers.
#include "settings/gui/table_ctrl.h"

#include "settings/cell_values.h"
#include "settings/gui/table_detail.h"
#include "ui/dpi.h"
#include "ui/text.h"

namespace myClass {

using namespace table_detail;

// Fonts start at the design DPI and are made again in PreSubclassWindow when the window turns out
// to have another.
CTableCtrl::CTableCtrl(const TableStyle& style) : m_style(style), m_dpi(ui::kDesignDpi) {
    MakeFonts(m_dpi);
    // The tooltip exists with the control object; its tool, the table, is registered once the
    // table's window exists.
    m_toolTip.Create(nullptr, 0);
}

// The previous fonts are deleted first, so calling this again on a DPI change leaks none; both
// heights are scaled from the style's values.
void CTableCtrl::MakeFonts(UINT dpi) {
    if (m_normalFont != nullptr)
        DeleteObject(m_normalFont);
    if (m_boldFont != nullptr)
        DeleteObject(m_boldFont);
    m_dpi = dpi;
    m_normalFont =
        MakeFont(m_style.normal.face, ui::ScaleForDpi(m_style.normal.height, dpi), m_style.normal.weight);
    m_boldFont = MakeFont(m_style.bold.face, ui::ScaleForDpi(m_style.bold.height, dpi), m_style.bold.weight);
}

void CTableCtrl::PreSubclassWindow() {
    ui::ListView::PreSubclassWindow();
    if (const UINT dpi = ui::WindowDpi(m_hWnd); dpi != m_dpi)
        MakeFonts(dpi);
    // The tool is the table's whole window with empty text, registered here because the window did
    // not exist in the constructor.
    if (m_toolTip.IsWindow()) {
        m_toolTip.AddTool(m_hWnd, "");
        m_toolTip.Activate(true);
    }
}

void CTableCtrl::OnDpiChanged() {
    const UINT old = m_dpi;
    const UINT dpi = ui::WindowDpi(m_hWnd);
    if (dpi == old)
        return;
    // Editors are closed before the column widths change under them.
    CloseEditors();
    MakeFonts(dpi);
    // Each width is scaled by new over old DPI: 100 pixels going from 96 to 144 becomes
    // MulDiv(100, 144, 96) = 150.
    for (int column = 0; column < ColumnCount(); ++column)
        SetColumnWidth(column, MulDiv(GetColumnWidth(column), static_cast<int>(dpi), static_cast<int>(old)));
    // A list with fixed owner-drawn rows asks its owner for the row height again when its window
    // position changes.
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // No erase is asked for, as WM_ERASEBKGND does nothing in WindowProc.
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

CTableCtrl::~CTableCtrl() {
    if (m_toolTip.IsWindow()) {
        HWND tip = m_toolTip.GetSafeHwnd();
        m_toolTip.UnsubclassWindow();
        DestroyWindow(tip);
    }
    DeleteObject(m_normalFont);
    DeleteObject(m_boldFont);
}

// Null for a row outside the list and for a row whose item data DeleteRow has cleared.
RowData* CTableCtrl::Data(int row) const {
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<RowData*>(GetItemData(row));
}

int CTableCtrl::ColumnCount() const {
    return Header_GetItemCount(GetHeader());
}

// A column whose header spans 120 to 220, in a list scrolled 40 pixels so that bounds.left is -40,
// occupies 80 to 180.
RECT CTableCtrl::CellRect(int row, int column) const {
    RECT header{};
    Header_GetItemRect(GetHeader(), column, &header);
    const RECT bounds = GetItemRect(row, LVIR_BOUNDS);
    // The row's left bound moves with horizontal scrolling; the header's extent does not.
    return RECT{header.left + bounds.left, bounds.top, header.right + bounds.left, bounds.bottom};
}

// The search starts after `row`, so -1 searches from the top and a found row can be passed back to
// find the next; only column 0's object is compared.
int CTableCtrl::FindRowByObject(const MyConverter* object, int row) {
    for (int i = row + 1; i < GetItemCount(); ++i)
        if (GetCellObject(i, 0) == object)
            return i;
    return -1;
}

bool CTableCtrl::SetCellObject(int row, int column, MyConverter* object, WORD flags) {
    RowData* data = Data(row);
    const bool created = data == nullptr;
    if (created)
        data = new RowData;
    // A negative column sets every current column; for a new row and column 2, reach is 3 and
    // objects becomes {null, null, object}. The vectors grow but never shrink.
    const std::size_t reach = static_cast<std::size_t>(column < 0 ? ColumnCount() : column + 1);
    if (data->objects.size() < reach)
        data->objects.resize(reach, nullptr);
    if (data->flags.size() < reach)
        data->flags.resize(reach, 0);
    for (std::size_t i = column < 0 ? 0 : static_cast<std::size_t>(column); i < reach; ++i) {
        data->objects[i] = object;
        data->flags[i] = flags;
    }
    const bool stored = SetItemData(row, reinterpret_cast<LPARAM>(data));
    // Only a RowData made here is freed on failure; an existing one stays attached to the row.
    if (!stored && created)
        delete data;
    return stored;
}

MyConverter* CTableCtrl::GetCellObject(int row, int column) {
    // A negative column is no cell: it has no object.
    const RowData* data = Data(row);
    if (data == nullptr || column < 0 || static_cast<std::size_t>(column) >= data->objects.size())
        return nullptr;
    return data->objects[static_cast<std::size_t>(column)];
}

void CTableCtrl::GetRowObjects(int row, std::vector<MyConverter*>& objects) {
    const RowData* data = Data(row);
    objects = data != nullptr ? data->objects : std::vector<MyConverter*>();
}

WORD CTableCtrl::GetCellFlags(int row, int column) {
    // A cell beyond the row's flags (a column added after the row was filled) has none.
    const RowData* data = Data(row);
    if (data == nullptr)
        return 0;
    // Column -1 gives the OR of every cell's flags, which is how row-wide tests for TCF_DISABLED
    // and TCF_HEADER are made.
    if (column < 0) {
        WORD all = 0;
        for (WORD flags : data->flags)
            all |= flags;
        return all;
    }
    return static_cast<std::size_t>(column) < data->flags.size()
               ? data->flags[static_cast<std::size_t>(column)]
               : 0;
}

void CTableCtrl::DrawCustomCell(HDC, const RECT&, int, int) {}

// OnClick calls this for a pressed cell flagged TCF_CUSTOM; here it does nothing.
void CTableCtrl::OnCustomCellClick(int, int) {}

bool CTableCtrl::DeleteRow(int row) {
    if (RowData* data = Data(row)) {
        for (std::size_t i = 0; i < data->objects.size(); ++i) {
            // Only objects of cells flagged TCF_OWNS_OBJECT are deleted; the item data is zeroed
            // before DeleteItem so Data never hands back the freed RowData.
            if (i < data->flags.size() && (data->flags[i] & TCF_OWNS_OBJECT)) {
                delete data->objects[i];
                data->objects[i] = nullptr;
            }
        }
        delete data;
        SetItemData(row, 0);
    }
    return DeleteItem(row);
}

void CTableCtrl::SetCellFlags(int row, int column, WORD value, WORD mask) {
    RowData* data = Data(row);
    if (data == nullptr)
        return;
    const std::size_t columns = static_cast<std::size_t>(ColumnCount());
    // Flags grow to the current column count first, so a column added after the row was filled can
    // be flagged too.
    if (data->flags.size() < columns)
        data->flags.resize(columns, 0);
    bool changed = false;
    for (std::size_t i = 0; i < data->flags.size(); ++i) {
        if (column >= 0 && i != static_cast<std::size_t>(column))
            continue;
        WORD& flags = data->flags[i];
        // Only a cell whose masked bits differ is rewritten, and the row is redrawn only if one
        // was.
        if ((flags & mask) != (value & mask)) {
            flags = static_cast<WORD>((flags & ~mask) | value);
            changed = true;
        }
    }
    if (changed)
        RedrawItems(row, row);
}

void CTableCtrl::OnItemChanging(const NMLISTVIEW& change) {
    const bool takesFocus = (change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED);
    // m_focusRow records the last enabled row to take the focus; OnItemChanged treats it as where
    // the focus came from.
    if (change.iItem >= 0 && takesFocus && !(GetCellFlags(change.iItem, -1) & TCF_DISABLED))
        m_focusRow = change.iItem;
}

void CTableCtrl::OnItemChanged(const NMLISTVIEW& change) {
    const int row = change.iItem;
    const bool tookFocus = (change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED);
    if (row < 0 || !tookFocus || !(GetCellFlags(row, -1) & TCF_DISABLED))
        return;
    // The focus went to a disabled row: it moves on in the same direction to the nearest enabled
    // row, or goes back where it was.
    int found = -1;
    if (m_focusRow >= 0 && m_focusRow != row) {
        // Focus moving from row 3 to disabled row 5 scans 5, 6 and on downwards; with no enabled
        // row before the end, found stays -1 and the focus returns to row 3.
        const int step = m_focusRow < row ? 1 : -1;
        for (int i = row; i >= 0 && i < GetItemCount(); i += step) {
            if (!(GetCellFlags(i, -1) & TCF_DISABLED)) {
                found = i;
                break;
            }
        }
    }
    if (found >= 0)
        m_focusRow = found;
    const int focused = GetNextItem(-1, LVNI_FOCUSED);
    if (m_focusRow >= 0 && focused != m_focusRow) {
        if (focused >= 0)
            SetItemState(focused, 0, LVIS_FOCUSED);
        SetItemState(m_focusRow, LVIS_FOCUSED, LVIS_FOCUSED);
    }
    if (found < 0)
        ValidateRect(m_hWnd, nullptr);
}

void CTableCtrl::OnLeftButtonDown(POINT point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    SubItemHitTest(hit);
    if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEM)) {
        // The pressed cell is remembered for OnClick and its row redrawn.
        m_pressedRow = hit.iItem;
        m_pressedColumn = hit.iSubItem;
        RedrawItems(m_pressedRow, m_pressedRow);
    }
}

void CTableCtrl::OnClick() {
    if (m_pressedRow < 0)
        return;
    RedrawItems(m_pressedRow, m_pressedRow);
    // Only a cell flagged TCF_CUSTOM gets the click; the pressed cell is forgotten either way.
    if (GetCellFlags(m_pressedRow, m_pressedColumn) & TCF_CUSTOM)
        OnCustomCellClick(m_pressedRow, m_pressedColumn);
    m_pressedRow = m_pressedColumn = -1;
}

bool CTableCtrl::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
    if (msg == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        // Returning true means the notification was handled here, with `result` as its reply;
        // false means it was not.
        result = TRUE;
        return true;
    }
    if (msg != WM_NOTIFY)
        return false;
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    switch (header->code) {
    case LVN_ITEMACTIVATE: {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        BeginEdit(activate->iItem, activate->iSubItem);
        result = 0;
        return true;
    }
    case LVN_ITEMCHANGING:
        OnItemChanging(*reinterpret_cast<const NMLISTVIEW*>(lParam));
        result = FALSE; // the change goes ahead
        return true;
    case LVN_ITEMCHANGED:
        OnItemChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
        result = 0;
        return true;
    case NM_CLICK:
        OnClick();
        result = 0;
        return true;
    default:
        return false;
    }
}

bool CTableCtrl::PreTranslateMessage(MSG* msg) {
    if (m_toolTip.IsWindow())
        m_toolTip.RelayEvent(msg);
    if (msg->message != WM_KEYDOWN)
        return false;
    if (msg->wParam == VK_RETURN && m_edit.IsWindow()) {
        CloseEditBox();
        return true;
    }
    // Enter on the closed list stores the item chosen with the arrow keys, as a click on it would.
    if (msg->wParam == VK_RETURN && m_combo.IsWindow() && msg->hwnd == m_combo.GetSafeHwnd() &&
        m_combo.Send(CB_GETDROPPEDSTATE) == 0) {
        // The chosen item is read before the close is posted, and the focus returns to the table
        // before the value is stored.
        const std::string text = ChosenListItem();
        m_combo.Post(WM_CLOSE);
        ::SetFocus(m_hWnd);
        CommitEdit(text);
        return true;
    }
    // F2 or Enter on a row opens the editor of its value, as a list view edits its labels; a row
    // without an editable cell leaves Enter to the dialog.
    if ((msg->wParam == VK_F2 || msg->wParam == VK_RETURN) && msg->hwnd == m_hWnd) {
        const int row = GetNextItem(-1, LVNI_FOCUSED);
        const int column = row >= 0 ? EditableColumn(row) : -1;
        // F2 is consumed even where nothing can be edited, while Enter then goes on to the dialog.
        if (column < 0)
            return msg->wParam == VK_F2;
        Send(LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
        BeginEdit(row, column);
        return true;
    }
    return false;
}

int CTableCtrl::EditableColumn(int row) {
    // A header row has no editable cell and column 0 is never one: the first column from 1 that is
    // neither disabled, read-only nor custom is chosen.
    if (GetCellFlags(row, -1) & TCF_HEADER)
        return -1;
    for (int column = 1; column < ColumnCount(); ++column)
        if (Data(row) != nullptr && !(GetCellFlags(row, column) & (TCF_DISABLED | TCF_READONLY | TCF_CUSTOM)))
            return column;
    return -1;
}

LRESULT CTableCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Another window can ask for a cell's flags with this message, wParam being the row and lParam
    // the column or -1 for the whole row; -1 answers a row without data, a value no WORD of flags
    // can give.
    if (msg == CellFlagsMessage()) {
        if (Data(static_cast<int>(wParam)) == nullptr)
            return -1;
        return GetCellFlags(static_cast<int>(wParam), static_cast<int>(lParam));
    }
    switch (msg) {
    case WM_COMMAND:
        // The edit box losing its focus, as it does after Enter or Escape, closes it.
        if (LOWORD(wParam) == kEditBoxId && HIWORD(wParam) == EN_KILLFOCUS) {
            CloseEditBox();
            return 0;
        }
        if (LOWORD(wParam) == kComboBoxId && HIWORD(wParam) == CBN_SELENDOK && m_combo.IsWindow()) {
            // The combo box is in the middle of its own notification: it is closed by a posted
            // request rather than destroyed under its feet.
            const std::string text = ChosenListItem();
            m_combo.Post(WM_CLOSE);
            CommitEdit(text);
            return 0;
        }
        if (LOWORD(wParam) == kComboBoxId && HIWORD(wParam) == CBN_DROPDOWN && m_combo.IsWindow()) {
            // The callback may change the list's items before it drops, and the editor is then
            // refilled.
            if (m_onListDropDown) {
                m_onListDropDown(m_editRow, m_editColumn);
                RefreshListEditor();
            }
            return 0;
        }
        break;
    case WM_DESTROY:
        // Every row is deleted so its RowData and owned objects are freed; a failed delete stops
        // the loop instead of repeating on the same row.
        while (GetItemCount() > 0)
            if (!DeleteRow(0))
                break;
        break;
    case WM_MOUSEWHEEL:
        if (m_edit.IsWindow())
            return 0;
        break;
    case WM_VSCROLL:
        // Scrolling closes the editors so none is left over a cell that moved.
        CloseEditors();
        break;
    case WM_LBUTTONDOWN:
        OnLeftButtonDown(PointOf(lParam));
        break;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(PointOf(lParam));
        break;
    case WM_MOUSEHOVER:
        if (m_hotTruncated)
            m_toolTip.TrackActivate(m_hWnd, true);
        return 0;
    case WM_MOUSELEAVE:
        m_toolTip.TrackActivate(m_hWnd, false);
        m_toolTip.Activate(false);
        return 0;
    case WM_DPICHANGED_AFTERPARENT:
        OnDpiChanged();
        break;
    default:
        break;
    }
    return Default();
}

} // namespace myClass
