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

#include "tests/wine/serial_wine_sim.h"
#include "tools/driver/wizard_driver.h"

namespace e2e {

inline constexpr int kStartMs = 30000;
// A page reached after exchanges: a silent instrument costs three reads and three wake probes of
// four sends each, 400 ms apiece, and the connection probe three more sends of 500 ms.
inline constexpr int kPageMs = 20000;
// A whole upload on an unpaced pseudo-terminal takes seconds; this only bounds a hang.
inline constexpr int kUploadMs = 120000;

// Header titles of the pages.
inline const std::string kDescription = "Описание программы Zorvane";
inline const std::string kConnection = "Подключение прибора";
inline const std::string kSettings = "Настройка интерфейса связи";
inline const std::string kBeginDown = "Начало загрузки прошивки";
inline const std::string kLoading = "Загрузка прошивки";
inline const std::string kEndLoading = "Загрузка прошивки завершена";
inline const std::string kCancelLoading = "Загрузка прошивки прервана пользователем";
inline const std::string kNoCarrier = "Отсутствие связи"; // index 7; the boot loader's one is index 9
inline const std::string kNoLoading = "Загрузка прошивки невозможна";
enum PageIndex { kNoCarrierIndex = 7, kNoCarrierLoadIndex = 9 };

// First lines of the outcome texts.
inline const std::string kText135 = "Не совпадают идентификаторы прошивок!";
inline const std::string kText141 = "Не установлена связь между компьютером и прибором по протоколу TULM!";
inline const std::string kText142 = "Не удалось считать идентификатор прибора!";
inline const std::string kText143 = "Не удалось считать версию прибора!";
inline const std::string kText157 = "Не совпадают идентификаторы прошивок!";
inline const std::string kText158 = "Прошивки не совместимы!";
inline const std::string kText159 = "Не совпадает контрольная сумма!";
inline const std::string kText160 = "Не установлена связь между прибором и компьютером!";
inline const std::string kText186 = "Не удалось открыть порт. Возможно порт занят.";
inline const std::string kLoaded = "Прошивка 1.16 успешно загружена.";
inline const std::string kCancelQuestion =
    "Прерывание загрузки приведет к неработоспособности прибора.\nПрервать загрузку?";
inline const std::string kQuitQuestion = "Вы действительно хотите завершить программу?";

inline std::string PortBusyText(const std::string& port) {
    return "Порт " + port +
           " занят. Выберите другой порт или закройте приложения, которые могут его использовать.";
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM holding exactly the given ports, in that order, for the life
// of this object; the values it held before are put back afterwards. The key is volatile (it lives
// as long as the wineserver), and the tests that change it run alone (RUN_SERIAL).
class PortList {
  public:
    explicit PortList(const std::vector<std::string>& ports) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        for (DWORD index = 0;; ++index) {
            Value value;
            wchar_t name[260];
            BYTE data[1024];
            DWORD name_length = 260, size = sizeof data;
            if (RegEnumValueW(key_, index, name, &name_length, nullptr, &value.type, data, &size) !=
                ERROR_SUCCESS)
                break;
            value.name.assign(name, name_length);
            value.data.assign(data, data + size);
            saved_.push_back(value);
        }
        for (const Value& value : saved_)
            RegDeleteValueW(key_, value.name.c_str());
        // Values are listed in the order of their names.
        for (std::size_t i = 0; i < ports.size(); ++i)
            Set(L"\\Device\\ZorvaneE2E" + std::to_wstring(10 + i), zdriver::Wide(ports[i]));
    }

    ~PortList() {
        if (!key_)
            return;
        for (DWORD index = 0;;) {
            wchar_t name[260];
            DWORD name_length = 260;
            if (RegEnumValueW(key_, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            if (RegDeleteValueW(key_, name) != ERROR_SUCCESS)
                ++index;
        }
        for (const Value& value : saved_)
            RegSetValueExW(key_, value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
        RegCloseKey(key_);
    }

    bool ok() const { return key_ != nullptr; }

  private:
    struct Value {
        std::wstring name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    void Set(const std::wstring& name, const std::wstring& port) {
        RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                       static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    std::vector<Value> saved_;
};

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

    bool Start() {
        static int launches = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        desktop_ = "ze2e-" + std::to_string(GetCurrentProcessId()) + "-" + info->name() + "-" +
                   std::to_string(++launches);
        for (char& c : desktop_)
            if (c == '/')
                c = '-';
        if (!zdriver::LaunchOnDesktop(desktop_, L"\"" + ExeDir() + L"zorvane.exe\"", &explorer_) ||
            !zdriver::WaitDesktop(desktop_, kStartMs) || !zdriver::AttachDesktop(desktop_))
            return false;
        sheet_ = zdriver::WaitSheet(kStartMs);
        if (!sheet_)
            return false;
        GetWindowThreadProcessId(sheet_, &pid_);
        process_ = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
                               FALSE, pid_);
        return process_ != nullptr;
    }

    // Ends whatever is left of the program and of its desktop's explorer.
    void Stop() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
                TerminateProcess(process_, 0);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
            process_ = nullptr;
        }
        if (explorer_.hProcess) {
            if (WaitForSingleObject(explorer_.hProcess, 500) != WAIT_OBJECT_0)
                TerminateProcess(explorer_.hProcess, 0);
            CloseHandle(explorer_.hThread);
            CloseHandle(explorer_.hProcess);
            explorer_ = {};
        }
        sheet_ = nullptr;
        pid_ = 0;
    }

    bool Ended(int timeout_ms) const {
        return process_ && WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0;
    }

    HWND sheet() const { return sheet_; }
    DWORD pid() const { return pid_; }

    Footprint Measure() const {
        Footprint f;
        if (!GetProcessHandleCount(process_, &f.handles) || f.handles == 0)
            f.handles = CountHandles(pid_);
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process_, &counters, sizeof counters))
            f.working_set = counters.WorkingSetSize;
        return f;
    }

    std::string Title() const { return zdriver::HeaderTitle(sheet_); }
    int Index() const { return zdriver::CurrentPageIndex(sheet_); }
    std::string Text() const {
        std::string text;
        zdriver::PageText(sheet_, &text);
        return text;
    }
    // "title [index]: first line of the text", for messages and the scenario tables.
    std::string Where() const {
        const std::string text = Text();
        return Title() + " [" + std::to_string(Index()) + "]: " + text.substr(0, text.find('\n'));
    }

    bool On(const std::string& title, int timeout_ms = kPageMs, int index = -1) const {
        return zdriver::WaitPage(sheet_, title, timeout_ms, index);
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

    // Presses a button once it is enabled (buttons change by posted messages after a page change).
    bool Press(zdriver::Button button, int timeout_ms = 5000) const {
        return zdriver::WaitUntil([&] { return zdriver::GetButton(sheet_, button).enabled; }, timeout_ms) &&
               zdriver::Press(sheet_, button);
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
                HWND table = GetDlgItem(zdriver::CurrentPage(sheet_), 1000);
                return table && SendMessageW(table, LVM_GETITEMCOUNT, 0, 0) > 0;
            },
            5000);
    }

    // The message box the wizard shows, its text, and the button pressed on it.
    bool AnswerBox(const std::string& text, int button, int timeout_ms = kPageMs) const {
        HWND box = zdriver::WaitMessageBox(timeout_ms, pid_);
        zdriver::MessageBoxInfo info;
        if (!box || !zdriver::ReadMessageBox(box, &info) || info.text != text)
            return false;
        return zdriver::Answer(box, button) && zdriver::WaitGone(box, 5000);
    }
    std::string BoxText(int timeout_ms) const {
        HWND box = zdriver::WaitMessageBox(timeout_ms, pid_);
        zdriver::MessageBoxInfo info;
        return box && zdriver::ReadMessageBox(box, &info) ? info.text : std::string();
    }

    // The loading page's progress bar position (records sent so far), -1 when not on that page.
    int Progress() const {
        HWND bar = GetDlgItem(zdriver::CurrentPage(sheet_), 1006);
        if (!bar || Title() != kLoading)
            return -1;
        return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    }

    // Saves a screenshot of the desktop under <build>/screenshots.
    void Shot(const std::string& name) const {
        CreateDirectoryW(BuildPath("screenshots").c_str(), nullptr);
        Sleep(150); // the last posted changes paint first
        zdriver::Screenshot(BuildPath("screenshots/e2e_" + name + ".png"));
    }

  private:
    static std::wstring ExeDir() {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dir(path);
        return dir.substr(0, dir.find_last_of(L"\\/") + 1);
    }
    static std::wstring BuildPath(const std::string& relative) {
        return zdriver::Wide("Z:" + std::string(ZORVANE_BINARY_DIR) + "/" + relative);
    }

    std::string desktop_;
    PROCESS_INFORMATION explorer_{};
    HWND sheet_ = nullptr;
    DWORD pid_ = 0;
    HANDLE process_ = nullptr;
};

// How many times the reliability loops run: `name` from the environment (the on-demand soak sets
// it), else `fallback`.
inline int Repeats(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

} // namespace e2e
