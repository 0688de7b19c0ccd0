// Helpers of the driver's tests: paths, files, child programs and a wizard on a private desktop.
#pragma once

#include "tools/driver/wizard_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace driver_test {

inline constexpr int kStartMs = 20000;
inline constexpr int kWaitMs = 5000;

// The directory of the running test program, where the programs it starts are built too.
inline std::wstring ExeDir() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// A path in the build tree, as Windows sees it.
inline std::wstring BuildPath(const std::string& relative) {
    return zdriver::Wide("Z:" + std::string(ZORVANE_BINARY_DIR) + "/" + relative);
}

// A name of this process and test, for desktops and files that tests running side by side share.
inline std::string UniqueName(const char* what) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '-';
    return name;
}

inline std::string ReadFile(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file)
        return {};
    std::string data;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, n);
    fclose(file);
    return data;
}

// Runs a program and returns its exit code (-1 if it could not start or did not end in time).
inline int RunProgram(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Starts a wizard program inside its own Wine desktop, attaches the test's thread to that desktop
// and waits for the sheet; ends whatever is left of it afterwards.
class DesktopTest : public ::testing::Test {
  protected:
    void Start(const std::wstring& program) {
        desktop_ = UniqueName("zdrv");
        ASSERT_TRUE(zdriver::LaunchOnDesktop(desktop_, L"\"" + ExeDir() + program + L"\"", &explorer_));
        ASSERT_TRUE(zdriver::WaitDesktop(desktop_, kStartMs));
        ASSERT_TRUE(zdriver::AttachDesktop(desktop_));
        sheet_ = zdriver::WaitSheet(kStartMs);
        ASSERT_NE(sheet_, nullptr);
    }

    void TearDown() override {
        if (sheet_ && IsWindow(sheet_)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(sheet_, &pid);
            if (HANDLE wizard = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                TerminateProcess(wizard, 0);
                CloseHandle(wizard);
            }
        }
        if (explorer_.hProcess) {
            // The desktop's explorer stays while this thread is attached to its desktop, and after
            // a program that was ended by force: it is ended here too.
            if (WaitForSingleObject(explorer_.hProcess, 500) != WAIT_OBJECT_0)
                TerminateProcess(explorer_.hProcess, 0);
            CloseHandle(explorer_.hThread);
            CloseHandle(explorer_.hProcess);
        }
    }

    std::string desktop_;
    PROCESS_INFORMATION explorer_{};
    HWND sheet_ = nullptr;
};

} // namespace driver_test
