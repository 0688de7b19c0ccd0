// Starts the wizard program and watches what it shows, from outside, the way a user would see it:
//
//   startup_check TARGET.exe MODE
//
// MODE not-found | unreadable | invalid-argument: the program must show exactly one message box,
// captioned "Загрузчик прошивки", with that failure's text, then end (status 1) once it is answered,
// without ever showing the wizard.
// MODE wizard | wizard-untitled: the program must show the wizard without any message box first,
// titled with the ProductName of TARGET's version resource (wizard), or with an empty title when
// TARGET has no version resource (wizard-untitled); the wizard is then closed through its close
// command and the confirmation, and the program must end with status 0.
//
// Prints one line beginning "startup-check: PASS" or "startup-check: FAIL" and exits 0 or 1.
// Run it on a Wine desktop (explorer /desktop=...) so that the program's windows are on it too.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ids_wizard.h"
#include "text/utf16.h"

namespace {

using text::Narrow;

constexpr wchar_t kCaption[] = L"Загрузчик прошивки";
constexpr wchar_t kCloseQuestion[] = L"Вы действительно хотите завершить программу?";
constexpr int kNextButton = IDC_WIZARD_NEXT;
constexpr int kMessageBoxText = 0xFFFF;
constexpr DWORD kTimeoutMs = 60000;

std::wstring WindowText(HWND hwnd) {
    if (hwnd == nullptr)
        return {};
    wchar_t buffer[1024] = {};
    // WM_GETTEXT with a time-out: a window of a hung program must not hang the check.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, 2000, &result);
    return buffer;
}

struct Windows {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
    auto* w = reinterpret_cast<Windows*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == w->pid && IsWindowVisible(hwnd))
        w->found.push_back(hwnd);
    return TRUE;
}

bool IsMessageBox(HWND hwnd) {
    return GetDlgItem(hwnd, kMessageBoxText) != nullptr && GetDlgItem(hwnd, kNextButton) == nullptr;
}

bool IsSheet(HWND hwnd) {
    return GetDlgItem(hwnd, kNextButton) != nullptr;
}

// TARGET's own "ProductName", read from the file independently of the program.
bool FileProductName(const std::wstring& path, std::wstring& name) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return false;
    std::vector<BYTE> info(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data()))
        return false;
    WORD* pair = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pair),
                        &length) ||
        length < 4)
        return false;
    wchar_t query[80];
    swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\ProductName", pair[0], pair[1]);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return false;
    name = value;
    return true;
}

int Fail(const std::string& why) {
    std::printf("startup-check: FAIL %s\n", why.c_str());
    std::fflush(stdout);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3)
        return Fail(
            "usage: startup_check TARGET.exe not-found|unreadable|invalid-argument|wizard|wizard-untitled");
    const std::wstring target = argv[1];
    const std::wstring mode = argv[2];

    std::wstring expectedText;
    bool expectWizard = false;
    std::wstring expectedTitle;
    if (mode == L"not-found") {
        expectedText = L"IDR_RT_RCDATA_INFO not found!";
    } else if (mode == L"unreadable") {
        expectedText = L"Ошибка чтения ресурсов.";
    } else if (mode == L"invalid-argument") {
        expectedText = L"Пакет прошивки в программе поврежден: answer_timeout = -1 (допустимо: 1–65535).";
    } else if (mode == L"wizard") {
        expectWizard = true;
        if (!FileProductName(target, expectedTitle) || expectedTitle.empty())
            return Fail("the program has no ProductName in its version resource");
    } else if (mode == L"wizard-untitled") {
        expectWizard = true;
        std::wstring name;
        if (FileProductName(target, name))
            return Fail("the program has a ProductName: " + Narrow(name));
    } else {
        return Fail("unknown mode " + Narrow(mode));
    }

    std::wstring commandLine = L"\"" + target + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(target.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return Fail("cannot start the program, error " + std::to_string(GetLastError()));
    CloseHandle(pi.hThread);

    std::vector<std::wstring> boxes; // texts of every message box seen, in order
    bool sheetSeen = false, closeSent = false;
    std::string problem;
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
        if (GetTickCount() - start > kTimeoutMs) {
            problem = "the program did not end within 60 s";
            break;
        }
        Windows w{pi.dwProcessId, {}};
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&w));
        for (HWND hwnd : w.found) {
            if (IsMessageBox(hwnd)) {
                const std::wstring text = WindowText(GetDlgItem(hwnd, kMessageBoxText));
                const std::wstring caption = WindowText(hwnd);
                if (boxes.empty() || boxes.back() != text)
                    boxes.push_back(text);
                if (caption != kCaption && problem.empty())
                    problem = "message box caption \"" + Narrow(caption) + "\"";
                // Answer it: Yes to the close question, OK to anything else.
                const int button = GetDlgItem(hwnd, IDYES) != nullptr ? IDYES : IDOK;
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(hwnd, button)));
            } else if (IsSheet(hwnd) && !closeSent) {
                sheetSeen = true;
                const std::wstring title = WindowText(hwnd);
                if (title != expectedTitle && problem.empty())
                    problem =
                        "wizard title \"" + Narrow(title) + "\", expected \"" + Narrow(expectedTitle) + "\"";
                // Posted: the close question blocks the sheet until it is answered.
                PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                closeSent = true;
            }
        }
        Sleep(30);
    }
    DWORD status = STILL_ACTIVE;
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &status);
    else
        TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hProcess);

    if (!problem.empty())
        return Fail(problem);
    std::string seen;
    for (const auto& b : boxes)
        seen += " [" + Narrow(b) + "]";
    if (expectWizard) {
        if (!sheetSeen)
            return Fail("no wizard appeared; message boxes:" + seen);
        if (boxes.size() != 1 || boxes[0] != kCloseQuestion)
            return Fail("expected only the close question, saw:" + seen);
        if (status != 0)
            return Fail("exit status " + std::to_string(status) + ", expected 0");
    } else {
        if (sheetSeen)
            return Fail("the wizard appeared after a failed start-up");
        if (boxes.size() != 1 || boxes[0] != expectedText)
            return Fail("expected one message box \"" + Narrow(expectedText) + "\", saw:" + seen);
        if (status != 1)
            return Fail("exit status " + std::to_string(status) + ", expected 1");
    }
    std::printf("startup-check: PASS %s\n", Narrow(mode).c_str());
    std::fflush(stdout);
    return 0;
}
