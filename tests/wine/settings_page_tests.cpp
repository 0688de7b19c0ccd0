// The connection settings page in the wizard, worked through the driver as a person would: the
// table's rows and editors, and Next against the simulated instrument on a COM port that the test
// publishes in the registry, where the page finds its ports. Pictures go to <build>/screenshots.
#include "tests/support/wine_sim.h"
#include "tests/support/desktop.h"
#include "tests/support/paths.h"
#include "tests/support/port_list.h"
#include "tests/support/screen_pixels.h"
#include "tests/wine/support/wizard_pages.h"
#include "tools/driver/table_driver.h"
#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace wine_test;

constexpr int kIdentifyMs = 20000; // a silent instrument takes about six seconds of wake frames

const wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// The ports as the system lists them, in its order.
std::vector<std::string> ListedPorts() {
    std::vector<std::string> ports;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[260];
        wchar_t data[130];
        DWORD name_length = 260, size = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS)
            break;
        ports.push_back(zdriver::Utf8(std::wstring(data, wcsnlen(data, size / sizeof(wchar_t)))));
    }
    RegCloseKey(key);
    return ports;
}

// A COM port that another program holds: its device is a file of the prefix that this test keeps
// open without sharing, so the wizard's exclusive open is refused.
class HeldPort {
  public:
    HeldPort() {
        const std::string dosdevices = winsim::Prefix() + "/dosdevices";
        for (int n = 250; n < 400 && held_ == INVALID_HANDLE_VALUE; ++n) {
            const std::string device = dosdevices + "/com" + std::to_string(n);
            HANDLE lock = CreateFileW(winsim::DosPath(device + ".settings-test-lock").c_str(), GENERIC_WRITE,
                                      0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (lock == INVALID_HANDLE_VALUE)
                continue;
            if (winsim::EntryExists(device)) {
                CloseHandle(lock);
                continue;
            }
            HANDLE file = CreateFileW(winsim::DosPath(device).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
            lock_ = lock;
            device_ = device;
            com_ = "COM" + std::to_string(n);
            held_ = CreateFileW(zdriver::Wide("\\\\.\\" + com_).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
            break;
        }
    }
    ~HeldPort() {
        if (held_ != INVALID_HANDLE_VALUE)
            CloseHandle(held_);
        if (!device_.empty())
            DeleteFileW(winsim::DosPath(device_).c_str());
        if (lock_ != INVALID_HANDLE_VALUE)
            CloseHandle(lock_);
    }
    bool ok() const { return held_ != INVALID_HANDLE_VALUE; }
    const std::string& com() const { return com_; }

  private:
    HANDLE lock_ = INVALID_HANDLE_VALUE;
    HANDLE held_ = INVALID_HANDLE_VALUE;
    std::string device_;
    std::string com_;
};

struct Row {
    std::string caption;
    std::string value;
    bool editable;
};

class SettingsPage : public DesktopTest {
  protected:
    // Publishes `com` (if any) as a port of the computer, starts `program` and goes to the settings
    // page.
    void Open(const std::wstring& program, const std::string& com = "") {
        port_.reset();
        if (!com.empty()) {
            port_ = std::make_unique<PortList>(UniqueName("zset"), com);
            ASSERT_TRUE(port_->ok());
        }
        ASSERT_NO_FATAL_FAILURE(Start(program));
        for (int index : {kEnableDevice, kSetupNet}) {
            ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
            ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, index, kWaitMs));
        }
        ASSERT_TRUE(zdriver::WaitPage(sheet_, kTitles[kSetupNet], kWaitMs, kSetupNet));
        table_ = zdriver::FindTable(sheet_);
        ASSERT_NE(table_, nullptr);
    }

    // A simulated instrument on a COM port of its own, published for the wizard, and the settings
    // page with that port chosen.
    void OpenWithInstrument(const std::string& sim_options = "") {
        sim_ = std::make_unique<winsim::WineSim>(sim_options);
        ASSERT_TRUE(sim_->ok());
        ASSERT_NO_FATAL_FAILURE(Open(L"zorvane.exe", sim_->com()));
        ASSERT_NO_FATAL_FAILURE(Pick(1, sim_->com()));
    }

    std::vector<Row> Rows() {
        std::vector<zdriver::TableRow> read;
        EXPECT_TRUE(zdriver::ReadTable(table_, &read));
        std::vector<Row> rows;
        for (const auto& r : read) {
            EXPECT_GE(r.cells.size(), 2u);
            if (r.cells.size() >= 2)
                rows.push_back(Row{r.cells[0], r.cells[1], r.editable[1] && !r.editable[0]});
        }
        return rows;
    }

    std::string Value(int row) {
        const std::vector<Row> rows = Rows();
        return row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)].value
                                                   : std::string("<no row>");
    }

    bool ValueBecomes(int row, const std::string& value) {
        return zdriver::WaitUntil([&] { return Value(row) == value; }, kWaitMs);
    }

    // Double-clicks a value cell and returns its editor (null if none opens).
    HWND Edit(int row) {
        EXPECT_TRUE(zdriver::DoubleClickCell(table_, row, 1));
        return zdriver::WaitCellEditor(table_, 1000);
    }

    void Pick(int row, const std::string& item) {
        HWND combo = Edit(row);
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(GetDlgCtrlID(combo), zdriver::kCellComboBox);
        ASSERT_TRUE(zdriver::PickComboItem(combo, item, kWaitMs));
        ASSERT_TRUE(ValueBecomes(row, item)) << Value(row);
        ASSERT_TRUE(zdriver::WaitGone(combo, kWaitMs));
    }

    std::string EditorText(HWND editor) {
        std::string text;
        zdriver::ControlText(editor, &text);
        return text;
    }

    void Shot(const std::string& name) { EXPECT_TRUE(wine_test::Shot("settings_" + name)); }

    // The text of the page the wizard went to, once it holds `part`.
    std::string TextWith(const std::string& part) {
        std::string text;
        EXPECT_TRUE(zdriver::WaitPageText(sheet_, part, kWaitMs, true));
        zdriver::PageText(sheet_, &text);
        return text;
    }

    std::unique_ptr<PortList> port_;
    std::unique_ptr<winsim::WineSim> sim_;
    HWND table_ = nullptr;
};

TEST_F(SettingsPage, CarriedPackageShowsNineRowsWithTheirDefaults) {
    const std::vector<std::string> ports_before = ListedPorts();
    ASSERT_FALSE(ports_before.empty());
    ASSERT_NO_FATAL_FAILURE(Open(L"zorvane.exe"));
    const std::vector<Row> expected = {
        {"Интерфейс связи", "RS-485", false},
        {"Порт компьютера", ports_before[0], true},
        {"Скорость обмена", "9600", true},
        {"Длина слова данных", "8", true},
        {"Контроль четности", "Отсутствует", true},
        {"Количество стоп-бит", "1", true},
        {"Длина адреса", "8", true},
        {"Адрес прибора", "16", true},
        {"Преобразователь", "Автоматический", true},
    };
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].caption, expected[i].caption);
        EXPECT_EQ(rows[i].value, expected[i].value);
        EXPECT_EQ(rows[i].editable, expected[i].editable);
    }
    TextWith("Значения параметров обмена должны совпадать с сетевыми настройками прибора.");
    Shot("page");

    // The interface is shown, never edited; the port list is the system's.
    EXPECT_EQ(Edit(0), nullptr);
    HWND ports = Edit(1);
    ASSERT_NE(ports, nullptr);
    std::vector<std::string> offered;
    ASSERT_TRUE(zdriver::ComboList(ports, &offered));
    // Tests running side by side publish ports of their own meanwhile: the ports listed before and
    // after the wizard started must be offered, in the system's order.
    const std::vector<std::string> ports_after = ListedPorts();
    auto next = offered.begin();
    for (const std::string& port : ports_before) {
        if (std::find(ports_after.begin(), ports_after.end(), port) == ports_after.end())
            continue;
        next = std::find(next, offered.end(), port);
        EXPECT_NE(next, offered.end()) << port;
    }
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0], ports_before[0]);
    EXPECT_EQ(zdriver::ComboSelection(ports), 0);
    ASSERT_TRUE(zdriver::Key(ports, VK_ESCAPE));
    ASSERT_TRUE(zdriver::WaitGone(ports, kWaitMs));

    // The same table through the command line.
    const std::wstring out = BuildPath(desktop_ + ".out");
    ASSERT_EQ(RunProgram(L"\"" + ExeDir() + L"zdriver.exe\" --desktop " + zdriver::Wide(desktop_) +
                         L" --out \"" + out + L"\" table"),
              0);
    const std::string printed = ReadFile(out);
    DeleteFileW(out.c_str());
    DeleteFileW((out + L".rc").c_str());
    EXPECT_EQ(printed.rfind("0\tИнтерфейс связи\tRS-485\t-\t-\n1\tПорт компьютера\t" + ports_before[0] +
                                "\t-\tedit\n",
                            0),
              0u)
        << printed;
    EXPECT_NE(printed.find("\n8\tПреобразователь\tАвтоматический\t-\tedit\n"), std::string::npos) << printed;
}

TEST_F(SettingsPage, BaudRateListOffersTheFastRatesAndEscapeKeepsTheCell) {
    ASSERT_NO_FATAL_FAILURE(Open(L"zorvane.exe"));
    HWND combo = Edit(2);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(GetDlgCtrlID(combo), zdriver::kCellComboBox);
    std::vector<std::string> items;
    ASSERT_TRUE(zdriver::ComboList(combo, &items));
    EXPECT_EQ(items,
              (std::vector<std::string>{"9600", "14400", "19200", "28800", "38400", "57600", "115200"}));
    EXPECT_EQ(zdriver::ComboSelection(combo), 0);
    // Opened and moved down, then left with Escape: nothing is stored.
    ASSERT_TRUE(zdriver::Key(combo, VK_F4));
    ASSERT_TRUE(
        zdriver::WaitUntil([&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }, kWaitMs));
    SendMessageW(combo, CB_SETCURSEL, 3, 0);
    Shot("combo_open");
    ASSERT_TRUE(zdriver::Key(combo, VK_ESCAPE));
    ASSERT_TRUE(zdriver::WaitGone(combo, kWaitMs));
    EXPECT_EQ(Value(2), "9600");
    EXPECT_TRUE(zdriver::WaitPageIndex(sheet_, kSetupNet, 100)) << "Escape does not leave the page";

    ASSERT_NO_FATAL_FAILURE(Pick(2, "57600"));
    ASSERT_NO_FATAL_FAILURE(Pick(4, "Нечет"));
    // Moving the focus away from an open list stores nothing.
    combo = Edit(2);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(zdriver::ClickCell(table_, 3, 0));
    ASSERT_TRUE(zdriver::WaitGone(combo, kWaitMs));
    EXPECT_EQ(Value(2), "57600");
    Shot("selected_row");
}

TEST_F(SettingsPage, AddressTakesDigitsOnlyAndIsStoredAsANumber) {
    ASSERT_NO_FATAL_FAILURE(Open(L"zorvane.exe"));
    constexpr int kAddress = 7;
    HWND edit = Edit(kAddress);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(GetDlgCtrlID(edit), zdriver::kCellEditBox);
    EXPECT_EQ(EditorText(edit), "16");
    // A letter beeps and changes nothing; Backspace takes the selected text away.
    ASSERT_TRUE(zdriver::TypeText(edit, "x"));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) == 2; }, 300));
    EXPECT_EQ(EditorText(edit), "16");
    ASSERT_TRUE(zdriver::TypeText(edit, "\b"));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return EditorText(edit).empty(); }, kWaitMs));
    ASSERT_TRUE(zdriver::Key(edit, VK_RETURN));
    EXPECT_TRUE(ValueBecomes(kAddress, "0")) << Value(kAddress);
    EXPECT_TRUE(zdriver::WaitGone(edit, kWaitMs));
    EXPECT_TRUE(zdriver::WaitPageIndex(sheet_, kSetupNet, 100)) << "Enter does not press Next";

    // Escape leaves the cell as it was.
    edit = Edit(kAddress);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(zdriver::TypeText(edit, "007"));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return EditorText(edit) == "007"; }, kWaitMs));
    ASSERT_TRUE(zdriver::Key(edit, VK_ESCAPE));
    EXPECT_TRUE(zdriver::WaitGone(edit, kWaitMs));
    EXPECT_EQ(Value(kAddress), "0");
    EXPECT_TRUE(zdriver::WaitPageIndex(sheet_, kSetupNet, 100)) << "Escape does not cancel the wizard";
    EXPECT_EQ(zdriver::FindMessageBox(), nullptr);

    edit = Edit(kAddress);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(zdriver::TypeText(edit, "007"));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return EditorText(edit) == "007"; }, kWaitMs));
    ASSERT_TRUE(zdriver::Key(edit, VK_RETURN));
    EXPECT_TRUE(ValueBecomes(kAddress, "7")) << Value(kAddress);

    // A click elsewhere stores as Enter does.
    edit = Edit(kAddress);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(zdriver::TypeText(edit, "12"));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return EditorText(edit) == "12"; }, kWaitMs));
    ASSERT_TRUE(zdriver::ClickCell(table_, 0, 0));
    EXPECT_TRUE(ValueBecomes(kAddress, "12")) << Value(kAddress);
}

// Whether the value cell of `row` shows text in the error colour on the screen, once the table has
// painted what it owes.
bool CellIsRed(HWND table, int row) {
    RECT cell{};
    if (!zdriver::CellRect(table, row, 1, &cell))
        return false;
    RedrawWindow(table, nullptr, nullptr, RDW_UPDATENOW);
    MapWindowPoints(table, HWND_DESKTOP, reinterpret_cast<POINT*>(&cell), 2);
    HWND screen = GetDesktopWindow();
    HDC source = GetDC(screen);
    const std::vector<COLORREF> pixels = wine_test::PixelsOf(source, cell);
    ReleaseDC(screen, source);
    return std::any_of(pixels.begin(), pixels.end(), [](COLORREF p) {
        return GetRValue(p) > 200 && GetGValue(p) < 90 && GetBValue(p) < 90;
    });
}

// The message box Next shows, answered; its text.
std::string NextRefusal(HWND sheet) {
    if (!zdriver::Press(sheet, zdriver::Button::Next))
        return "<Next not pressed>";
    HWND box = zdriver::WaitMessageBox(kWaitMs);
    zdriver::MessageBoxInfo info;
    if (box == nullptr || !zdriver::ReadMessageBox(box, &info))
        return "<no message box>";
    zdriver::Answer(box, IDOK);
    zdriver::WaitGone(box, kWaitMs);
    return info.text;
}

// With no port on the computer the port cell takes any text; a name longer than any port's is
// refused on Next with the bound, before the port is opened with it.
TEST_F(SettingsPage, PortNameLongerThanAnyPortIsRefusedWithTheBound) {
    PortList none(std::vector<std::string>{});
    ASSERT_TRUE(none.ok());
    ASSERT_NO_FATAL_FAILURE(Open(L"zorvane.exe"));
    HWND edit = Edit(1);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(GetDlgCtrlID(edit), zdriver::kCellEditBox);
    const std::string name = "COM" + std::string(37, '7');
    ASSERT_TRUE(zdriver::TypeText(edit, name));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return EditorText(edit) == name; }, kWaitMs));
    ASSERT_TRUE(zdriver::Key(edit, VK_RETURN));
    ASSERT_TRUE(ValueBecomes(1, name)) << Value(1);
    EXPECT_EQ(NextRefusal(sheet_),
              "Имя порта слишком длинное (символов: 40). Имя порта компьютера содержит не "
              "более 31 символов, адрес сервера портов (rfc2217://, tcp://) — не более 271.");
    EXPECT_TRUE(zdriver::WaitPage(sheet_, kTitles[kSetupNet], kWaitMs, kSetupNet));
    EXPECT_EQ(Value(1), name);
}

// An address the address length cannot carry is shown in the error colour and never sent: cut to
// its low bits it would reach another instrument. The longer address length takes it.
TEST_F(SettingsPage, AddressBeyondTheAddressLengthIsRedAndNextSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenWithInstrument());
    constexpr int kLength = 6, kAddress = 7;
    HWND edit = Edit(kAddress);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(zdriver::TypeText(edit, "300"));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return EditorText(edit) == "300"; }, kWaitMs));
    ASSERT_TRUE(zdriver::Key(edit, VK_RETURN));
    ASSERT_TRUE(ValueBecomes(kAddress, "300"));
    ASSERT_TRUE(zdriver::ClickCell(table_, 0, 0)); // the address row loses the selection
    EXPECT_TRUE(zdriver::WaitUntil([&] { return CellIsRed(table_, kAddress); }, kWaitMs));
    EXPECT_FALSE(CellIsRed(table_, kLength));

    EXPECT_EQ(NextRefusal(sheet_), "При длине адреса 8 бит адрес прибора должен быть от 0 до 255.");
    EXPECT_TRUE(zdriver::WaitPage(sheet_, kTitles[kSetupNet], kWaitMs, kSetupNet));
    Sleep(500); // a frame sent would be in the simulator's log by now
    EXPECT_TRUE(sim_->Entries("frame").empty()) << sim_->Tail(5);
    EXPECT_TRUE(sim_->Entries("wake").empty()) << sim_->Tail(5);

    ASSERT_NO_FATAL_FAILURE(Pick(kLength, "11"));
    ASSERT_TRUE(zdriver::ClickCell(table_, 0, 0));
    EXPECT_TRUE(zdriver::WaitUntil([&] { return !CellIsRed(table_, kAddress); }, kWaitMs));
}

// The table is worked from the keyboard as a list view is: F2 or Enter on a row opens the editor of
// its value, Enter stores, Escape drops; a row with nothing to edit opens nothing.
TEST_F(SettingsPage, KeyboardOpensTheValueEditorOfTheFocusedRow) {
    ASSERT_NO_FATAL_FAILURE(Open(L"zorvane.exe"));
    constexpr int kAddress = 7;
    ASSERT_TRUE(zdriver::ClickCell(table_, kAddress, 0));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return zdriver::CellEditor(table_) == nullptr; }, kWaitMs));
    Sleep(200);
    ASSERT_TRUE(zdriver::Key(table_, VK_F2));
    HWND edit = zdriver::WaitCellEditor(table_, kWaitMs);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetDlgCtrlID(edit), zdriver::kCellEditBox);
    EXPECT_EQ(EditorText(edit), "16");
    ASSERT_TRUE(zdriver::TypeText(edit, "17"));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return EditorText(edit) == "17"; }, kWaitMs));
    ASSERT_TRUE(zdriver::Key(edit, VK_RETURN));
    EXPECT_TRUE(ValueBecomes(kAddress, "17")) << Value(kAddress);
    ASSERT_TRUE(zdriver::WaitGone(edit, kWaitMs));

    // Enter on the row edits it rather than pressing Next; Escape leaves the value.
    ASSERT_TRUE(zdriver::Key(table_, VK_RETURN));
    edit = zdriver::WaitCellEditor(table_, kWaitMs);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(zdriver::WaitPageIndex(sheet_, kSetupNet, 100));
    ASSERT_TRUE(zdriver::TypeText(edit, "9"));
    ASSERT_TRUE(zdriver::Key(edit, VK_ESCAPE));
    ASSERT_TRUE(zdriver::WaitGone(edit, kWaitMs));
    EXPECT_EQ(Value(kAddress), "17");

    ASSERT_TRUE(zdriver::ClickCell(table_, 0, 0)); // the interface: nothing to edit
    Sleep(200);
    ASSERT_TRUE(zdriver::Key(table_, VK_F2));
    EXPECT_EQ(zdriver::WaitCellEditor(table_, 500), nullptr);
    EXPECT_EQ(zdriver::FindMessageBox(), nullptr);
}

TEST_F(SettingsPage, PortHeldByAnotherProgramKeepsThePageAndTheTable) {
    HeldPort held;
    ASSERT_TRUE(held.ok()) << "the test could not hold a port of its own";
    ASSERT_NO_FATAL_FAILURE(Open(L"zorvane.exe", held.com()));
    ASSERT_NO_FATAL_FAILURE(Pick(1, held.com()));
    const std::vector<Row> before = Rows();
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    HWND box = zdriver::WaitMessageBox(kWaitMs);
    ASSERT_NE(box, nullptr);
    zdriver::MessageBoxInfo info;
    ASSERT_TRUE(zdriver::ReadMessageBox(box, &info));
    EXPECT_EQ(info.text,
              "Порт " + held.com() +
                  " занят. Выберите другой порт или закройте приложения, которые могут его использовать.");
    EXPECT_EQ(info.caption, "Загрузчик прошивки");
    ASSERT_EQ(info.buttons.size(), 1u);
    EXPECT_EQ(info.buttons[0].id, IDOK);
    Shot("port_busy");
    ASSERT_TRUE(zdriver::Answer(box, IDOK));
    ASSERT_TRUE(zdriver::WaitGone(box, kWaitMs));
    EXPECT_TRUE(zdriver::WaitPage(sheet_, kTitles[kSetupNet], kWaitMs, kSetupNet));
    const std::vector<Row> after = Rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].value, before[i].value) << i;
}

TEST_F(SettingsPage, RightInstrumentLeadsToTheBeginDownPage) {
    ASSERT_NO_FATAL_FAILURE(OpenWithInstrument());
    HWND edit = Edit(7);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(zdriver::TypeText(edit, "016"));
    ASSERT_TRUE(zdriver::Key(edit, VK_RETURN));
    ASSERT_TRUE(ValueBecomes(7, "16"));

    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPage(sheet_, kTitles[kBeginDown], kIdentifyMs, kBeginDown));
    EXPECT_EQ(sim_->Entries("wake").size(), 0u);
    EXPECT_GE(sim_->Entries("frame").size(), 2u);
    // The begin-download page offers no way back: the upload is the next step.
    EXPECT_TRUE(zdriver::WaitUntil([&] { return !zdriver::GetButton(sheet_, zdriver::Button::Back).enabled; },
                                   kWaitMs));
}

// A second click on Next while the instrument is checked is aimed at the settings page: it does not
// start the upload from the begin-download page, which waits for a Next of its own.
TEST_F(SettingsPage, SecondNextDuringTheCheckStopsOnTheBeginDownPage) {
    ASSERT_NO_FATAL_FAILURE(OpenWithInstrument("--slow 20")); // the check takes about a second
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitUntil([&] { return !sim_->Entries("frame").empty(); }, kWaitMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPage(sheet_, kTitles[kBeginDown], kIdentifyMs, kBeginDown));
    const std::size_t frames = sim_->Entries("frame").size();
    Sleep(1500);
    EXPECT_EQ(zdriver::CurrentPageIndex(sheet_), kBeginDown);
    EXPECT_EQ(sim_->Entries("frame").size(), frames) << "nothing is sent after the check: " << sim_->Tail(3);
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    EXPECT_TRUE(zdriver::WaitPageIndex(sheet_, kLoading, kWaitMs));
}

TEST_F(SettingsPage, AnotherIdentifierShowsText135WithBothIdentifiers) {
    ASSERT_NO_FATAL_FAILURE(OpenWithInstrument("--dev QX999"));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kNoLoading, kIdentifyMs));
    const std::string text = TextWith("Не совпадают идентификаторы прошивок!");
    EXPECT_NE(text.find("Идентификатор загружаемой прошивки: QX470"), std::string::npos) << text;
    EXPECT_NE(text.find("Идентификатор прошивки подключенного прибора: QX999"), std::string::npos) << text;
    EXPECT_TRUE(zdriver::PageTextEnabled(sheet_)); // the report's link takes clicks
    Shot("text135");
}

TEST_F(SettingsPage, SilentInstrumentShowsText141AfterTheWakeFrames) {
    ASSERT_NO_FATAL_FAILURE(OpenWithInstrument("--mute"));
    HWND edit = Edit(7);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(zdriver::TypeText(edit, "007"));
    ASSERT_TRUE(zdriver::Key(edit, VK_RETURN));
    ASSERT_TRUE(ValueBecomes(7, "7"));
    const std::vector<Row> left = Rows();
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kNoCarrier, kIdentifyMs));
    TextWith("Нажмите кнопку \"Вперед\", если известно, что у прибора сбой программы");
    // Three sends of "dev"; the wake frames reach a TULM instrument as noise.
    EXPECT_EQ(sim_->Entries("frame").size(), 3u);
    EXPECT_GE(sim_->Entries("ignored").size(), 3u);
    Shot("text141");

    // Back to check the connection: the settings page shows the table as the user left it.
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Back));
    ASSERT_TRUE(zdriver::WaitPageIndex(sheet_, kEnableDevice, kWaitMs));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    ASSERT_TRUE(zdriver::WaitPage(sheet_, kTitles[kSetupNet], kWaitMs, kSetupNet));
    const std::vector<Row> back = Rows();
    ASSERT_EQ(back.size(), left.size());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i].value, left[i].value) << i;
    EXPECT_EQ(back[1].value, sim_->com());
    EXPECT_EQ(back[7].value, "7");
}

// A converter plugged in while the wizard runs: its port is published and announced as Windows
// announces it, and the port list offers it without a restart; a port the list drops down with
// is read then. The chosen port stays chosen while it is there; once it has left, the cell keeps
// its name (as gone), the list no longer offers it, and another port can be chosen and used.
TEST_F(SettingsPage, PortListFollowsConvertersPluggedInAndPulledOut) {
    ASSERT_NO_FATAL_FAILURE(OpenWithInstrument());
    const std::string first = sim_->com();
    auto offered = [&](std::vector<std::string>* items, int* selection) {
        HWND combo = Edit(1);
        ASSERT_NE(combo, nullptr);
        ASSERT_TRUE(zdriver::DroppedComboList(combo, items, kWaitMs));
        *selection = zdriver::ComboSelection(combo);
        ASSERT_TRUE(zdriver::Key(combo, VK_ESCAPE));
        ASSERT_TRUE(zdriver::WaitGone(combo, kWaitMs));
    };
    auto position = [](const std::vector<std::string>& items, const std::string& item) {
        const auto at = std::find(items.begin(), items.end(), item);
        return at == items.end() ? -1 : static_cast<int>(at - items.begin());
    };

    // Plugged in and announced.
    winsim::WineSim second;
    ASSERT_TRUE(second.ok());
    PortList arrived(UniqueName("zarr"), second.com());
    ASSERT_TRUE(arrived.ok());
    ASSERT_TRUE(zdriver::AnnouncePort(sheet_, second.com(), true));
    EXPECT_EQ(Value(1), first);
    std::vector<std::string> items;
    int selection = -1;
    ASSERT_NO_FATAL_FAILURE(offered(&items, &selection));
    EXPECT_GE(position(items, second.com()), 0);
    EXPECT_EQ(selection, position(items, first));

    // Published without a word: the list reads the ports again as it drops down.
    const std::string unannounced = "COM" + std::to_string(400 + GetCurrentProcessId() % 100);
    {
        PortList quiet(UniqueName("zqui"), unannounced);
        ASSERT_TRUE(quiet.ok());
        ASSERT_NO_FATAL_FAILURE(offered(&items, &selection));
        EXPECT_GE(position(items, unannounced), 0);
    }

    // The chosen converter pulled out: the cell keeps its port, the list drops it.
    port_.reset();
    ASSERT_TRUE(zdriver::AnnouncePort(sheet_, first, false));
    EXPECT_EQ(Value(1), first);
    Shot("port_gone");
    ASSERT_NO_FATAL_FAILURE(offered(&items, &selection));
    EXPECT_EQ(position(items, first), -1);
    EXPECT_EQ(selection, -1);

    // The page goes on with the port that arrived.
    ASSERT_NO_FATAL_FAILURE(Pick(1, second.com()));
    ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
    EXPECT_TRUE(zdriver::WaitPage(sheet_, kTitles[kBeginDown], kIdentifyMs, kBeginDown));
    EXPECT_GE(second.Entries("frame").size(), 2u);
}

// The rows every package shows first.
const std::vector<std::string> kFirstSix = {"Интерфейс связи",    "Порт компьютера",   "Скорость обмена",
                                            "Длина слова данных", "Контроль четности", "Количество стоп-бит"};

std::vector<std::string> FirstSixAnd(std::initializer_list<std::string> more) {
    std::vector<std::string> all = kFirstSix;
    all.insert(all.end(), more);
    return all;
}

// A package whose last records are factory settings offered to the user: the upload writes them or
// leaves them out as the box on the begin-download page says, and the instrument verifies and
// starts the image either way.
class FactoryPackage : public SettingsPage {
  protected:
    void Load(bool factory) {
        sim_ = std::make_unique<winsim::WineSim>();
        ASSERT_TRUE(sim_->ok());
        ASSERT_NO_FATAL_FAILURE(Open(L"settings_factory.exe", sim_->com()));
        ASSERT_NO_FATAL_FAILURE(Pick(1, sim_->com()));
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(zdriver::WaitPage(sheet_, kTitles[kBeginDown], kIdentifyMs, kBeginDown));
        HWND page = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
        HWND box = GetDlgItem(page, IDC_FACTORY_SETTINGS);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(zdriver::WaitUntil([&] { return IsWindowEnabled(box) != FALSE; }, kWaitMs));
        const auto ticked = [&] { return (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) == factory; };
        if (!ticked())
            PostMessageW(box, BM_CLICK, 0, 0);
        ASSERT_TRUE(zdriver::WaitUntil(ticked, kWaitMs));
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        ASSERT_TRUE(zdriver::WaitPage(sheet_, kTitles[kEndLoading], 180000, kEndLoading)) << sim_->Tail(5);
        // Left out, the factory settings never come: the boot loader starts the image once the
        // line has been quiet for a second.
        ASSERT_TRUE(zdriver::WaitUntil(
            [&] {
                for (const std::string& entry : sim_->Entries("verify"))
                    if (entry.find("\"ok\":true") != std::string::npos)
                        return true;
                return false;
            },
            kWaitMs))
            << sim_->Tail(5);
        std::size_t taken = 0;
        for (const std::string& entry : sim_->Entries("packet"))
            taken += entry.find("\"verdict\":\"accepted\"") != std::string::npos;
        EXPECT_EQ(taken, factory ? 945u : 900u);
    }
};

TEST_F(FactoryPackage, LoadedAndVerifiedWithTheFactorySettings) {
    Load(true);
}

TEST_F(FactoryPackage, LoadedAndVerifiedWithoutTheFactorySettings) {
    Load(false);
}

class OtherPackage : public SettingsPage {
  protected:
    // The rows of the program's package, and where Next goes without the TULM identification.
    void Check(const wchar_t* program, const std::string& interface_text,
               const std::vector<std::string>& captions, const std::vector<bool>& editable) {
        sim_ = std::make_unique<winsim::WineSim>();
        ASSERT_TRUE(sim_->ok());
        ASSERT_NO_FATAL_FAILURE(Open(program, sim_->com()));
        const std::vector<Row> rows = Rows();
        ASSERT_EQ(rows.size(), captions.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].caption, captions[i]) << i;
            EXPECT_EQ(rows[i].editable, editable[i]) << i;
        }
        EXPECT_EQ(rows[0].value, interface_text);
        // A read-only value opens no editor.
        EXPECT_EQ(Edit(0), nullptr);
        if (!editable[3]) {
            EXPECT_EQ(Edit(3), nullptr);
        }
        const std::string name = zdriver::Utf8(program);
        Shot("layout_" + name.substr(9, name.size() - 13));
        if (editable[3])
            return;
        // Without the TULM identification Next goes to the boot loader's side.
        ASSERT_NO_FATAL_FAILURE(Pick(1, sim_->com()));
        ASSERT_TRUE(zdriver::Press(sheet_, zdriver::Button::Next));
        EXPECT_TRUE(zdriver::WaitPageIndex(sheet_, kNoCarrierLoad, kIdentifyMs));
        EXPECT_TRUE(sim_->Entries("frame").empty()) << "no identifier is read";
    }
};

TEST_F(OtherPackage, Rs232WithIdentificationHasNoConverterRow) {
    Check(L"settings_iface1.exe", "RS-232", FirstSixAnd({"Длина адреса", "Адрес прибора"}),
          {0, 1, 1, 1, 1, 1, 1, 1});
}

TEST_F(OtherPackage, Rs485WithoutIdentificationEditsPortAndConverter) {
    Check(L"settings_flag0.exe", "RS-485", FirstSixAnd({"Преобразователь"}), {0, 1, 0, 0, 0, 0, 1});
}

TEST_F(OtherPackage, Rs232WithoutIdentificationEditsThePortOnly) {
    Check(L"settings_iface1_flag0.exe", "RS-232", kFirstSix, {0, 1, 0, 0, 0, 0});
}

} // namespace
