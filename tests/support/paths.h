// Where the tests under Wine find the programs they start and put what they write: the folder of
// the running test program, the build tree as Windows sees it, names that tests running side by
// side do not share, and the screenshots folder.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/driver/wizard_driver.h"

namespace wine_test {

// The folder of the running test program, where the programs it starts are built too.
inline std::wstring ExeDir() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// A path of this machine, as a program under Wine sees it.
inline std::wstring HostPath(const std::string& path) {
    return zdriver::Wide("Z:" + path);
}

// A path in the build tree, as Windows sees it.
inline std::wstring BuildPath(const std::string& relative) {
    return HostPath(std::string(ZORVANE_BINARY_DIR) + "/" + relative);
}

// A name of this process and test (and of the test's `launch`-th start, when given), for desktops
// and files that tests running side by side share.
inline std::string UniqueName(const char* what, int launch = 0) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
    if (launch > 0) {
        name += '-';
        name += std::to_string(launch);
    }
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

// Saves a screenshot of this thread's desktop as <build>/screenshots/<name>.png, once the last
// posted changes have painted.
inline bool Shot(const std::string& name) {
    CreateDirectoryW(BuildPath("screenshots").c_str(), nullptr);
    Sleep(150);
    return zdriver::Screenshot(BuildPath("screenshots/" + name + ".png"));
}

} // namespace wine_test
