/*
 * Drives the instrument search from outside the wizard: it finds a link's text in the active
 * page's rich edit and posts a click at its first character, then waits for the search dialog by
 * its caption among visible top-level windows. Once the dialog is up, it presses its buttons, sets
 * its check boxes and reads its list of found instruments through the table reader. Window texts
 * are read with SendMessageTimeoutW (SMTO_ABORTIFHUNG, 2000 ms), so a hung wizard yields an empty
 * string instead of blocking the driver.
 */
#include "tools/driver/find_driver.h"

#include <richedit.h>

#include "tools/driver/table_driver.h"
#include "tools/driver/wizard_driver.h"

namespace zdriver {

namespace {

// The rich edit's text as WM_GETTEXT gives it, with "\r\n" where the control holds one "\r".
int CharacterIndex(const std::wstring& text, std::size_t at) {
    // Counts every character before `at` except a '\n' right after '\r', turning an offset in the
    // text into the control's character index; for "a\r\nb" and at 3 ('b') it counts 'a' and '\r'
    // and skips '\n', giving 2.
    int index = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (!(text[i] == L'\n' && i > 0 && text[i - 1] == L'\r'))
            ++index;
    return index;
}

std::wstring WindowTextWide(HWND hwnd) {
    DWORD_PTR length = 0;
    // A failed or timed-out length query gives an empty string.
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return std::wstring();
    // One more than the length leaves room for the terminator WM_GETTEXT writes.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &got);
    // Taking the smaller of the copied count and the length drops the terminator, and the tail if
    // the text got shorter between the two messages.
    text.resize(got < length ? got : length);
    return text;
}

} // namespace

bool ClickPageLink(HWND sheet, const std::string& link_text) {
    HWND page = CurrentPage(sheet);
    HWND text = page ? GetDlgItem(page, kTextControl) : nullptr;
    if (!text)
        return false;
    const std::wstring shown = WindowTextWide(text);
    // Only the first occurrence of the link text is clicked.
    const std::size_t at = shown.find(Wide(link_text));
    if (at == std::wstring::npos)
        return false;
    // Rich edit 2.0 answers EM_POSFROMCHAR with the position packed into the result when the
    // character's index comes as wParam.
    const auto packed = static_cast<DWORD>(SendMessageW(text, EM_POSFROMCHAR, CharacterIndex(shown, at), 0));
    // The point sits 3 pixels right of and below the position EM_POSFROMCHAR returned, so the
    // click falls on the character rather than on its corner.
    const LPARAM point = MAKELPARAM(LOWORD(packed) + 3, HIWORD(packed) + 3);
    return PostMessageW(text, WM_LBUTTONDOWN, MK_LBUTTON, point) &&
           PostMessageW(text, WM_LBUTTONUP, 0, point);
}

HWND WaitFindDialog(int timeout_ms, DWORD process_id) {
    const std::wstring title = Wide(kFindTitle);
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND hwnd : TopLevelWindows()) {
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                // The caption must match exactly, and with process_id 0 a window of any process
                // counts; null comes back if none appears within timeout_ms.
                if ((process_id == 0 || pid == process_id) && IsWindowVisible(hwnd) &&
                    WindowTextWide(hwnd) == title) {
                    found = hwnd;
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    return found;
}

bool PressFindButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    // A disabled button or a missing one gives false; otherwise the dialog gets the WM_COMMAND a
    // click of that button would send it.
    return button && IsWindowEnabled(button) &&
           PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool SetFindCheckBox(HWND dialog, int id, bool checked, int timeout_ms) {
    HWND box = GetDlgItem(dialog, id);
    if (!box || !IsWindowEnabled(box))
        return false;
    const auto shows = [&] { return (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) == checked; };
    // The box is clicked only when it shows the other state, so a box already showing `checked` is
    // not toggled back.
    if (!shows())
        PostMessageW(box, BM_CLICK, 0, 0);
    return WaitUntil(shows, timeout_ms);
}

std::string FindDialogText(HWND dialog, int id) {
    return Utf8(WindowTextWide(GetDlgItem(dialog, id)));
}

std::vector<std::vector<std::string>> FoundRows(HWND dialog) {
    std::vector<TableRow> rows;
    std::vector<std::vector<std::string>> cells;
    // An unreadable list gives no rows; the editable flags of each row are dropped.
    if (ReadTable(GetDlgItem(dialog, IDC_FIND_LIST), &rows))
        for (const TableRow& row : rows)
            cells.push_back(row.cells);
    return cells;
}

bool ChooseFoundRow(HWND dialog, int row) {
    // The click goes to column 0 of the row.
    return ClickCell(GetDlgItem(dialog, IDC_FIND_LIST), row, 0);
}

} // namespace zdriver
