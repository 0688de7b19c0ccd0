// A recorder of the calls by which a program keeps the computer awake and holds a shutdown back,
// for the program's own code compiled once more with those calls routed here
// (tests/wine/power_keep_awake.cpp, tests/wine/power_shutdown_block.cpp).
//
// Wine refuses these calls (they are stubs there), and a test cannot ask Windows what a process
// holds. The power requests and the shutdown block reasons are modelled as Windows 7 and later
// answer them: a request is a handle of its own, set and cleared, and closed with CloseHandle; a
// block reason is registered by the thread that created its window and removed once.
// SetThreadExecutionState goes on to Wine's function. Each call is written as one line to
// the file named by ZORVANE_POWER_LOG (appended and closed at once, so another process reads it
// while the program runs):
//   request "<reason>"        PowerCreateRequest with a simple reason string
//   set system | clear system PowerSetRequest / PowerClearRequest, PowerRequestSystemRequired
//   close                     CloseHandle of a power request
//   thread-state 0x<flags>    SetThreadExecutionState
//   block "<reason>"          ShutdownBlockReasonCreate
//   unblock                   ShutdownBlockReasonDestroy
// Without ZORVANE_POWER_LOG nothing is written.
#pragma once

#include <windows.h>

namespace power_model {

HANDLE PowerCreateRequest(REASON_CONTEXT* context);
BOOL PowerSetRequest(HANDLE request, POWER_REQUEST_TYPE type);
BOOL PowerClearRequest(HANDLE request, POWER_REQUEST_TYPE type);
BOOL CloseHandle(HANDLE handle);
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
BOOL ShutdownBlockReasonCreate(HWND window, LPCWSTR reason);
BOOL ShutdownBlockReasonDestroy(HWND window);

} // namespace power_model
