// The recorder of power_model.h.
#include "tests/wine/power_model.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "text/utf16.h"

namespace power_model {
namespace {

// Serialises every recorded call, so lines written from the worker thread and from the window's
// thread never interleave in the log, and the two sets stay consistent.
std::mutex lock;
std::set<HANDLE> requests; // power requests not closed yet
std::set<HWND> blocked;    // windows with a shutdown block reason

// Opens, appends and closes the log on each line, so another process can read it while the program
// runs; without the variable the call is still modelled, only not written.
void Write(const std::string& line) {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"ZORVANE_POWER_LOG", path, MAX_PATH) == 0)
        return;
    if (FILE* file = _wfopen(path, L"ab")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

// Narrows the wide text and wraps it in double quotes, so L"abc" becomes "abc" with its quotes.
std::string Quoted(const wchar_t* text) {
    std::string quoted(1, '"');
    quoted += text::Narrow(text);
    quoted += '"';
    return quoted;
}

// Whether `request` is an open request; an unknown handle fails as Windows fails it.
BOOL Known(HANDLE request) {
    if (requests.count(request) != 0)
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

const char* TypeName(POWER_REQUEST_TYPE type) {
    switch (type) {
    case PowerRequestSystemRequired:
        return "system";
    case PowerRequestDisplayRequired:
        return "display";
    case PowerRequestAwayModeRequired:
        return "away";
    default:
        return "other";
    }
}

} // namespace

// The request line is written before the handle is made, so a failed creation still shows in the
// log, with no close after it.
HANDLE PowerCreateRequest(REASON_CONTEXT* context) {
    std::lock_guard<std::mutex> guard(lock);
    std::string reason = "<none>";
    if (context != nullptr && (context->Flags & POWER_REQUEST_CONTEXT_SIMPLE_STRING) &&
        context->Reason.SimpleReasonString != nullptr)
        reason = Quoted(context->Reason.SimpleReasonString);
    Write("request " + reason);
    // A handle of the process's own, closed with CloseHandle as Windows' request is.
    HANDLE request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (request == nullptr)
        return INVALID_HANDLE_VALUE;
    requests.insert(request);
    return request;
}

BOOL PowerSetRequest(HANDLE request, POWER_REQUEST_TYPE type) {
    std::lock_guard<std::mutex> guard(lock);
    // The line is written even for an unknown handle; only the result tells the two apart.
    Write(std::string("set ") + TypeName(type));
    return Known(request);
}

BOOL PowerClearRequest(HANDLE request, POWER_REQUEST_TYPE type) {
    std::lock_guard<std::mutex> guard(lock);
    Write(std::string("clear ") + TypeName(type));
    return Known(request);
}

BOOL CloseHandle(HANDLE handle) {
    std::lock_guard<std::mutex> guard(lock);
    // Only a handle made by PowerCreateRequest logs "close"; any other handle goes to the real
    // CloseHandle with no line.
    if (requests.erase(handle) != 0)
        Write("close");
    return ::CloseHandle(handle);
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    std::lock_guard<std::mutex> guard(lock);
    char line[40];
    // "thread-state 0x" and eight hex digits come to 23 characters, within the 40-byte buffer.
    std::snprintf(line, sizeof line, "thread-state 0x%08lx", static_cast<unsigned long>(flags));
    Write(line);
    return ::SetThreadExecutionState(flags);
}

BOOL ShutdownBlockReasonCreate(HWND window, LPCWSTR reason) {
    std::lock_guard<std::mutex> guard(lock);
    // The line is written before the checks, so a refused registration is still recorded.
    Write("block " + Quoted(reason != nullptr ? reason : L""));
    // Only the thread that created the window may register its reason.
    if (!IsWindow(window) || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    blocked.insert(window);
    return TRUE;
}

BOOL ShutdownBlockReasonDestroy(HWND window) {
    std::lock_guard<std::mutex> guard(lock);
    Write("unblock");
    // A second destroy, or one for a window never blocked, fails with ERROR_INVALID_PARAMETER.
    if (blocked.erase(window) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

} // namespace power_model
