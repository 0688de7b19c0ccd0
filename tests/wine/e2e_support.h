// Whole passes through zorvane.exe under Wine against the simulated QX470: the computer's port
// list as the wizard reads it, the wizard on a Wine desktop of its own, and the steps of a pass as
// a person takes them, each waiting for what the wizard shows.
#pragma once

#include <windows.h>
// These two build on <windows.h>.
#include <commctrl.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ids_wizard.h"
#include "tests/support/wine_sim.h"
#include "tests/wine/live_heap.h"
#include "tests/support/desktop.h"
#include "tests/support/paths.h"
#include "tests/support/port_list.h"
#include "tests/wine/support/wizard_pages.h"
#include "tools/driver/wizard_driver.h"

namespace e2e {

using wine_test::kStartMs;
using wine_test::PortList;
// A page reached after exchanges: a silent instrument costs three reads and three wake probes of
// four sends each, 400 ms apiece, and the connection probe three more sends of 500 ms.
inline constexpr int kPageMs = 20000;
// A whole upload on an unpaced pseudo-terminal takes seconds; this only bounds a hang.
inline constexpr int kUploadMs = 120000;

// Header titles of the pages.
inline const std::string kDescription = wine_test::kTitles[wine_test::kFirst];
inline const std::string kConnection = wine_test::kTitles[wine_test::kEnableDevice];
inline const std::string kSettings = wine_test::kTitles[wine_test::kSetupNet];
inline const std::string kBeginDown = wine_test::kTitles[wine_test::kBeginDown];
inline const std::string kLoading = wine_test::kTitles[wine_test::kLoading];
inline const std::string kEndLoading = wine_test::kTitles[wine_test::kEndLoading];
inline const std::string kCancelLoading = wine_test::kTitles[wine_test::kCancelLoading];
inline const std::string kNoCarrier =
    wine_test::kTitles[wine_test::kNoCarrier]; // the boot loader's one is index 9
inline const std::string kNoLoading = wine_test::kTitles[wine_test::kNoLoading];
enum PageIndex { kNoCarrierIndex = wine_test::kNoCarrier, kNoCarrierLoadIndex = wine_test::kNoCarrierLoad };

// First lines of the outcome texts.
inline const std::string kText135 = "Не совпадают идентификаторы прошивок!";
inline const std::string kText141 = "Не установлена связь между компьютером и прибором по протоколу TULM!";
inline const std::string kText142 = "Не удалось считать идентификатор прибора!";
inline const std::string kText143 = "Не удалось считать версию прибора!";
inline const std::string kText157 = "Не совпадают идентификаторы прошивок!";
inline const std::string kText158 = "Прошивки не совместимы!";
inline const std::string kText159 = "Не совпадает контрольная сумма!";
inline const std::string kText160 = "Не установлена связь между прибором и компьютером!";
inline const std::string kText190 = "Загрузчик прибора ответил больше раз, чем ему были посланы записи!";
inline const std::string kNoConverterText =
    "К компьютеру не подключен преобразователь интерфейса: в компьютере нет ни одного COM-порта. Подключите "
    "преобразователь, и список портов заполнится, как только компьютер его обнаружит.";
inline const std::string kText186 = "Не удалось открыть порт. Возможно порт занят.";
inline const std::string kText210 = "Потеряна связь с преобразователем интерфейса!";
inline const std::string kLoaded = "Прошивка 1.16 успешно загружена.";
inline const std::string kCancelQuestion = wine_test::kQueryInterrupt;
inline const std::string kQuitQuestion = wine_test::kQueryClose;

inline std::string PortBusyText(const std::string& port) {
    return "Порт " + port +
           " занят. Выберите другой порт или закройте приложения, которые могут его использовать.";
}
// A port that is not on the computer is not called busy.
inline std::string PortGoneText(const std::string& port) {
    return "Порт " + port +
           " отсутствует в компьютере. Подключите преобразователь интерфейса или выберите другой порт.";
}

// The simulated instrument on a COM port of the prefix, published as the computer's only port.
struct Instrument {
    explicit Instrument(const std::string& options, int com_number = 0)
        : sim(options, std::string(ZORVANE_NATIVE_DIR) + "/qx470-sim", com_number), ports({sim.com()}) {}
    winsim::WineSim sim;
    PortList ports;
    bool ok() const { return sim.ok() && ports.ok(); }
};

// The handle count and working set of a process.
struct Footprint {
    DWORD handles = 0;
    SIZE_T working_set = 0;
    // The program's own live heap (a counting build only, else zero): blocks and bytes.
    long long live_blocks = 0;
    long long live_bytes = 0;
};

// The handles a process holds, from the system's handle table (SystemHandleInformation): Wine
// answers GetProcessHandleCount for the calling process only.
inline DWORD CountHandles(DWORD pid) {
    struct Entry {
        ULONG pid;
        UCHAR type;
        UCHAR flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 0;
    std::vector<BYTE> buffer(1 << 20);
    for (;;) {
        ULONG needed = 0;
        const LONG status =
            query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kInfoLengthMismatch && buffer.size() < (64u << 20)) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed));
            continue;
        }
        if (status != 0)
            return 0;
        break;
    }
    const ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
    const auto* entries = reinterpret_cast<const Entry*>(buffer.data() + sizeof(ULONG_PTR));
    DWORD owned = 0;
    for (ULONG i = 0; i < count; ++i)
        owned += entries[i].pid == pid;
    return owned;
}

// zorvane.exe on a Wine desktop of its own, driven from this test's thread.
class Wizard {
  public:
    Wizard() = default;
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;
    ~Wizard() { Stop(); }

    // zorvane.exe, or another build of it beside the test (zorvane_counted.exe).
    bool Start(const std::wstring& program = L"zorvane.exe") { return program_.Start(program, L"", "ze2e"); }
    // Ends whatever is left of the program and of its desktop's explorer.
    void Stop() { program_.Stop(); }
    bool Ended(int timeout_ms) const { return program_.Ended(timeout_ms); }

    HWND sheet() const { return program_.sheet(); }
    DWORD pid() const { return program_.pid(); }

    Footprint Measure() const {
        Footprint f;
        if (!GetProcessHandleCount(program_.process(), &f.handles) || f.handles == 0)
            f.handles = CountHandles(pid());
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(program_.process(), &counters, sizeof counters))
            f.working_set = counters.WorkingSetSize;
        live_heap::Counts live{};
        if (live_heap::Read(pid(), live)) {
            f.live_blocks = live.blocks;
            f.live_bytes = live.bytes;
        }
        return f;
    }

    std::string Title() const { return zdriver::HeaderTitle(sheet()); }
    int Index() const { return zdriver::CurrentPageIndex(sheet()); }
    std::string Text() const {
        std::string text;
        zdriver::PageText(sheet(), &text);
        return text;
    }
    // "title [index]: first line of the text", for messages and the scenario tables.
    std::string Where() const {
        const std::string text = Text();
        return Title() + " [" + std::to_string(Index()) + "]: " + text.substr(0, text.find('\n'));
    }

    bool On(const std::string& title, int timeout_ms = kPageMs, int index = -1) const {
        return zdriver::WaitPage(sheet(), title, timeout_ms, index);
    }
    // The page with `title` whose text begins with `headline`.
    bool OnWith(const std::string& title, const std::string& headline, int timeout_ms = kPageMs,
                int index = -1) const {
        return zdriver::WaitUntil(
            [&] {
                const std::string text = Text();
                return Title() == title && (index < 0 || Index() == index) && text.rfind(headline, 0) == 0;
            },
            timeout_ms);
    }

    // Presses a button once it is shown and enabled. Buttons change by posted messages after a page
    // change: a page's text can be in place while Next is still hidden behind the loading page's
    // disabled Finish (hidden, it still counts as enabled).
    bool Press(zdriver::Button button, int timeout_ms = kPageMs) const {
        return zdriver::Press(sheet(), button, timeout_ms);
    }
    bool Next() const { return Press(zdriver::Button::Next); }

    // From the first page to the settings page, and Next there.
    bool PassToSettingsNext() const {
        return On(kDescription) && Next() && On(kConnection) && Next() && On(kSettings) && SettingsReady() &&
               Next();
    }

    // The settings page's table has its rows (the page is built when it first shows).
    bool SettingsReady() const {
        return zdriver::WaitUntil(
            [&] {
                HWND table = GetDlgItem(zdriver::CurrentPage(sheet()), IDC_SETTINGS_TABLE);
                return table && SendMessageW(table, LVM_GETITEMCOUNT, 0, 0) > 0;
            },
            5000);
    }

    // The message box the wizard shows, its text, and the button pressed on it.
    bool AnswerBox(const std::string& text, int button, int timeout_ms = kPageMs) const {
        HWND box = zdriver::WaitMessageBox(timeout_ms, pid());
        zdriver::MessageBoxInfo info;
        if (!box || !zdriver::ReadMessageBox(box, &info) || info.text != text)
            return false;
        return zdriver::Answer(box, button) && zdriver::WaitGone(box, 5000);
    }
    std::string BoxText(int timeout_ms) const {
        HWND box = zdriver::WaitMessageBox(timeout_ms, pid());
        zdriver::MessageBoxInfo info;
        return box && zdriver::ReadMessageBox(box, &info) ? info.text : std::string();
    }

    // The loading page's progress bar position (records sent so far), -1 when not on that page.
    int Progress() const {
        HWND bar = GetDlgItem(zdriver::CurrentPage(sheet()), IDC_PROGRESS);
        if (!bar || Title() != kLoading)
            return -1;
        return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    }

    // Saves a screenshot of the desktop under <build>/screenshots.
    void Shot(const std::string& name) const { wine_test::Shot("e2e_" + name); }

  private:
    wine_test::DesktopProgram program_;
};

// How many times the reliability loops run: `name` from the environment (the on-demand soak sets
// it), else `fallback`.
inline int Repeats(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

} // namespace e2e
