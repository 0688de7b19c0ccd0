/*
 * Implements thin wrappers for rich edit, list view, edit, combo box, progress bar and tooltip
 * controls. Each method builds the structure its message expects and sends it to the bound window
 * through Send. Narrow text is widened with Widen and read back through Narrow; the rich edit
 * works in wide strings throughout. The tooltip methods share ToolInfo, so each of them names a
 * tool by the same window-and-id key. A tool must be added with AddTool before the other calls can
 * find it.
 */
#include "ui/controls.h"

#include "ui/text.h"

#include <vector>

namespace ui {

// Rich edit.

void RichEdit::SetBackgroundColor(bool useSystemColour, COLORREF colour) const {
    // A nonzero wParam makes the control use the system window colour and ignore colour.
    Send(EM_SETBKGNDCOLOR, useSystemColour ? 1 : 0, static_cast<LPARAM>(colour));
}

DWORD RichEdit::SetEventMask(DWORD mask) const {
    // Returns the previous mask. Notifications such as EN_LINK, raised once SetAutoUrlDetect is
    // on, reach the parent only for the events set here.
    return static_cast<DWORD>(Send(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask)));
}

void RichEdit::SetAutoUrlDetect(bool on) const {
    Send(EM_AUTOURLDETECT, on ? TRUE : FALSE, 0);
}

bool RichEdit::SetOleCallback(IRichEditOleCallback* callback) const {
    return Send(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback)) != 0;
}

IRichEditOle* RichEdit::GetRichEditOle() const {
    IRichEditOle* ole = nullptr;
    if (Send(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)) == 0)
        return nullptr;
    return ole;
}

long RichEdit::StreamIn(UINT format, EDITSTREAM& stream) const {
    return static_cast<long>(Send(EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream)));
}

void RichEdit::SetSel(long first, long last) const {
    // EM_EXSETSEL takes long positions in a CHARRANGE; 0 and -1 select all the text.
    CHARRANGE range{first, last};
    Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

CHARRANGE RichEdit::GetSel() const {
    CHARRANGE range{0, 0};
    Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

long RichEdit::Find(std::wstring_view text, DWORD flags, long from, long to, CHARRANGE& found) const {
    // The text is copied so that it ends in a null, which a string_view need not, and so that it
    // outlives the Send.
    std::wstring needle(text);
    FINDTEXTEXW find{};
    find.chrg.cpMin = from;
    // A `to` of -1 searches to the end of the text.
    find.chrg.cpMax = to;
    find.lpstrText = needle.c_str();
    long position = static_cast<long>(Send(EM_FINDTEXTEXW, flags, reinterpret_cast<LPARAM>(&find)));
    // chrgText holds the match's start and end, so a caller can select exactly what matched.
    found = find.chrgText;
    return position;
}

void RichEdit::ReplaceSel(std::wstring_view text, bool canUndo) const {
    // Copied for the terminating null, as in Find.
    std::wstring replacement(text);
    Send(EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(replacement.c_str()));
}

std::wstring RichEdit::GetTextRange(long first, long last) const {
    // A last below first, -1 included, yields an empty string rather than a negative buffer size.
    if (last < first)
        return {};
    // EM_GETTEXTRANGE writes last - first characters plus a terminator; for example, 10 to 14
    // needs 5 elements.
    std::vector<wchar_t> buffer(static_cast<size_t>(last - first) + 1, L'\0');
    TEXTRANGEW range{};
    range.chrg.cpMin = first;
    range.chrg.cpMax = last;
    range.lpstrText = buffer.data();
    long n = static_cast<long>(Send(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
    // n counts the characters copied without the terminator; a zero or negative result gives an
    // empty string.
    return std::wstring(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

long RichEdit::GetTextLength() const {
    // Code page 1200 is UTF-16, so the length counts wide characters rather than bytes.
    GETTEXTLENGTHEX how{GTL_DEFAULT, 1200};
    return static_cast<long>(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
}

CHARFORMAT2W RichEdit::GetSelectionCharFormat() const {
    CHARFORMAT2W format{};
    // cbSize tells the control which format structure it got, so the CHARFORMAT2 fields get filled
    // too.
    format.cbSize = sizeof(format);
    // Reports the selection's format; attributes that differ across the selection are left out of
    // dwMask.
    Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

void RichEdit::SetSelectionCharFormat(CHARFORMAT2W format) const {
    // Reset here, because a caller's copy may carry any size.
    format.cbSize = sizeof(format);
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

POINT RichEdit::PosFromChar(long position) const {
    POINTL point{0, 0};
    // For a rich edit, EM_POSFROMCHAR takes a POINTL pointer in wParam and the position in lParam,
    // and fills in client coordinates.
    Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), position);
    return POINT{point.x, point.y};
}

long RichEdit::LineFromChar(long position) const {
    return static_cast<long>(Send(EM_EXLINEFROMCHAR, 0, position));
}

long RichEdit::LineIndex(long line) const {
    // Gives the position of the line's first character. Line -1 means the line with the caret, and
    // a line past the end gives -1.
    return static_cast<long>(Send(EM_LINEINDEX, static_cast<WPARAM>(line), 0));
}

// List view.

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
    // LVM_SETITEMTEXTW reads only iSubItem and pszText, so no mask is set.
    lvi.iSubItem = subItem;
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
        // 300-character text first gives 255 from 256, then 300 from 512.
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
    // LVIF_PARAM limits the update to lParam, leaving the text and state as they are.
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    lvi.lParam = data;
    return Send(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&lvi)) != 0;
}

LPARAM ListView::GetItemData(int item) const {
    LVITEMW lvi{};
    lvi.mask = LVIF_PARAM;
    lvi.iItem = item;
    // lvi starts zeroed; the result is whatever lParam the control leaves there.
    Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lvi));
    return lvi.lParam;
}

RECT ListView::GetSubItemRect(int item, int subItem, int area) const {
    RECT rect{};
    // LVM_GETSUBITEMRECT reads its inputs from the rectangle itself: the sub-item from top and the
    // LVIR_* area from left. It then overwrites them with the result.
    rect.top = subItem;
    rect.left = area;
    Send(LVM_GETSUBITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rect));
    return rect;
}

int ListView::GetColumnWidth(int column) const {
    return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
}

bool ListView::SetColumnWidth(int column, int width) const {
    // The width travels in the low word of lParam.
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
    // Returns -1 when no item after start matches.
    return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}

bool ListView::DeleteItem(int item) const {
    return Send(LVM_DELETEITEM, static_cast<WPARAM>(item)) != 0;
}

void ListView::RedrawItems(int first, int last) const {
    // Only marks the rows; they repaint at the next WM_PAINT, which UpdateWindow forces at once.
    Send(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last);
}

// Edit.

void Edit::SetLimitText(int limit) const {
    // A limit of 0 sets the control's largest limit.
    Send(EM_SETLIMITTEXT, static_cast<WPARAM>(limit));
}

void Edit::SetSel(int first, int last) const {
    // first 0 with last -1 selects everything; first -1 removes the selection.
    Send(EM_SETSEL, static_cast<WPARAM>(first), last);
}

void Edit::ReplaceSel(std::string_view text, bool canUndo) const {
    std::wstring wide = Widen(text);
    // With no selection the text goes in at the caret; canUndo lets the change be undone.
    Send(EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
}

// Combo box.

int ComboBox::AddString(std::string_view text) const {
    std::wstring wide = Widen(text);
    // Returns the item's index, which in a sorted list follows the sort, or a negative CB_ERR or
    // CB_ERRSPACE.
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

// Progress bar.

void ProgressBar::SetRange32(int low, int high) const {
    // PBM_SETRANGE32 carries both ends as full ints rather than 16-bit words.
    Send(PBM_SETRANGE32, static_cast<WPARAM>(low), high);
}

int ProgressBar::SetStep(int step) const {
    // Returns the previous step, the amount each StepIt advances by.
    return static_cast<int>(Send(PBM_SETSTEP, static_cast<WPARAM>(step)));
}

int ProgressBar::SetPos(int pos) const {
    return static_cast<int>(Send(PBM_SETPOS, static_cast<WPARAM>(pos)));
}

int ProgressBar::StepIt() const {
    // Returns the previous position. Going past the top of the range starts the bar over from the
    // bottom.
    return static_cast<int>(Send(PBM_STEPIT));
}

int ProgressBar::GetPos() const {
    return static_cast<int>(Send(PBM_GETPOS));
}

// Tooltip.

bool ToolTip::Create(HWND owner, DWORD style) {
    // The owner goes in as the parent of the popup; WS_EX_TOPMOST keeps the tip above other
    // windows.
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, ResourceModule(),
                                nullptr);
    if (hwnd == nullptr)
        return false;
    // Binds the new window through SubclassWindow; when CreateWindowExW fails, nothing is bound.
    return SubclassWindow(hwnd);
}

namespace {
// Tool id 0 names the tool window itself (its parent owns the tool); any other id is an area of
// the tool window. The tooltip sees the mouse only through RelayEvent.
TTTOOLINFOW ToolInfo(HWND tool, UINT_PTR id) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    if (id == 0) {
        info.uFlags = TTF_IDISHWND;
        info.hwnd = GetParent(tool);
        info.uId = reinterpret_cast<UINT_PTR>(tool);
    } else {
        info.hwnd = tool;
        info.uId = id;
    }
    return info;
}
} // namespace

bool ToolTip::AddTool(HWND tool, std::string_view text, const RECT* rect, UINT_PTR id) const {
    std::wstring wide = Widen(text);
    TTTOOLINFOW info = ToolInfo(tool, id);
    // Without rect, the tool's rect stays zero, which suits id 0, where the whole window is the
    // tool.
    if (rect != nullptr)
        info.rect = *rect;
    info.hinst = ResourceModule();
    info.lpszText = wide.data();
    // Nonzero when the tooltip accepted the tool.
    return Send(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

void ToolTip::UpdateTipText(HWND tool, std::string_view text, UINT_PTR id) const {
    std::wstring wide = Widen(text);
    // The same window-and-id key that AddTool used finds the tool.
    TTTOOLINFOW info = ToolInfo(tool, id);
    info.hinst = ResourceModule();
    info.lpszText = wide.data();
    Send(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::Activate(bool active) const {
    Send(TTM_ACTIVATE, active ? TRUE : FALSE);
}

void ToolTip::RelayEvent(MSG* msg) const {
    Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

void ToolTip::SetToolRect(HWND tool, UINT_PTR id, const RECT& rect) const {
    TTTOOLINFOW info = ToolInfo(tool, id);
    info.rect = rect;
    // Needed when a tool area moves or resizes, since the tip tests the mouse against this
    // rectangle.
    Send(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::Pop() const {
    // Hides a shown tip at once.
    Send(TTM_POP);
}

void ToolTip::SetTrackingTool(HWND tool, std::string_view text, UINT_PTR id) const {
    std::wstring wide = Widen(text);
    TTTOOLINFOW info = ToolInfo(tool, id);
    // The |= keeps TTF_IDISHWND for id 0. TTF_TRACK shows the tip only through TrackActivate, and
    // TTF_ABSOLUTE puts it at the exact TrackPosition point.
    info.uFlags |= TTF_TRACK | TTF_ABSOLUTE;
    info.hinst = ResourceModule();
    info.lpszText = wide.data();
    // TTM_SETTOOLINFOW changes a tool already added under the same key, so AddTool must come
    // first.
    Send(TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::TrackPosition(POINT screen) const {
    // Each coordinate is packed into a 16-bit word of lParam.
    Send(TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y));
}

void ToolTip::TrackActivate(HWND tool, bool active, UINT_PTR id) const {
    TTTOOLINFOW info = ToolInfo(tool, id);
    // TRUE shows the tracking tip at the last TrackPosition point, and FALSE hides it.
    Send(TTM_TRACKACTIVATE, active ? TRUE : FALSE, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::SetTipTextColor(COLORREF colour) const {
    Send(TTM_SETTIPTEXTCOLOR, colour);
}

} // namespace ui
