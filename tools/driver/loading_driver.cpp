/*
 * Reads the progress bar, stage and time texts and a check box of the wizard's active page, looked
 * up by control ID on the page CurrentPage returns, and turns them into zdriver commands and their
 * printed lines. Each getter fails, or reports a missing control, when the active page has no
 * control with that ID. RunLoadingCommand expects args[0] to be a command that LoadingCommandArity
 * accepts, with an argument count in its range.
 */
#include "tools/driver/loading_driver.h"

#include "tools/driver/wizard_driver.h"

#include <commctrl.h>

#include <cstdlib>

namespace zdriver {

namespace {

HWND PageControl(HWND sheet, int id) {
    HWND page = CurrentPage(sheet);
    return page != nullptr ? GetDlgItem(page, id) : nullptr;
}

bool ControlOfPage(HWND sheet, int id, std::string* text) {
    HWND control = PageControl(sheet, id);
    return control != nullptr && ControlText(control, text);
}

} // namespace

bool GetProgress(HWND sheet, ProgressState* state) {
    HWND bar = PageControl(sheet, kProgressControl);
    wchar_t name[32] = {};
    // The class name check rejects a control with that ID that is not a progress bar; the name
    // buffer holds 32 characters.
    if (bar == nullptr || !GetClassNameW(bar, name, 32) || std::wstring(name) != PROGRESS_CLASSW)
        return false;
    // With a null PBRANGE the limits come back as results: no pointer crosses the processes.
    state->position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
    // With wParam TRUE, PBM_GETRANGE returns the low limit, and with FALSE the high one.
    state->low = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
    state->high = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
    return true;
}

bool StageText(HWND sheet, std::string* text) {
    return ControlOfPage(sheet, kStageControl, text);
}

bool TimeText(HWND sheet, std::string* text) {
    return ControlOfPage(sheet, kTimeControl, text);
}

CheckBoxState GetCheckBox(HWND sheet, int id) {
    CheckBoxState state;
    HWND box = PageControl(sheet, id);
    // A missing control leaves every field false, so callers tell it apart from a disabled,
    // unticked box by `exists`.
    if (box == nullptr)
        return state;
    state.exists = true;
    state.enabled = IsWindowEnabled(box) != FALSE;
    state.checked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    return state;
}

const char kLoadingUsage[] =
    "  progress                       print the page's progress bar: position, low, high\n"
    "  stage | time                   print the loading page's stage or time text\n"
    "  check [ID]                     print a check box (1005): shown, enabled, ticked\n";

// The pairs give the minimum and maximum count of arguments after the command itself.
std::pair<int, int> LoadingCommandArity(const std::string& command) {
    if (command == "progress" || command == "stage" || command == "time")
        return {0, 0};
    if (command == "check")
        return {0, 1};
    return {-1, -1};
}

bool RunLoadingCommand(HWND sheet, const std::vector<std::string>& args, std::vector<std::string>* printed) {
    const std::string& command = args[0];
    if (command == "progress") {
        ProgressState state;
        if (!GetProgress(sheet, &state)) {
            printed->push_back("the page has no progress bar");
            return false;
        }
        printed->push_back("position=" + std::to_string(state.position) +
                           "\tlow=" + std::to_string(state.low) + "\thigh=" + std::to_string(state.high));
        return true;
    }
    if (command == "stage" || command == "time") {
        std::string text;
        if (!(command == "stage" ? StageText(sheet, &text) : TimeText(sheet, &text))) {
            printed->push_back("the page has no " + command + " text");
            return false;
        }
        printed->push_back(text);
        return true;
    }
    // Any command not handled above is taken as "check". A non-numeric ID parses as 0 through
    // atoi, and with no argument the default control is read.
    const int id = args.size() > 1 ? std::atoi(args[1].c_str()) : kCheckBoxControl;
    const CheckBoxState state = GetCheckBox(sheet, id);
    if (!state.exists) {
        printed->push_back("the page has no control " + std::to_string(id));
        return false;
    }
    // "shown" is always yes here because a missing control returned above.
    printed->push_back(std::string("shown=yes\tenabled=") + (state.enabled ? "yes" : "no") +
                       "\tticked=" + (state.checked ? "yes" : "no"));
    return true;
}

} // namespace zdriver
