// End-to-end driver, the messages Windows sends when the session ends or the computer sleeps, sent
// to the wizard's sheet from another process as Windows would send them.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace zdriver {

// How long a sent message may take: the wizard may wait for its upload before it answers.
inline constexpr UINT kSessionAnswerMs = 30000;

// WM_QUERYENDSESSION (a shutdown or restart: lParam 0). `may_end`: the answer, true for "end the
// session", false for "not now". False when the sheet did not answer in time.
bool QueryEndSession(HWND sheet, bool* may_end);
// WM_ENDSESSION with `ending` (TRUE: the session ends now, whatever was answered). Returns once the
// sheet has handled it; false when it did not in time.
bool EndSession(HWND sheet, bool ending);
// WM_POWERBROADCAST with `event` (PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, ...), sent.
bool PowerBroadcast(HWND sheet, WPARAM event);

// zdriver's commands for these: "query-end-session", "end-session [now|cancelled]",
// "power suspend|resume".
std::pair<int, int> SessionCommandArity(const std::string& command);
bool RunSessionCommand(HWND sheet, const std::vector<std::string>& args, std::vector<std::string>* printed);
extern const char kSessionUsage[];

} // namespace zdriver
