/*
 * Reads and drives a list-view table that lives in the wizard's process. Messages that carry
 * pointers go through RemoteBlock, memory allocated in the table's owning process. ItemText writes
 * an LVITEMW at offset 0 whose text pointer aims just past it, and CellRect puts two RECTs in one
 * block. Whether a cell is editable is the table's own answer to the registered kCellFlagsMessage.
 * Clicks are posted at cell centres built from the row's bounds and the column's header extent.
 * Combo editors are dropped with F4 only once they hold the focus, then read, selected and
 * confirmed with Enter.
 */
#include "tools/driver/table_driver.h"

#include "tools/driver/wizard_driver.h"

#include <commctrl.h>

namespace zdriver {

namespace {

// A block of memory in the process that owns a window, for messages that carry pointers (list
// view and header messages are not copied between processes by the system).
class RemoteBlock {
  public:
    // If OpenProcess or VirtualAllocEx fails, ok() is false; callers check it before any Read or
    // Write.
    RemoteBlock(HWND window, size_t size) : m_size(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process)
            m_address = VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBlock() {
        if (m_address)
            VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
        if (m_process)
            CloseHandle(m_process);
    }
    // Copies are deleted because two owners would free the same remote memory and close the same
    // handle twice.
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    bool ok() const { return m_address != nullptr; }
    char* address(size_t offset = 0) const { return static_cast<char*>(m_address) + offset; }
    // Accesses past the allocated size are refused before any cross-process copy.
    bool Write(size_t offset, const void* data, size_t size) const {
        return offset + size <= m_size && WriteProcessMemory(m_process, address(offset), data, size, nullptr);
    }
    bool Read(size_t offset, void* data, size_t size) const {
        return offset + size <= m_size && ReadProcessMemory(m_process, address(offset), data, size, nullptr);
    }

  private:
    HANDLE m_process = nullptr;
    void* m_address = nullptr;
    size_t m_size;
};

// Capacity, in UTF-16 units, of the text buffer that follows the LVITEMW in the block.
constexpr int kTextChars = 512;

bool ItemText(const RemoteBlock& block, HWND table, int row, int column, std::string* text) {
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kTextChars;
    // pszText points into the remote block right after the item, so the block must hold
    // sizeof(LVITEMW) plus kTextChars wide characters, as ReadTable allocates.
    item.pszText = reinterpret_cast<LPWSTR>(block.address(sizeof item));
    if (!block.Write(0, &item, sizeof item))
        return false;
    // The result is the number of characters copied, without the terminator; 0 gives an empty
    // string without reading the block.
    const LRESULT n = SendMessageW(table, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                   reinterpret_cast<LPARAM>(block.address()));
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0 && !block.Read(sizeof item, wide.data(), wide.size() * sizeof(wchar_t)))
        return false;
    *text = Utf8(wide);
    return true;
}

bool Editable(HWND table, int row, int column) {
    static const UINT message = RegisterWindowMessageW(kCellFlagsMessage);
    // lParam -1 asks for the row's own flags; a header row makes each of its cells uneditable.
    const LRESULT row_flags = SendMessageW(table, message, static_cast<WPARAM>(row), -1);
    const LRESULT flags = SendMessageW(table, message, static_cast<WPARAM>(row), column);
    // Either answer -1 counts as not editable.
    if (row_flags == -1 || flags == -1)
        return false;
    return !(row_flags & kCellHeader) && !(flags & (kCellDisabled | kCellReadOnly));
}

LPARAM Point(const RECT& rect) {
    return MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

} // namespace

HWND FindTable(HWND sheet, int id) {
    HWND page = CurrentPage(sheet);
    return page ? GetDlgItem(page, id) : nullptr;
}

bool ReadTable(HWND table, std::vector<TableRow>* rows) {
    rows->clear();
    // `rows` is cleared first, but rows read before a failing cell stay in it when false is
    // returned.
    if (!table)
        return false;
    RemoteBlock block(table, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
    if (!block.ok())
        return false;
    HWND header = reinterpret_cast<HWND>(SendMessageW(table, LVM_GETHEADER, 0, 0));
    // A table with no header is read as one column.
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    const int count = static_cast<int>(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        TableRow read;
        for (int column = 0; column < columns; ++column) {
            std::string text;
            if (!ItemText(block, table, row, column, &text))
                return false;
            read.cells.push_back(text);
            // Each cell costs two more sent messages, one for the row's flags and one for the
            // cell's.
            read.editable.push_back(Editable(table, row, column));
        }
        rows->push_back(read);
    }
    return true;
}

bool CellRect(HWND table, int row, int column, RECT* rect) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(table, LVM_GETHEADER, 0, 0));
    RemoteBlock block(table, 2 * sizeof(RECT));
    if (!header || !block.ok())
        return false;
    // LVM_GETITEMRECT takes the wanted part, LVIR_BOUNDS, in the rectangle's left field on input.
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    if (!block.Write(0, &bounds, sizeof bounds) ||
        !SendMessageW(table, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                      reinterpret_cast<LPARAM>(block.address())) ||
        !block.Read(0, &bounds, sizeof bounds))
        return false;
    RECT extent{};
    if (!SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                      reinterpret_cast<LPARAM>(block.address(sizeof(RECT)))) ||
        !block.Read(sizeof(RECT), &extent, sizeof extent))
        return false;
    *rect = RECT{extent.left + bounds.left, bounds.top, extent.right + bounds.left, bounds.bottom};
    return true;
}

bool ClickCell(HWND table, int row, int column) {
    RECT cell{};
    if (!CellRect(table, row, column, &cell))
        return false;
    const LPARAM at = Point(cell);
    // Both messages are posted, so the call returns before the table has handled the click.
    return PostMessageW(table, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostMessageW(table, WM_LBUTTONUP, 0, at);
}

bool DoubleClickCell(HWND table, int row, int column) {
    RECT cell{};
    if (!CellRect(table, row, column, &cell))
        return false;
    const LPARAM at = Point(cell);
    // The order follows what a real double-click delivers: down, up, double-click, up.
    return PostMessageW(table, WM_LBUTTONDOWN, MK_LBUTTON, at) && PostMessageW(table, WM_LBUTTONUP, 0, at) &&
           PostMessageW(table, WM_LBUTTONDBLCLK, MK_LBUTTON, at) && PostMessageW(table, WM_LBUTTONUP, 0, at);
}

HWND CellEditor(HWND table) {
    // The edit box is checked before the combo box; a hidden editor does not count as open.
    for (int id : {kCellEditBox, kCellComboBox}) {
        HWND editor = GetDlgItem(table, id);
        if (editor && IsWindowVisible(editor))
            return editor;
    }
    return nullptr;
}

HWND WaitCellEditor(HWND table, int timeout_ms) {
    HWND editor = nullptr;
    // Null when neither editor becomes visible within timeout_ms.
    WaitUntil([&] { return (editor = CellEditor(table)) != nullptr; }, timeout_ms);
    return editor;
}

bool TypeText(HWND window, const std::string& text) {
    for (wchar_t unit : Wide(text))
        if (!PostMessageW(window, WM_CHAR, unit, 1))
            return false;
    return true;
}

bool ComboList(HWND combo, std::vector<std::string>* items) {
    items->clear();
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    if (count == CB_ERR)
        return false;
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length == CB_ERR)
            return false;
        // Combo box text messages take a buffer in this process here, with no RemoteBlock; the
        // extra unit holds the terminator.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT n =
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        // A CB_ERR result gives an empty item rather than a failure.
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        items->push_back(Utf8(text));
    }
    return true;
}

int ComboSelection(HWND combo) {
    // CB_ERR, which is -1, when nothing is selected.
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

namespace {

// Drops a combo box's list with F4 once the box has the keyboard focus: an editor is seen as soon
// as its window exists, a moment before the table gives it the focus, and a key posted meanwhile
// would go to the table.
bool DropDown(HWND combo, int timeout_ms) {
    const DWORD thread = GetWindowThreadProcessId(combo, nullptr);
    WaitUntil(
        [&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            // Polls the combo's thread until its focus window is the combo; if the wait times out,
            // F4 is still sent.
            return GetGUIThreadInfo(thread, &info) && info.hwndFocus == combo;
        },
        timeout_ms);
    // Succeeds only once CB_GETDROPPEDSTATE reports the list open.
    return Key(combo, VK_F4) &&
           WaitUntil([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }, timeout_ms);
}

} // namespace

bool DroppedComboList(HWND combo, std::vector<std::string>* items, int timeout_ms) {
    if (!DropDown(combo, timeout_ms))
        return false;
    const bool read = ComboList(combo, items);
    // The list is closed again whether or not its items could be read.
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    return read;
}

bool PickComboItem(HWND combo, const std::string& item, int timeout_ms) {
    // The items are read once the list is open: a list may read its items again as it drops down
    // (the port list does).
    if (!DropDown(combo, timeout_ms))
        return false;
    std::vector<std::string> items;
    int index = -1;
    // The first item with exactly equal text wins, and an unreadable list counts as no match.
    if (ComboList(combo, &items))
        for (size_t i = 0; i < items.size() && index < 0; ++i)
            if (items[i] == item)
                index = static_cast<int>(i);
    if (index < 0) {
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        return false;
    }
    // The selection is set while the list is open, and Enter then confirms it the way a keyboard
    // pick would.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return Key(combo, VK_RETURN);
}

} // namespace zdriver
