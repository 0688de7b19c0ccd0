// The tools' console on Windows: the command line arrives in UTF-16 and becomes UTF-8 (inside the
// tools every text is UTF-8, and so is what they write, to a console whose output code page is set
// to UTF-8 and to a pipe alike); Ctrl-C and Ctrl-Break cancel.
#include "tools/console.h"

#include <windows.h>

#include "tools/tulm/utf8_arguments.h"

namespace {

std::atomic<bool>* g_cancel = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && g_cancel != nullptr) {
        g_cancel->store(true);
        return TRUE;
    }
    return FALSE;
}

} // namespace

namespace console {

void CatchInterrupt(std::atomic<bool>& cancel) {
    g_cancel = &cancel;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StderrIsTerminal() {
    // A console takes the progress lines' escape sequences only in its virtual-terminal mode.
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) &&
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
}

} // namespace console

int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    return ToolMain(tulm::Utf8Arguments(argc, argv));
}
