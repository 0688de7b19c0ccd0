// The search for an instrument through zorvane.exe under Wine, against the simulated QX470 set to
// other link settings than the table's defaults: opened from the no-connection page's link and
// from the settings page's note, the instrument chosen and loaded; Stop leaves the table as it was.
#include "tests/wine/e2e_support.h"
#include "tools/driver/find_driver.h"
#include "tools/driver/table_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace e2e;
using wine_test::kWaitMs;

constexpr char kFindLink[] = "Найти прибор, настройки которого неизвестны...";
// Opening the search and finding an instrument at one of the usual settings; the whole search for
// one that is not there is far longer, and is stopped.
constexpr int kFindMs = 20000;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> TableValues(HWND sheet) {
    std::vector<zdriver::TableRow> rows;
    std::vector<std::string> values;
    if (zdriver::ReadTable(zdriver::FindTable(sheet), &rows))
        for (const auto& row : rows)
            values.push_back(row.cells.size() > 1 ? row.cells[1] : std::string());
    return values;
}

class FindInstrument : public ::testing::Test {
  protected:
    // Opens the search from the active page's link and starts it, with the wake frames on the
    // chosen port when `wake`.
    HWND OpenAndStart(const Wizard& w, bool wake = false) {
        EXPECT_TRUE(zdriver::WaitUntil([&] { return zdriver::ClickPageLink(w.sheet(), kFindLink); }, 5000))
            << w.Where();
        HWND dialog = zdriver::WaitFindDialog(kWaitMs, w.pid());
        if (!dialog)
            return nullptr;
        // Before it starts, the dialog says what the search sends: reads, and the wake frames only
        // when the user ticks the box that says what they write and to whom.
        EXPECT_TRUE(Contains(zdriver::FindDialogText(dialog, IDC_FIND_NOTE), "только запросы чтения"));
        ExpectWakeBoxSaysWhatItWrites(dialog);
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_FIND_WAKE), BM_GETCHECK, 0, 0), BST_UNCHECKED);
        if (wake)
            EXPECT_TRUE(zdriver::SetFindCheckBox(dialog, IDC_FIND_WAKE, true, kWaitMs));
        EXPECT_EQ(zdriver::FindDialogText(dialog, IDC_FIND_START), "Начать поиск");
        EXPECT_TRUE(zdriver::PressFindButton(dialog, IDC_FIND_START));
        return dialog;
    }

    static void ExpectWakeBoxSaysWhatItWrites(HWND dialog) {
        const std::string box = zdriver::FindDialogText(dialog, IDC_FIND_WAKE);
        for (const char* part : {"0x0FA0", "FF00", "%AATULM", "все устройства на линии"})
            EXPECT_TRUE(Contains(box, part)) << part << " in " << box;
    }

    // Waits for `count` instruments in the list and chooses row `row` ("Выбрать").
    void Choose(HWND dialog, std::size_t count, int row, const std::string& shot) {
        std::vector<std::vector<std::string>> rows;
        ASSERT_TRUE(zdriver::WaitUntil(
            [&] {
                rows = zdriver::FoundRows(dialog);
                return rows.size() >= count;
            },
            kFindMs))
            << zdriver::FindDialogText(dialog, IDC_FIND_NOW);
        found = rows;
        // The picture of the dialog for the documentation, under the locale and scale of the run
        // (ZORVANE_FIND_SHOTS names them).
        if (const char* tag = std::getenv("ZORVANE_FIND_SHOTS"); tag && *tag)
            wine_test::Shot(shot + "-" + tag);
        ASSERT_TRUE(zdriver::ChooseFoundRow(dialog, row));
        ASSERT_TRUE(
            zdriver::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }, kWaitMs));
        ASSERT_TRUE(zdriver::PressFindButton(dialog, IDOK));
        ASSERT_TRUE(zdriver::WaitGone(dialog, kWaitMs));
    }

    std::vector<std::vector<std::string>> found;
};

// The engineer's commonest trouble: the instrument was set to another rate, parity and address
// long ago. The no-connection page's link finds it, and Next then reads it.
TEST_F(FindInstrument, AnInstrumentAtOtherSettingsIsFoundFromTheNoConnectionPage) {
    Instrument device("--baud 38400 --parity even --address 7");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.PassToSettingsNext()) << w.Where();
    ASSERT_TRUE(w.OnWith(kNoCarrier, kText141, kPageMs, kNoCarrierIndex)) << w.Where();
    HWND dialog = OpenAndStart(w);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(Choose(dialog, 1, 0, "find-dialog"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0][0], device.sim.com());
    EXPECT_EQ(found[0][1], "38400");
    // A pseudo-terminal cannot carry even parity: the instrument hears none as even.
    EXPECT_TRUE(found[0][2] == "Чет" || found[0][2] == "Отсутствует") << found[0][2];
    EXPECT_EQ(found[0][3], "7");
    EXPECT_EQ(found[0][4], "QX470");
    EXPECT_EQ(found[0][5], "1.15");

    // Back on the settings page with the instrument's settings; Next reads it.
    ASSERT_TRUE(w.On(kSettings)) << w.Where();
    const std::vector<std::string> values = TableValues(w.sheet());
    ASSERT_EQ(values.size(), 9u);
    EXPECT_EQ(values[1], device.sim.com());
    EXPECT_EQ(values[2], "38400");
    EXPECT_EQ(values[4], found[0][2]);
    EXPECT_EQ(values[7], "7");
    ASSERT_TRUE(w.Next());
    ASSERT_TRUE(w.OnWith(kBeginDown, "Версия прошивки прибора: 1.15.")) << w.Where();
    EXPECT_TRUE(Contains(w.Text(), "Версия загружаемой прошивки: 1.16.")) << w.Text();
    // The search sent reads only: without the box, no wake frame reached the line.
    for (const std::string& frame : device.sim.Entries("frame")) {
        const std::string name = winsim::LogText(frame, "name");
        EXPECT_TRUE(name == "dev" || name == "ver") << frame;
    }
    EXPECT_TRUE(device.sim.Entries("wake").empty());
}

// An instrument switched to Modbus RTU at 19200 baud: the wake frames, allowed by the user, bring
// it back to TULM.
TEST_F(FindInstrument, AnInstrumentSetToModbusRtuIsWokenFromTheSettingsPage) {
    Instrument device("--baud 19200 --protocol modbus-rtu");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.On(kDescription) && w.Next() && w.On(kConnection) && w.Next() && w.On(kSettings) &&
                w.SettingsReady())
        << w.Where();
    HWND dialog = OpenAndStart(w, true);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(Choose(dialog, 1, 0, "find-dialog-woken"));
    EXPECT_EQ(found[0][1], "19200");
    EXPECT_EQ(found[0][3], "16");
    ASSERT_TRUE(w.On(kSettings)) << w.Where();
    EXPECT_EQ(TableValues(w.sheet())[2], "19200");
    ASSERT_TRUE(w.Next());
    ASSERT_TRUE(w.OnWith(kBeginDown, "Версия прошивки прибора: 1.15.")) << w.Where();
    EXPECT_FALSE(device.sim.Entries("wake").empty());
}

// Stop ends the search at once and says what was tried; closing leaves the table as it was.
TEST_F(FindInstrument, StopLeavesTheSettingsAsTheyWere) {
    Instrument device("--mute");
    ASSERT_TRUE(device.ok());
    Wizard w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(w.On(kDescription) && w.Next() && w.On(kConnection) && w.Next() && w.On(kSettings) &&
                w.SettingsReady())
        << w.Where();
    const std::vector<std::string> before = TableValues(w.sheet());
    HWND dialog = OpenAndStart(w);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(zdriver::WaitUntil(
        [&] { return Contains(zdriver::FindDialogText(dialog, IDC_FIND_NOW), "Проверяется: "); }, kWaitMs));
    EXPECT_EQ(zdriver::FindDialogText(dialog, IDC_FIND_START), "Остановить");
    ASSERT_TRUE(zdriver::PressFindButton(dialog, IDC_FIND_START));
    ASSERT_TRUE(zdriver::WaitUntil(
        [&] { return zdriver::FindDialogText(dialog, IDC_FIND_NOW) == "Поиск остановлен."; }, 2000))
        << zdriver::FindDialogText(dialog, IDC_FIND_NOW);
    const std::string tried = zdriver::FindDialogText(dialog, IDC_FIND_STATUS);
    EXPECT_TRUE(Contains(tried, "Прибор не найден. Проверены порты: " + device.sim.com())) << tried;
    EXPECT_TRUE(Contains(tried, "9600")) << tried;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(zdriver::PressFindButton(dialog, IDCANCEL));
    ASSERT_TRUE(zdriver::WaitGone(dialog, kWaitMs));
    EXPECT_TRUE(w.On(kSettings));
    EXPECT_EQ(TableValues(w.sheet()), before);
}

// The chosen port is a gateway whose name takes 10 s to resolve (the test shim holds the
// resolution in the program's own process): Stop and Close come back at once, the window answers
// all the while, and the program ends only once the worker held in the open has ended.
class FindWithASlowPort : public wine_test::DesktopTest {};

TEST_F(FindWithASlowPort, StopAndCloseDoNotWaitForAPortsOpen) {
    const std::string slow = "rfc2217://slow.zorvane.test:4001";
    // The harness names the slow host to the shim (cmake/areas/e2e.cmake), in the environment the
    // Wine processes start with.
    const char* host = std::getenv("ZORVANE_SLOW_HOST");
    ASSERT_TRUE(host != nullptr && slow.find(host) != std::string::npos) << "ZORVANE_SLOW_HOST is not set";
    ASSERT_NO_FATAL_FAILURE(Start(L"wizard_app.exe", L"--page=CNoCarrierPage --text=141 --closed --port=" +
                                                         std::wstring(slow.begin(), slow.end())));
    const auto answers = [](HWND window) {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &result) != 0;
    };
    ASSERT_TRUE(zdriver::WaitUntil([&] { return zdriver::ClickPageLink(sheet_, kFindLink); }, 5000));
    HWND dialog = zdriver::WaitFindDialog(kWaitMs, pid_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Contains(zdriver::FindDialogText(dialog, IDC_FIND_WAKE), slow));
    // The dialog before the search, for a look at its texts under the locale and scale of the run.
    if (const char* tag = std::getenv("ZORVANE_FIND_SHOTS"); tag && *tag)
        wine_test::Shot(std::string("find-dialog-ready-") + tag);
    ASSERT_TRUE(zdriver::PressFindButton(dialog, IDC_FIND_START));
    ASSERT_TRUE(zdriver::WaitUntil(
        [&] { return Contains(zdriver::FindDialogText(dialog, IDC_FIND_NOW), "Проверяется: " + slow); },
        kWaitMs))
        << zdriver::FindDialogText(dialog, IDC_FIND_NOW);
    // The worker is in the port's open now, for ten seconds.
    const ULONGLONG opened = GetTickCount64();
    EXPECT_TRUE(answers(dialog));
    ASSERT_TRUE(zdriver::PressFindButton(dialog, IDC_FIND_START));
    // Bounds far below the open's ten seconds: nothing waited for it.
    EXPECT_TRUE(zdriver::WaitUntil(
        [&] { return zdriver::FindDialogText(dialog, IDC_FIND_NOW) == "Поиск остановлен."; }, 1000))
        << zdriver::FindDialogText(dialog, IDC_FIND_NOW);
    EXPECT_TRUE(answers(dialog));
    EXPECT_TRUE(answers(sheet_));
    ASSERT_TRUE(zdriver::PressFindButton(dialog, IDCANCEL));
    EXPECT_TRUE(zdriver::WaitGone(dialog, 1000));
    EXPECT_TRUE(answers(sheet_));
    EXPECT_LT(GetTickCount64() - opened, 5000u) << "Stop and Close waited for the open";

    // The program ends with its sheet, but not before the worker held in the open has ended.
    ASSERT_TRUE(PostMessageW(sheet_, WM_SYSCOMMAND, SC_CLOSE, 0));
    HWND box = zdriver::WaitMessageBox(kWaitMs, pid_);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(zdriver::Answer(box, IDYES));
    ASSERT_TRUE(program_.Ended(30000)) << "the program did not end";
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(program_.process(), &code));
    EXPECT_EQ(code, 0u);
    EXPECT_GE(GetTickCount64() - opened, 9000u) << "the program ended before the worker held in the open";
}

} // namespace
