// End-to-end driver: finds the wizard's windows from another process and works them as a person would.
//
// Everything here talks to the wizard only through window messages and window handles, so it runs
// in any process on the same desktop as the wizard (desktop.h): the zdriver.exe console program, or
// a test program that links this library. Texts come back as UTF-8.
//
// Reading the header title. The Wizard97 header is painted by the sheet itself; no window holds its
// text. The wizard's pages therefore publish their header title and subtitle as window properties
// of the page window (kHeaderTitleProp, kHeaderSubtitleProp), each holding a global atom whose name
// is the text. Global atoms are shared by every process of the window station.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ids_wizard.h"
#include "tools/driver/desktop.h"

namespace zdriver {

// Page window properties through which a page publishes its header texts (value: a global ATOM).
inline constexpr const wchar_t* kHeaderTitleProp = kHeaderTitleProperty;
inline constexpr const wchar_t* kHeaderSubtitleProp = kHeaderSubtitleProperty;

// Child controls of a wizard sheet and of a page.
inline constexpr int kBackButton = IDC_WIZARD_BACK;
inline constexpr int kNextButton = IDC_WIZARD_NEXT;
inline constexpr int kFinishButton = IDC_WIZARD_FINISH;
inline constexpr int kCancelButton = IDCANCEL;
inline constexpr int kTextControl = IDC_TEXT;
// The static control that holds a message box's text.
inline constexpr int kMessageBoxText = 0xFFFF;

enum class Button { Back, Next, Finish, Cancel };

// The sheet's control id of a wizard button.
int ButtonId(Button button);

struct ButtonState {
    bool exists = false;
    bool visible = false;
    bool enabled = false;
    std::string label;
};

struct MessageBoxButton {
    int id = 0; // IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4, IDIGNORE 5, IDYES 6, IDNO 7
    std::string label;
};

struct MessageBoxInfo {
    HWND hwnd = nullptr;
    std::string text;
    std::string caption;
    std::vector<MessageBoxButton> buttons;
    int default_id = 0; // the button that Enter presses, 0 if none
};

// --- The sheet ----------------------------------------------------------------------------------

// The visible wizard sheet: a top-level dialog window with a Next button child. With a non-empty
// title only a sheet whose window title equals it; with a process id only that process's sheet.
HWND FindSheet(const std::string& title = {}, DWORD process_id = 0);
HWND WaitSheet(int timeout_ms, const std::string& title = {}, DWORD process_id = 0);
// The sheet's window title.
std::string WindowText(HWND hwnd);

// The active page window (PSM_GETCURRENTPAGEHWND), and its index in sheet order (-1 if none).
HWND CurrentPage(HWND sheet);
int CurrentPageIndex(HWND sheet);
// The header title and subtitle that the active page publishes; empty if it publishes none.
std::string HeaderTitle(HWND sheet);
std::string HeaderSubtitle(HWND sheet);
// Plain text of the active page's text control (1004), paragraphs separated by "\n".
// False if the page has no such control.
bool PageText(HWND sheet, std::string* text);
// Plain text of any control of another process (WM_GETTEXT), line ends normalised to "\n".
bool ControlText(HWND control, std::string* text);
// The clipboard's CF_UNICODETEXT, line ends normalised to "\n"; false when it holds none.
bool ClipboardText(std::string* text);
// Empties the clipboard, so that a later text on it is known to be new.
bool EmptyClipboardText();
// Whether the active page's text control is enabled.
bool PageTextEnabled(HWND sheet);

ButtonState GetButton(HWND sheet, Button button);
// Clicks a wizard button the way a mouse click does (a posted BM_CLICK, so the wizard may show a
// message box without blocking the driver). A page sets its buttons by a posted message after it
// has become the active page, so a button may be hidden or disabled for a moment after the page
// shows: the press waits up to `wait_ms` for it to be shown and enabled, and refuses (false) a
// button that stays hidden or disabled. 0 refuses at once.
constexpr int kPressWaitMs = 10000;
bool Press(HWND sheet, Button button, int wait_ms = kPressWaitMs);
// PSM_PRESSBUTTON, posted: the sheet's own programmatic press.
bool PressByMessage(HWND sheet, Button button);

// Waits until the active page's header title equals `title` (and, if index >= 0, its index too).
bool WaitPage(HWND sheet, const std::string& title, int timeout_ms, int index = -1);
// Waits until the active page is the one at `index` in sheet order.
bool WaitPageIndex(HWND sheet, int index, int timeout_ms);
// Waits until the active page's text control holds exactly `text` (or, with contains, holds it).
bool WaitPageText(HWND sheet, const std::string& text, int timeout_ms, bool contains = false);

// Alt+F4 as the keyboard sends it: WM_SYSKEYDOWN/WM_SYSKEYUP of F4 with the Alt flag, posted to the
// window that has the keyboard focus in the sheet's thread (the sheet itself if none).
bool AltF4(HWND sheet);
// The close command (posted WM_SYSCOMMAND SC_CLOSE).
bool Close(HWND sheet);
// A key press posted to the focus window of `window`'s thread (or `window` itself).
bool Key(HWND window, UINT vk);

// Waits until the window no longer exists.
bool WaitGone(HWND window, int timeout_ms);

// What Windows tells every top-level window when a serial port arrives (a converter plugged in) or
// has gone: WM_DEVICECHANGE, DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE with the port's name
// (DBT_DEVTYP_PORT). Wine sends nothing of the kind; this sends it to `window` as the system
// would, and returns once the window has handled it.
bool AnnouncePort(HWND window, const std::string& com, bool arrived);

// --- Message boxes ------------------------------------------------------------------------------

// A visible message box (a top-level dialog holding static control 0xFFFF) of the given process
// (any process if 0); nullptr if none.
HWND FindMessageBox(DWORD process_id = 0);
HWND WaitMessageBox(int timeout_ms, DWORD process_id = 0);
bool ReadMessageBox(HWND box, MessageBoxInfo* info);
// Presses a message box button by id (IDYES, IDNO, IDOK, ...), posted. False if the box has none.
bool Answer(HWND box, int button_id);

} // namespace zdriver
