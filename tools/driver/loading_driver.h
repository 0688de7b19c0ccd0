// End-to-end driver, loading pages: the loading page's progress bar, stage and time texts, and the
// begin-download page's check box, read from another process.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "ids_wizard.h"

namespace zdriver {

// Controls of the loading and begin-download pages.
inline constexpr int kCheckBoxControl = IDC_FACTORY_SETTINGS;
inline constexpr int kProgressControl = IDC_PROGRESS;
inline constexpr int kStageControl = IDC_STAGE_TEXT;
inline constexpr int kTimeControl = IDC_TIME_TEXT;

struct ProgressState {
    int position = 0;
    int low = 0;
    int high = 0;
};

struct CheckBoxState {
    bool exists = false;
    bool enabled = false;
    bool checked = false;
};

// The active page's progress bar; false if the page has none.
bool GetProgress(HWND sheet, ProgressState* state);
// The active page's stage text (1007) and time text (1008); false if the page has none.
bool StageText(HWND sheet, std::string* text);
bool TimeText(HWND sheet, std::string* text);
// A check box of the active page (1005 by default).
CheckBoxState GetCheckBox(HWND sheet, int id = kCheckBoxControl);

// zdriver's commands for these: "progress", "stage", "time", "check [ID]".
// {minimum, maximum} number of arguments, {-1, -1} for a command that is none of these.
std::pair<int, int> LoadingCommandArity(const std::string& command);
// Runs one of them on the sheet; the lines to print go to `printed`. False when it found nothing.
bool RunLoadingCommand(HWND sheet, const std::vector<std::string>& args, std::vector<std::string>* printed);
// Their lines of zdriver's usage text.
extern const char kLoadingUsage[];

} // namespace zdriver
