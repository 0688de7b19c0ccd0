// The wizard program with a hold on its device link, for the tests of an upload worker that
// outlives its stop. With --hold-link=<file>, a thread of its own takes the link's exchange lock
// as soon as that file exists and keeps it until the file is gone: the upload worker then waits at
// its next record, out of reach of the cancel request and of the port's stop event, for as long as
// the test wants (as a worker wedged in the converter's driver would).
#include "wizard/mirelo_app.h"

#include <shellapi.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <thread>

namespace {

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void HoldLinkWhileFileExists(const std::wstring& path) {
    while (!FileExists(path))
        Sleep(20);
    std::lock_guard<std::mutex> hold(App().m_device.exchange_lock);
    while (FileExists(path))
        Sleep(20);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t kHold[] = L"--hold-link=";
    std::wstring hold;
    for (int i = 1; i < argc; ++i)
        if (std::wcsncmp(argv[i], kHold, std::wcslen(kHold)) == 0)
            hold = argv[i] + std::wcslen(kHold);
    LocalFree(argv);
    if (!hold.empty())
        std::thread(HoldLinkWhileFileExists, hold).detach();
    App().InitInstance();
    return App().StartupFailed() ? 1 : 0;
}
