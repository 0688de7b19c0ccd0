// The parameter table: an owner-drawn report list whose cells carry an object (a Parameter) and a
// flag word, drawn double-buffered with selection gradient, grid and error colouring, with a
// tooltip for truncated texts, focus that skips disabled rows, and in-place editors for its cells.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ids_wizard.h"
#include "protocol/parameter.h"
#include "settings/gui/cell_editors.h"
#include "ui/list_view.h"
#include "ui/tool_tip.h"

namespace myClass {

// Cell flags.
enum : WORD {
    TCF_DISABLED = 0x0001,    // grey, no selection gradient, not editable; the row never keeps the focus
    TCF_HEADER = 0x0002,      // the row is a group header
    TCF_READONLY = 0x0004,    // not editable
    TCF_OWNS_OBJECT = 0x0010, // DeleteRow deletes the cell's object
    TCF_CUSTOM = 0x0020,      // drawn by DrawCustomCell, clicks go to OnCustomCellClick
    TCF_BLACK_TEXT = 0x0040,  // never drawn in the error colour
};

// What a row carries, by column; stored as the row's item data.
struct RowData {
    std::vector<MyConverter*> objects;
    std::vector<WORD> flags;
};

// Control ids of the in-place editors.
constexpr int kEditBoxId = IDC_CELL_EDIT;
constexpr int kComboBoxId = IDC_CELL_COMBO;

// The table answers the registered window message kCellFlagsMessage (ids_wizard.h) with a cell's
// flag word.

// A font of the table as it is drawn at 96 DPI; the table makes it for the DPI of its window.
struct TableFont {
    const wchar_t* face;
    int height; // pixels at 96 DPI
    int weight;
};

// What the table is made with, before its window exists: the font of its cells and editors and the
// font of its group-header rows.
struct TableStyle {
    TableFont normal{L"MS Shell Dlg", 12, FW_NORMAL};
    TableFont bold{L"Verdana", 14, FW_BOLD};
};

class CTableCtrl : public ui::ListView {
  public:
    explicit CTableCtrl(const TableStyle& style = {});
    ~CTableCtrl() override;

    virtual void DrawItem(DRAWITEMSTRUCT* item);
    // The first row after `row` (-1: from row 0) whose column-0 object is `object`; -1 if none.
    virtual int FindRowByObject(const MyConverter* object, int row);
    // Stores object and flags in the cell, or in every column for column -1, creating the row's
    // data when it has none. The table owns the object only with TCF_OWNS_OBJECT.
    virtual bool SetCellObject(int row, int column, MyConverter* object, WORD flags);
    // Null for a column the row has no entry for (or a negative one).
    virtual MyConverter* GetCellObject(int row, int column);
    virtual void GetRowObjects(int row, std::vector<MyConverter*>& objects);
    // One cell's flags, or for column -1 the flags of every column ORed; 0 where there are none.
    virtual WORD GetCellFlags(int row, int column);
    virtual void DrawCustomCell(HDC dc, const RECT& cell, int row, int column);
    virtual void FillComboList(CmyComboBox& combo, const MyConverter& parameter);
    virtual bool DeleteRow(int row);
    virtual void BeginEdit(int row, int column);
    virtual void OnCustomCellClick(int row, int column);
    // flags = (flags & ~mask) | value in the cell (or every column for -1); redraws the row only
    // when a cell changed.
    virtual void SetCellFlags(int row, int column, WORD value, WORD mask);
    virtual int CommitEdit(const std::string& text);
    // Normalises the text by the cell object's type, stores it in the object and the cell.
    virtual int SetCellValue(int row, int column, const std::string& text);

    bool PreTranslateMessage(MSG* msg) override;
    bool OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // The tracking tooltip for truncated texts; the table registers itself as its tool when it
    // takes over its window.
    ui::ToolTip m_toolTip;

    // What a drop-down list shows for an item of its list parameter (unset: the item itself). The
    // cell stores the item chosen, never its label.
    std::function<std::string(const MyConverter& parameter, const std::string& item)> m_itemLabel;
    // Called as a cell's drop-down list opens, before it shows its items: the owner may change the
    // parameter's list first, and the list shows the items as they are then.
    std::function<void(int row, int column)> m_onListDropDown;
    // Called after an editor has stored a cell's value, so that the owner can check settings
    // that depend on each other.
    std::function<void(int row, int column)> m_onCellChanged;
    // The open drop-down list, if any, shows its parameter's items again (after they changed),
    // with the item selected that was selected before, or else the cell's value.
    void RefreshListEditor();

  protected:
    // The table's window exists: fonts for its DPI, and the table as the tooltip's tool.
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    RowData* Data(int row) const;
    int ColumnCount() const;
    // The first column of the row whose cell an editor opens on; -1 if none.
    int EditableColumn(int row);
    // The cell's extent: the column's header extent across, the row's bounds down.
    RECT CellRect(int row, int column) const;
    void Paint();
    void OnItemChanging(const NMLISTVIEW& change);
    void OnItemChanged(const NMLISTVIEW& change);
    void OnMouseMove(POINT point);
    void OnLeftButtonDown(POINT point);
    void OnClick();
    void CloseEditBox();
    void CloseEditors();
    // The item of the open drop-down list's selected line (its text if the line has no item).
    std::string ChosenListItem() const;
    // Makes the fonts for `dpi`.
    void MakeFonts(UINT dpi);
    // The window has moved to a monitor of another scale: fonts, column widths and row height follow.
    void OnDpiChanged();

    TableStyle m_style;
    UINT m_dpi;
    HFONT m_normalFont = nullptr;
    HFONT m_boldFont = nullptr;
    int m_editRow = -1;
    int m_editColumn = -1;
    int m_hotRow = -1;
    int m_hotColumn = -1;
    bool m_hotTruncated = false; // the hot cell's text does not fit: hovering shows the tooltip
    int m_pressedRow = -1;
    int m_pressedColumn = -1;
    int m_focusRow = -1;
    CmyEdit m_edit;
    CmyComboBox m_combo;
    // The items of the open drop-down list, in the order of its lines.
    std::vector<std::string> m_comboItems;
};

} // namespace myClass
