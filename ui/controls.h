// Thin wrappers of the common controls the pages use: rich edit, list view, edit, combo box,
// progress bar and tooltip. Each is a Window bound to an existing control (or created by Create).
#pragma once

#include "ui/window.h"

#include <commctrl.h>
#include <richedit.h>
#include <richole.h>

#include <string>
#include <string_view>

namespace ui {

class RichEdit : public Window {
  public:
    // Background colour: the system's window colour when useSystemColour, otherwise colour.
    void SetBackgroundColor(bool useSystemColour, COLORREF colour) const;
    DWORD SetEventMask(DWORD mask) const;
    void SetAutoUrlDetect(bool on) const;
    bool SetOleCallback(IRichEditOleCallback* callback) const;
    // The control's IRichEditOle with a reference the caller releases, or null.
    IRichEditOle* GetRichEditOle() const;
    // Replaces the contents from a stream; returns the number of characters read.
    long StreamIn(UINT format, EDITSTREAM& stream) const;
    void SetSel(long first, long last) const;
    CHARRANGE GetSel() const;
    // Searches for text; returns the position found, -1 if none, with the match in found.
    long Find(std::wstring_view text, DWORD flags, long from, long to, CHARRANGE& found) const;
    void ReplaceSel(std::wstring_view text, bool canUndo) const;
    std::wstring GetTextRange(long first, long last) const;
    long GetTextLength() const;
    CHARFORMAT2W GetSelectionCharFormat() const;
    void SetSelectionCharFormat(CHARFORMAT2W format) const;
    POINT PosFromChar(long position) const;
    long LineFromChar(long position) const;
    long LineIndex(long line) const;
};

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

class Edit : public Window {
  public:
    void SetLimitText(int limit) const;
    void SetSel(int first, int last) const;
    void ReplaceSel(std::string_view text, bool canUndo) const;
};

class ComboBox : public Window {
  public:
    int AddString(std::string_view text) const;
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index) const;
    std::string GetLBText(int index) const;
    int FindStringExact(std::string_view text, int after = -1) const;
    void ResetContent() const;
    void ShowDropDown(bool show) const;
    int SetItemHeight(int index, int height) const;
};

class ProgressBar : public Window {
  public:
    void SetRange32(int low, int high) const;
    int SetStep(int step) const;
    int SetPos(int pos) const;
    int StepIt() const;
    int GetPos() const;
};

class ToolTip : public Window {
  public:
    // Creates the tooltip window for owner.
    bool Create(HWND owner, DWORD style = TTS_ALWAYSTIP);
    // Id 0: the tool is the window itself; otherwise rect (client coordinates of tool) with that id.
    // Mouse messages reach the tooltip through RelayEvent (from PreTranslateMessage).
    bool AddTool(HWND tool, std::string_view text, const RECT* rect = nullptr, UINT_PTR id = 0) const;
    void UpdateTipText(HWND tool, std::string_view text, UINT_PTR id = 0) const;
    void Activate(bool active) const;
    void RelayEvent(MSG* msg) const;
    void SetToolRect(HWND tool, UINT_PTR id, const RECT& rect) const;
    void Pop() const;
    // Makes the tool a tracking tool at absolute positions, showing text.
    void SetTrackingTool(HWND tool, std::string_view text, UINT_PTR id = 0) const;
    // Where a tracking tool shows (screen coordinates), and whether it shows.
    void TrackPosition(POINT screen) const;
    void TrackActivate(HWND tool, bool active, UINT_PTR id = 0) const;
    void SetTipTextColor(COLORREF colour) const;
};

} // namespace ui
