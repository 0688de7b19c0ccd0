// End-to-end driver, the search for instruments: the link under a page's text that opens it, and
// its dialog (what it shows, its buttons, the instruments it found).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ids_wizard.h"

namespace zdriver {

// The dialog's caption.
inline constexpr char kFindTitle[] = "Поиск прибора";

// Clicks the link whose text is `link_text` in the active page's text control, as the mouse does
// (button down and up, posted, at the link's first character). False if the text has no such link.
bool ClickPageLink(HWND sheet, const std::string& link_text);
// The search dialog of process `process_id` (any process when 0), or null; waits up to timeout_ms.
HWND WaitFindDialog(int timeout_ms, DWORD process_id = 0);
// Presses a button of the dialog (posted, so that a dialog that closes does not hold the driver).
bool PressFindButton(HWND dialog, int id);
// Clicks a check box of the dialog (posted, as a mouse click arrives); true once it shows `checked`.
bool SetFindCheckBox(HWND dialog, int id, bool checked, int timeout_ms);
// The text of a control of the dialog.
std::string FindDialogText(HWND dialog, int id);
// The rows of the instruments found: port, rate, parity, address, "dev", "ver".
std::vector<std::vector<std::string>> FoundRows(HWND dialog);
// Selects a found instrument's row with a click.
bool ChooseFoundRow(HWND dialog, int row);

} // namespace zdriver
