// The parameter table in a window of the test's own: cell data and flags, value normalisation,
// focus skipping, the editors' closing rules, the tooltip, and the drawing of its rows (checked by
// pixel and saved as a picture in <build>/screenshots).
#include "settings/gui/table_ctrl.h"
#include "tests/support/screen_pixels.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace myClass;

// The window the table lives in: it hands the table's notifications and drawing back to it, and
// gives its rows the wizard's height.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The list is owner-drawn with fixed rows, so it asks its parent for the row height. The
    // height is set without checking CtlType, because the list is the host's only owner-drawn
    // child.
    if (msg == WM_MEASUREITEM) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = 21;
        return TRUE;
    }
    // Only WM_NOTIFY and WM_DRAWITEM name the control that sent them. For any other message child
    // stays null.
    HWND child = nullptr;
    if (msg == WM_NOTIFY)
        child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
    else if (msg == WM_DRAWITEM)
        child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
    LRESULT result = 0;
    // The table says whether it handled the message. If it did, the result it produced goes back
    // to the sender; if not, the message gets default processing.
    if (ui::Window* control = ui::Window::FromHandle(child);
        control != nullptr && control->OnChildNotify(msg, wParam, lParam, result))
        return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A converter that counts its own destruction.
struct Counted : MyConverter {
    // The counter belongs to the test, so it can still be read after the converter has been
    // deleted.
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

// Runs the window's messages for a while.
void Pump(int ms = 50) {
    // The do-while runs at least one pass even when ms is 0, so messages already queued are still
    // dispatched.
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Messages that ui::PreTranslate claims are not dispatched. Keys such as Enter in an
            // editor therefore take the same route they take in the program.
            if (ui::PreTranslate(&msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The 5 ms sleep lets time pass between passes, for messages that depend on time, without
        // busy-spinning.
        Sleep(5);
    } while (GetTickCount() < end);
}

// Each test gets a new host window, a new table subclassed onto a new list view, and its own
// parameters. SetUp builds them, and TearDown destroys the window.
class TableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The list-view and bar control classes must be registered before the list view is created
        // below.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSW host_class{};
        host_class.lpfnWndProc = HostProc;
        host_class.hInstance = GetModuleHandleW(nullptr);
        host_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        host_class.lpszClassName = L"ZorvaneTableHost";
        // Registration fails in every test after the first, because the class already exists. The
        // result is not checked, and CreateWindowExW uses the existing class.
        RegisterClassW(&host_class);
        host = CreateWindowExW(0, L"ZorvaneTableHost", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 40, 40, 420,
                               260, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // A fatal failure inside SetUp stops the test body from running.
        ASSERT_NE(host, nullptr);
        // With LVS_OWNERDRAWFIXED, every row is drawn through WM_DRAWITEM. The host forwards it to
        // the table, and so the table draws its rows itself.
        HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"",
                                    WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_OWNERDRAWFIXED |
                                        LVS_NOSORTHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                    10, 10, 400, 240, host, reinterpret_cast<HMENU>(1000), nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        // The calls after this one go through table, so the list window must be attached first.
        table.SubclassWindow(list);
        // The tool starts with empty text. The tooltip test expects a tip only when a cell's text
        // is cut off.
        table.m_toolTip.AddTool(list, "");
        table.m_toolTip.Activate(true);
        table.SetExtendedStyle(0, LVS_EX_FULLROWSELECT);
        // Column 1 holds the value that the editors change. Column 2 holds status text, such as
        // the reading placeholder in the drawing test.
        table.InsertColumn(0, "Параметр", LVCFMT_CENTER, 150);
        table.InsertColumn(1, "Значение", LVCFMT_CENTER, 150);
        table.InsertColumn(2, "", LVCFMT_CENTER, 90);
    }

    // Destroying the host also destroys the list, which is its child. The short pump then
    // dispatches the messages that destruction queued, before the next test creates its window.
    void TearDown() override {
        if (host)
            DestroyWindow(host);
        Pump(10);
    }

    // A row showing a parameter of this type and value.
    Parameter& AddRow(const char* caption, const char* type, const char* value, WORD flags = 0) {
        // The fixture's vector owns each Parameter, and the unique_ptr keeps its address fixed as
        // the vector grows. The table is given only a raw pointer, without TCF_OWNS_OBJECT, so
        // deleting a row does not free it.
        auto& parameter = parameters.emplace_back(std::make_unique<Parameter>("x", 0));
        parameter->set_type_name(type);
        parameter->value_text = value;
        parameter->description = caption;
        // Rows are appended, so row numbers follow the order of the AddRow calls. Tests index
        // parameters[] with the same numbers.
        const int row = table.GetItemCount();
        table.InsertItem(row, caption);
        // Column -1 gives the object and flags to every cell of the row.
        EXPECT_TRUE(table.SetCellObject(row, -1, parameter.get(), flags));
        table.SetItemText(row, 1, value);
        return *parameter;
    }

    // The editors are children of the list, found by id. The handle is null while no editor is
    // open.
    HWND Editor(int id) const { return GetDlgItem(table.GetSafeHwnd(), id); }

    // Passing a null rectangle and FALSE only reports whether any part of the window is invalid,
    // without erasing it. This shows whether a call asked for a redraw.
    bool HasUpdate() const { return GetUpdateRect(table.GetSafeHwnd(), nullptr, FALSE) != FALSE; }

    HWND host = nullptr;
    CTableCtrl table;
    std::vector<std::unique_ptr<Parameter>> parameters;
};

TEST_F(TableTest, MinutesAndSecondsCellToggles) {
    Parameter& time = AddRow("Время", "CLKSSB", "0");
    const struct {
        const char* typed;
        const char* shown;
    } steps[] = {{"90", "01:30"}, {"01:30", "90"}, {"1000", "16:40"}, {"Нет данных", "Нет данных"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        // Worked cases: 90 s shows as 01:30, and 01:30 converts back to 90. 1000 s is 16 min 40 s,
        // so it shows as 16:40. Text that is not a number is kept as typed. The cell and
        // value_text must agree after each step.
        EXPECT_EQ(table.SetCellValue(0, 1, step.typed), 0);
        EXPECT_EQ(table.GetItemText(0, 1), step.shown);
        EXPECT_EQ(time.value_text, step.shown);
    }
}

TEST_F(TableTest, CellDataFlagsAndOwnership) {
    int deaths = 0;
    // The table takes owned with TCF_OWNS_OBJECT. kept lives on the stack, and its destructor runs
    // only after the final check, so it does not change the count that is checked.
    auto* owned = new Counted(&deaths);
    Counted kept(&deaths);
    table.InsertItem(0, "a");
    ASSERT_TRUE(table.SetCellObject(0, -1, &kept, TCF_READONLY));
    ASSERT_TRUE(table.SetCellObject(0, 2, owned, TCF_OWNS_OBJECT | TCF_BLACK_TEXT));
    // Column 0 still holds kept from the row-wide call, while column 2 was overwritten with owned.
    // Column 5 does not exist, and -1 names no single cell, so both return null.
    EXPECT_EQ(table.GetCellObject(0, 0), &kept);
    EXPECT_EQ(table.GetCellObject(0, 2), owned);
    EXPECT_EQ(table.GetCellObject(0, 5), nullptr);
    EXPECT_EQ(table.GetCellObject(0, -1), nullptr);
    EXPECT_EQ(table.GetCellFlags(0, 1), TCF_READONLY);
    // For column -1 the flags of all cells are combined: READONLY from the row-wide call, plus the
    // two flags set on column 2. Column 9 does not exist and gives 0.
    EXPECT_EQ(table.GetCellFlags(0, -1), TCF_READONLY | TCF_OWNS_OBJECT | TCF_BLACK_TEXT);
    EXPECT_EQ(table.GetCellFlags(0, 9), 0);
    std::vector<MyConverter*> objects;
    table.GetRowObjects(0, objects);
    EXPECT_EQ(objects, (std::vector<MyConverter*>{&kept, &kept, owned}));
    // A start of -1 finds the single row, and a start of 0 finds none.
    EXPECT_EQ(table.FindRowByObject(&kept, -1), 0);
    EXPECT_EQ(table.FindRowByObject(&kept, 0), -1);

    // Flags that are already so redraw nothing; a change redraws the row.
    Pump();
    // Pending paint is cleared after the pump, so that HasUpdate sees only what SetCellFlags
    // invalidates.
    ValidateRect(table.GetSafeHwnd(), nullptr);
    // The third argument gives the new bits and the fourth the mask. Setting READONLY where it is
    // already set leaves nothing to redraw.
    table.SetCellFlags(0, 1, TCF_READONLY, TCF_READONLY);
    EXPECT_FALSE(HasUpdate());
    table.SetCellFlags(0, -1, 0, TCF_READONLY);
    EXPECT_TRUE(HasUpdate());
    EXPECT_EQ(table.GetCellFlags(0, -1), TCF_OWNS_OBJECT | TCF_BLACK_TEXT);

    // Only the cell that owns its object deletes it.
    EXPECT_TRUE(table.DeleteRow(0));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.GetItemCount(), 0);
}

TEST_F(TableTest, FocusSkipsDisabledRows) {
    AddRow("0", "uint", "0");
    AddRow("1", "uint", "1", TCF_DISABLED);
    AddRow("2", "uint", "2");
    table.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
    // Focus moved onto the disabled row 1 lands on the next enabled row, in the direction of
    // travel: 2 when coming from 0, and 0 when coming from 2.
    table.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED); // down from row 0
    EXPECT_EQ(table.GetNextItem(-1, LVNI_FOCUSED), 2);
    table.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED); // up from row 2
    EXPECT_EQ(table.GetNextItem(-1, LVNI_FOCUSED), 0);
    // No enabled row below: the focus goes back.
    table.SetCellFlags(2, -1, TCF_DISABLED, TCF_DISABLED);
    table.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
    EXPECT_EQ(table.GetNextItem(-1, LVNI_FOCUSED), 0);
}

TEST_F(TableTest, EditorsOpenOnlyOnEditableCells) {
    AddRow("Группа", "uint", "", TCF_HEADER);
    AddRow("Только чтение", "uint", "1", TCF_READONLY);
    AddRow("Выключено", "uint", "2", TCF_DISABLED);
    AddRow("Адрес", "uint", "16");
    AddRow("Четность", "Отсутствует:Чет:Нечет", "Чет");
    // Header, read-only and disabled rows must open neither editor.
    for (int row : {0, 1, 2}) {
        table.BeginEdit(row, 1);
        EXPECT_EQ(Editor(kEditBoxId), nullptr) << row;
        EXPECT_EQ(Editor(kComboBoxId), nullptr) << row;
    }
    table.BeginEdit(3, 1);
    HWND edit = Editor(kEditBoxId);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_RIGHT);
    // A letter is refused, digits go in.
    SendMessageW(edit, WM_CHAR, L'a', 1);
    SendMessageW(edit, WM_CHAR, L'0', 1);
    SendMessageW(edit, WM_CHAR, L'7', 1);
    std::string typed;
    ASSERT_TRUE(zdriver::ControlText(edit, &typed));
    EXPECT_EQ(typed, "07");

    // The choices come from the colon-separated type name, three of them. The current value "Чет"
    // is the second, so the selection is index 1.
    table.BeginEdit(4, 1);
    HWND combo = Editor(kComboBoxId);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    // Taking the focus from the edit box stored its text, normalised.
    Pump();
    // The stored value is normalised: "07" becomes "7".
    EXPECT_EQ(table.GetItemText(3, 1), "7");
    EXPECT_EQ(parameters[3]->value_text, "7");
    EXPECT_EQ(Editor(kEditBoxId), nullptr);
}

TEST_F(TableTest, NameEditBoxTakesFourPlacesAndSinglePoints) {
    Parameter& name = AddRow("Имя", "name", "AB");
    table.BeginEdit(0, 1);
    HWND edit = Editor(kEditBoxId);
    ASSERT_NE(edit, nullptr);
    // The whole text is selected: a refused character still takes the selection away.
    SendMessageW(edit, WM_CHAR, L'Ж', 1);
    std::string typed;
    ASSERT_TRUE(zdriver::ControlText(edit, &typed));
    EXPECT_EQ(typed, "");
    // Trace: 'D' goes in; the second '.' of the pair is refused; 'E', 'V', 'X' and '.' go in. '1'
    // would be a fifth letter or digit, so it is refused, which gives "D.EVX.".
    for (wchar_t c : std::wstring(L"D..EVX.1"))
        SendMessageW(edit, WM_CHAR, c, 1);
    ASSERT_TRUE(zdriver::ControlText(edit, &typed));
    EXPECT_EQ(typed, "D.EVX.");
    // Enter stores the name as typed (names are not normalised).
    MSG enter{edit, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    EXPECT_TRUE(ui::PreTranslate(&enter));
    Pump();
    EXPECT_EQ(name.value_text, "D.EVX.");
    EXPECT_EQ(Editor(kEditBoxId), nullptr);
}

TEST_F(TableTest, WheelIsSwallowedWhileTheEditBoxIsOpenAndScrollingCommits) {
    // Forty rows are enough to make the list scrollable.
    for (int i = 0; i < 40; ++i)
        AddRow("Адрес", "uint", "16");
    table.BeginEdit(0, 1);
    HWND edit = Editor(kEditBoxId);
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit, L"42");
    // The high word carries -360, three notches downward. With the editor open, the list must
    // neither scroll nor store the value.
    SendMessageW(table.GetSafeHwnd(), WM_MOUSEWHEEL,
                 static_cast<WPARAM>(static_cast<WORD>(-WHEEL_DELTA * 3)) << 16, MAKELPARAM(100, 100));
    EXPECT_EQ(SendMessageW(table.GetSafeHwnd(), LVM_GETTOPINDEX, 0, 0), 0);
    EXPECT_EQ(table.GetItemText(0, 1), "16");
    // Scrolling by a line first stores "42", and only then moves the list down.
    SendMessageW(table.GetSafeHwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(table.GetItemText(0, 1), "42");
    EXPECT_GT(SendMessageW(table.GetSafeHwnd(), LVM_GETTOPINDEX, 0, 0), 0);
    Pump();
    EXPECT_EQ(Editor(kEditBoxId), nullptr);
}

TEST_F(TableTest, TruncatedTextShowsATooltipAfterHoverInTheRowsColour) {
    AddRow("Короткий", "uint", "1");
    Parameter& failed = AddRow("Ошибка", "uint", "Значение, которое никак не помещается в свою ячейку");
    failed.error_text = "Таймаут при передаче данных (нет связи)";
    HWND tip = table.m_toolTip.GetSafeHwnd();
    auto hover = [&](int row, int column) {
        RECT cell = table.GetSubItemRect(row, column, LVIR_BOUNDS);
        // The point is 5 px inside the cell's left edge and halfway down it. The move and hover
        // messages are sent directly, instead of waiting for real hover timing.
        const LPARAM at = MAKELPARAM(cell.left + 5, (cell.top + cell.bottom) / 2);
        SendMessageW(table.GetSafeHwnd(), WM_MOUSEMOVE, 0, at);
        SendMessageW(table.GetSafeHwnd(), WM_MOUSEHOVER, 0, at);
        Pump();
    };
    hover(0, 1);
    EXPECT_FALSE(IsWindowVisible(tip)) << "a text that fits";
    hover(1, 1);
    EXPECT_TRUE(IsWindowVisible(tip));
    // The tip text takes the same red that the drawing test expects for a row with an error text.
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tip, TTM_GETTIPTEXTCOLOR, 0, 0)), RGB(200, 0, 0));
    SendMessageW(table.GetSafeHwnd(), WM_MOUSELEAVE, 0, 0);
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip));
    ReleaseCapture();
}

// The table's client area as it stands on the screen.
class Picture {
  public:
    explicit Picture(HWND window) {
        RECT client{};
        GetClientRect(window, &client);
        // The client rectangle starts at 0,0, so its right and bottom are the width and height.
        width_ = client.right;
        height_ = client.bottom;
        HDC source = GetDC(window);
        pixels_ = wine_test::PixelsOf(source, client);
        ReleaseDC(window, source);
    }

    COLORREF At(int x, int y) const {
        // CLR_INVALID has all channels at 255, so Reddish, Greenish, Dark and DisabledGrey are all
        // false for it. Any therefore ignores the part of an area that lies off the bitmap.
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return CLR_INVALID;
        // Pixels are laid out row by row, width_ pixels to a row.
        return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    }

    // Whether any pixel of the area passes the test.
    template <class Test> bool Any(RECT area, Test test) const {
        // The search stops at the first match. An empty area gives false.
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (test(At(x, y)))
                    return true;
        return false;
    }

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<COLORREF> pixels_;
};

bool Near(COLORREF a, COLORREF b, int tolerance) {
    // The channels are BYTEs that promote to int, so a negative difference still gets its absolute
    // value. For example, (186,154,170) is within 16 of (170,170,170).
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Text pixels, whether or not the glyphs are smoothed: red, green, or darker than the disabled grey.
bool Reddish(COLORREF c) {
    // These thresholds allow for smoothed glyph edges, which blend the text colour with the white
    // background.
    return GetRValue(c) > 200 && GetGValue(c) < 90 && GetBValue(c) < 90;
}
bool Greenish(COLORREF c) {
    return GetGValue(c) > 90 && GetRValue(c) < 60 && GetBValue(c) < 110 && GetGValue(c) > GetBValue(c);
}
bool Dark(COLORREF c) {
    // The channels must sum to less than 450. Grey at 170 sums to 510, so it does not count as
    // dark.
    return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 150;
}
bool DisabledGrey(COLORREF c) {
    return Near(c, RGB(170, 170, 170), 16);
}

TEST_F(TableTest, RowsAreDrawnByTheirRules) {
    AddRow("Связь", "uint", "", TCF_HEADER);
    AddRow("Скорость обмена", "1:2", "9600");
    Parameter& failed = AddRow("Адрес прибора", "uint", "16");
    failed.error_text = "Таймаут при передаче данных (нет связи)";
    AddRow("Выключено", "uint", "5", TCF_DISABLED);
    AddRow("Длинное значение", "uint", "Значение, которое никак не помещается в свою ячейку");
    AddRow("Чтение", "uint", "");
    // Column 2 of the row being read holds the placeholder, which is expected to be drawn green.
    table.SetItemText(5, 2, "читаю...");
    AddRow("Выбрано", "uint", "8");
    table.SetItemState(6, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The focus is given to the table so that the selected row is drawn with its frame.
    table.Focus();
    // The redraw is done at once, for all children. The pump then lets any late paints finish
    // before the pixels are read.
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump(200);
    const Picture picture(table.GetSafeHwnd());

    const RECT error_row = table.GetItemRect(2);
    const RECT plain_row = table.GetItemRect(1);
    const RECT disabled_row = table.GetItemRect(3);
    EXPECT_TRUE(picture.Any(error_row, Reddish)) << "the row with an error text is red";
    EXPECT_FALSE(picture.Any(plain_row, Reddish));
    EXPECT_TRUE(picture.Any(plain_row, Dark)) << "other rows are black";
    EXPECT_TRUE(picture.Any(disabled_row, DisabledGrey)) << "disabled text is grey";
    EXPECT_FALSE(picture.Any(disabled_row, Dark));
    EXPECT_TRUE(picture.Any(table.GetItemRect(5), Greenish)) << "the reading placeholder is green";
    EXPECT_FALSE(picture.Any(plain_row, Greenish));
    // Where a row's drawing lands: Wine hands DrawItem a row rectangle two pixels right of the
    // row's bounds, so each place is looked for within a few pixels.
    auto around = [](int x, int y) { return RECT{x, y, x + 4, y + 1}; };
    auto is = [](COLORREF colour) { return [colour](COLORREF c) { return c == colour; }; };
    // Grid: the cell's right edge and the row's top line.
    const int column_end = plain_row.left + table.GetColumnWidth(0) - 1;
    EXPECT_TRUE(picture.Any(around(column_end, plain_row.top + 10), is(RGB(243, 244, 227))));
    EXPECT_TRUE(picture.Any(around(plain_row.left + 40, plain_row.top), is(RGB(243, 244, 227))));
    // The selected row: light at the top, blue at the bottom, framed while the table has the focus.
    const RECT selected = table.GetItemRect(6);
    EXPECT_TRUE(picture.Any(around(selected.left, selected.top + 10), is(RGB(10, 95, 180))));
    EXPECT_TRUE(Near(picture.At(selected.left + 20, selected.top + 2), RGB(248, 255, 255), 20));
    EXPECT_TRUE(Near(picture.At(selected.left + 20, selected.bottom - 2), RGB(152, 212, 255), 20));
    // An unselected row stays white.
    EXPECT_EQ(picture.At(plain_row.left + 20, plain_row.bottom - 3), RGB(255, 255, 255));
    // The group header: its gradient runs from grey at the left to light grey at the right.
    const RECT header_row = table.GetItemRect(0);
    EXPECT_TRUE(Near(picture.At(header_row.left + 5, header_row.top + 2), RGB(212, 208, 200), 20));
    EXPECT_TRUE(Near(picture.At(header_row.right - 8, header_row.top + 10), RGB(240, 240, 240), 20));

    RECT window{};
    GetWindowRect(host, &window);
    const std::string dir = std::string(ZORVANE_BINARY_DIR) + "/screenshots";
    // "Z:" turns the Unix build path into a Wine drive path. CreateDirectoryW fails when the
    // folder already exists, and that result is not checked.
    CreateDirectoryW(zdriver::Wide("Z:" + dir).c_str(), nullptr);
    // The picture covers the whole host window, border included, in screen coordinates.
    EXPECT_TRUE(zdriver::Screenshot(zdriver::Wide("Z:" + dir + "/settings_table_rows.png"), &window));
}

} // namespace
