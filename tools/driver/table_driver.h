// End-to-end driver, the settings table: reads the rows of a page's table from another process and
// edits its cells the way a person would (double-click, type, Enter or Escape, pick from a list).
//
// A list view keeps its texts in its own process: the rows are read through a buffer that the
// driver allocates in the wizard's process. Which cells can be edited the table itself answers: it
// replies to the registered window message kCellFlagsMessage with a cell's flag word.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ids_wizard.h"

namespace zdriver {

// The table of the settings page.
inline constexpr int kSettingsTable = IDC_SETTINGS_TABLE;
// The table's in-place editors, children of the table: the edit box and the drop-down list.
inline constexpr int kCellEditBox = IDC_CELL_EDIT;
inline constexpr int kCellComboBox = IDC_CELL_COMBO;
// The flag bits of the word the table answers to kCellFlagsMessage that keep a cell from being
// edited.
inline constexpr unsigned kCellDisabled = 0x0001;
inline constexpr unsigned kCellHeader = 0x0002;
inline constexpr unsigned kCellReadOnly = 0x0004;

struct TableRow {
    std::vector<std::string> cells; // the text of every column
    std::vector<bool> editable;     // per column: whether a double-click opens an editor
};

// The active page's table control `id`, or null.
HWND FindTable(HWND sheet, int id = kSettingsTable);
// Every row of the table with the text of every column. False if the table cannot be read.
bool ReadTable(HWND table, std::vector<TableRow>* rows);
// A cell's rectangle in the table's client coordinates (the column's header extent across, the
// row's bounds down).
bool CellRect(HWND table, int row, int column, RECT* rect);

// Clicks a cell with the left button (posted: button down and up at the cell's centre).
bool ClickCell(HWND table, int row, int column);
// Double-clicks a cell: down, up, double-click, up.
bool DoubleClickCell(HWND table, int row, int column);
// The open editor of the table (edit box or drop-down list), or null.
HWND CellEditor(HWND table);
HWND WaitCellEditor(HWND table, int timeout_ms);

// Types text into a window as the keyboard does: one posted WM_CHAR per UTF-16 unit (backspace is
// "\b").
bool TypeText(HWND window, const std::string& text);

// The items of a combo box, in order, and the index of its selection (-1: none).
bool ComboList(HWND combo, std::vector<std::string>* items);
int ComboSelection(HWND combo);
// The items a drop-down list shows once it has dropped down (F4; closed again after).
bool DroppedComboList(HWND combo, std::vector<std::string>* items, int timeout_ms);
// Opens the drop-down list (F4), selects the item whose text equals `item` among the items it then
// shows and confirms it with Enter, as a person picks from the list. False if the list has no such
// item (the list is closed again).
bool PickComboItem(HWND combo, const std::string& item, int timeout_ms);

} // namespace zdriver
