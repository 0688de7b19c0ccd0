/*
 * Delivers the session-end and power messages Windows sends to the wizard's sheet and wraps them
 * as zdriver commands. Every message is sent synchronously through SendToSheet, so a call returns
 * only after the sheet has handled it or kSessionAnswerMs has passed. Failure here means no answer
 * in time, and the command then prints "the sheet did not answer".
 */
#include "tools/driver/session_driver.h"

namespace zdriver {

namespace {

bool SendToSheet(HWND sheet, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR* answer) {
    // SMTO_NORMAL does not give up early on a window that looks hung, so a sheet busy with its
    // upload is waited for up to the full timeout.
    return SendMessageTimeoutW(sheet, msg, wParam, lParam, SMTO_NORMAL, kSessionAnswerMs, answer) != 0;
}

} // namespace

bool QueryEndSession(HWND sheet, bool* may_end) {
    DWORD_PTR answer = 0;
    if (!SendToSheet(sheet, WM_QUERYENDSESSION, 0, 0, &answer))
        return false;
    *may_end = answer != FALSE;
    return true;
}

bool EndSession(HWND sheet, bool ending) {
    DWORD_PTR answer = 0;
    // The reply to WM_ENDSESSION is not used; only whether the sheet handled it in time matters.
    return SendToSheet(sheet, WM_ENDSESSION, ending ? TRUE : FALSE, 0, &answer);
}

bool PowerBroadcast(HWND sheet, WPARAM event) {
    DWORD_PTR answer = 0;
    return SendToSheet(sheet, WM_POWERBROADCAST, event, 0, &answer);
}

const char kSessionUsage[] =
    "  query-end-session              ask whether the session may end: prints \"end\" or \"wait\"\n"
    "  end-session [now|cancelled]    the session ends now (default), or its end was called off\n"
    "  power suspend|resume           the computer goes to sleep, or is back from it\n";

std::pair<int, int> SessionCommandArity(const std::string& command) {
    if (command == "query-end-session")
        return {0, 0};
    if (command == "end-session")
        return {0, 1};
    if (command == "power")
        return {1, 1};
    return {-1, -1};
}

bool RunSessionCommand(HWND sheet, const std::vector<std::string>& args, std::vector<std::string>* printed) {
    const std::string& command = args[0];
    if (command == "query-end-session") {
        bool may_end = false;
        if (!QueryEndSession(sheet, &may_end)) {
            printed->push_back("the sheet did not answer");
            return false;
        }
        printed->push_back(may_end ? "end" : "wait");
        return true;
    }
    if (command == "end-session") {
        // Without an argument the session ends now; "cancelled" sends wParam FALSE.
        const std::string how = args.size() > 1 ? args[1] : "now";
        if (how != "now" && how != "cancelled") {
            printed->push_back("end-session takes now or cancelled");
            return false;
        }
        if (!EndSession(sheet, how == "now")) {
            printed->push_back("the sheet did not answer");
            return false;
        }
        return true;
    }
    if (command == "power") {
        WPARAM event = 0;
        // args[1] is read unchecked: the command relies on the arity {1, 1} having been enforced.
        if (args[1] == "suspend")
            event = PBT_APMSUSPEND;
        else if (args[1] == "resume")
            event = PBT_APMRESUMEAUTOMATIC;
        else {
            printed->push_back("power takes suspend or resume");
            return false;
        }
        if (!PowerBroadcast(sheet, event)) {
            printed->push_back("the sheet did not answer");
            return false;
        }
        return true;
    }
    // A command that is none of these returns false without printing anything.
    return false;
}

} // namespace zdriver
