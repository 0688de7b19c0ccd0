// End-to-end driver: window search, wizard buttons, message boxes and texts.
#include "tools/driver/wizard_driver.h"

#include <commctrl.h>
#include <dbt.h>
#include <prsht.h>

#include <cstddef>
#include <cwchar>
#include <memory>

namespace zdriver {
namespace {

// Every message sent to the wizard's process gives up after this long rather than hang the driver.
constexpr UINT kSendTimeoutMs = 5000;

// Returns false when the send fails, when the receiving thread is judged hung (SMTO_ABORTIFHUNG),
// or when no answer comes within kSendTimeoutMs. `result` is optional and is written only on
// success, so a caller's default value survives a failure.
bool SendTimed(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    DWORD_PTR value = 0;
    if (!SendMessageTimeoutW(hwnd, msg, wparam, lparam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &value))
        return false;
    if (result)
        *result = static_cast<LRESULT>(value);
    return true;
}

// The zero-filled 64-character buffer gives an empty name if GetClassNameW fails, and a truncated
// name if the class name is longer.
std::wstring ClassName(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

bool IsDialogWindow(HWND hwnd) {
    // Both wizard sheets and message boxes use the system dialog class "#32770". FindSheet and
    // FindMessageBox therefore tell them apart by their child controls.
    return ClassName(hwnd) == L"#32770";
}

// `pid` starts at 0, so if the lookup leaves it untouched the caller gets 0.
DWORD ProcessOf(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

// Folds every "\r\n" and every lone "\r" into "\n" before converting to UTF-8. For example,
// "a\r\nb\rc" becomes "a\nb\nc", and a bare "\n" passes through unchanged.
std::string Normalise(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out.push_back(L'\n');
            // Skips the "\n" that completes a CRLF pair, so the pair yields one newline rather
            // than two.
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return Utf8(out);
}

// The property value carries the atom in its low 16 bits. A null value, as GetPropW returns for a
// missing property, gives atom 0 and so an empty string.
std::string AtomText(HANDLE value) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(value));
    if (!atom)
        return {};
    wchar_t name[256] = {};
    const UINT n = GlobalGetAtomNameW(atom, name, 256);
    // Uses the copied length `n` instead of the whole buffer, so the result has no trailing NULs.
    // A failed lookup returns 0 and gives an empty string, and names longer than 255 characters
    // come back truncated.
    return Utf8(std::wstring(name, n));
}

// The window of `window`'s thread that has the keyboard focus, else `window`.
HWND FocusOf(HWND window) {
    // GetGUIThreadInfo requires cbSize to be set before the call.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // Falls back to `window` itself when the thread id is unknown, the query fails, or no window
    // of that thread has the focus.
    if (thread && GetGUIThreadInfo(thread, &info) && info.hwndFocus)
        return info.hwndFocus;
    return window;
}

// Builds the lParam of a key message. Bits 0-15 hold a repeat count of 1 and bits 16-23 hold the
// scan code. Bit 29 marks Alt held, and bits 30 and 31 (previous state down, key being released)
// are set only for a key-up.
LPARAM KeyData(UINT vk, bool alt, bool up) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    LPARAM data = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (alt)
        data |= LPARAM(1) << 29;
    if (up)
        data |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    return data;
}

} // namespace

// Returns 0 only for a value outside the four enumerators.
int ButtonId(Button button) {
    switch (button) {
    case Button::Back:
        return kBackButton;
    case Button::Next:
        return kNextButton;
    case Button::Finish:
        return kFinishButton;
    case Button::Cancel:
        return kCancelButton;
    }
    return 0;
}

// The buffer has room for the terminating NUL. The final resize uses the count actually copied, so
// a shorter text or a failed read (0) leaves no trailing NULs.
std::string WindowText(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return Utf8(text);
}

// Returns the first top-level window that passes every filter. A Next button child is what
// separates a sheet from other dialogs. A process id of 0 and an empty title each mean that filter
// is skipped.
HWND FindSheet(const std::string& title, DWORD process_id) {
    for (HWND hwnd : TopLevelWindows()) {
        if (!IsWindowVisible(hwnd) || !IsDialogWindow(hwnd) || !GetDlgItem(hwnd, kNextButton))
            continue;
        if (process_id && ProcessOf(hwnd) != process_id)
            continue;
        if (!title.empty() && WindowText(hwnd) != title)
            continue;
        return hwnd;
    }
    return nullptr;
}

// Each poll assigns its result to `found`. A successful wait therefore leaves the sheet there,
// while a failing poll writes nullptr, so WaitUntil's own return value is not needed.
HWND WaitSheet(int timeout_ms, const std::string& title, DWORD process_id) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindSheet(title, process_id)) != nullptr; }, timeout_ms);
    return found;
}

// nullptr when the sheet does not answer within the send timeout; otherwise whatever handle the
// sheet answers.
HWND CurrentPage(HWND sheet) {
    LRESULT page = 0;
    if (!SendTimed(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, &page))
        return nullptr;
    return reinterpret_cast<HWND>(page);
}

// -1 both when there is no current page and when the sheet does not answer the index query.
int CurrentPageIndex(HWND sheet) {
    HWND page = CurrentPage(sheet);
    LRESULT index = -1;
    if (!page || !SendTimed(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0, &index))
        return -1;
    return static_cast<int>(index);
}

// GetPropW yields null when the page publishes no title property; AtomText turns that into an
// empty string.
std::string HeaderTitle(HWND sheet) {
    HWND page = CurrentPage(sheet);
    return page ? AtomText(GetPropW(page, kHeaderTitleProp)) : std::string();
}

std::string HeaderSubtitle(HWND sheet) {
    HWND page = CurrentPage(sheet);
    return page ? AtomText(GetPropW(page, kHeaderSubtitleProp)) : std::string();
}

// Makes two round trips: first the length, then the text into a buffer one longer for the NUL.
// WM_GETTEXT's wParam is that full buffer size. On any failure `*text` is left untouched.
bool ControlText(HWND control, std::string* text) {
    LRESULT length = 0;
    if (!control || !SendTimed(control, WM_GETTEXTLENGTH, 0, 0, &length) || length < 0)
        return false;
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = 0;
    if (!SendTimed(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), &got))
        return false;
    // Clamps the count to [0, length], so the resize stays within the buffer whatever count the
    // control answers, for example if its text changed between the two messages.
    buffer.resize(static_cast<size_t>(got < 0 ? 0 : std::min<LRESULT>(got, length)));
    *text = Normalise(buffer);
    return true;
}

bool ClipboardText(std::string* text) {
    // Another program may hold the clipboard for a moment.
    bool opened = false;
    // Makes at most 50 tries, 20 ms apart, so the wait for a busy clipboard lasts roughly one
    // second.
    for (int attempt = 0; attempt < 50 && !(opened = OpenClipboard(nullptr) != FALSE); ++attempt)
        Sleep(20);
    if (!opened)
        return false;
    bool found = false;
    // `found` is set only when CF_UNICODETEXT data exists and can be locked. A clipboard holding
    // other formats alone gives false and leaves `*text` untouched.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
            *text = Normalise(chars);
            GlobalUnlock(data);
            found = true;
        }
    }
    // Reached on every path after a successful open, so the clipboard is always released before
    // returning.
    CloseClipboard();
    return found;
}

// Makes a single try, unlike ClipboardText's retries, so it fails at once if another program holds
// the clipboard.
bool EmptyClipboardText() {
    if (!OpenClipboard(nullptr))
        return false;
    const bool emptied = EmptyClipboard() != FALSE;
    CloseClipboard();
    return emptied;
}

// False when the sheet reports no page, or when the page has no kTextControl, since GetDlgItem's
// null makes ControlText fail.
bool PageText(HWND sheet, std::string* text) {
    HWND page = CurrentPage(sheet);
    return page && ControlText(GetDlgItem(page, kTextControl), text);
}

// False when there is no current page or no text control on it.
bool PageTextEnabled(HWND sheet) {
    HWND page = CurrentPage(sheet);
    HWND control = page ? GetDlgItem(page, kTextControl) : nullptr;
    return control && IsWindowEnabled(control);
}

// The button is looked up on the sheet, not the page. A missing button returns the defaults: every
// flag false and an empty label.
ButtonState GetButton(HWND sheet, Button button) {
    ButtonState state;
    HWND hwnd = GetDlgItem(sheet, ButtonId(button));
    if (!hwnd)
        return state;
    state.exists = true;
    state.visible = IsWindowVisible(hwnd) != FALSE;
    state.enabled = IsWindowEnabled(hwnd) != FALSE;
    state.label = WindowText(hwnd);
    return state;
}

// `ready` looks the button up again on every poll, so the handle clicked is the one from the last
// successful check. With `wait_ms` <= 0 only the immediate check is made.
bool Press(HWND sheet, Button button, int wait_ms) {
    HWND hwnd = nullptr;
    auto ready = [&] {
        hwnd = GetDlgItem(sheet, ButtonId(button));
        return hwnd && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd);
    };
    if (!ready() && (wait_ms <= 0 || !WaitUntil(ready, wait_ms)))
        return false;
    return PostMessageW(hwnd, BM_CLICK, 0, 0) != FALSE;
}

// A value outside the enum keeps the PSBTN_NEXT default. Unlike Press, the button's visibility and
// enabled state are not checked, and true only means the message was queued.
bool PressByMessage(HWND sheet, Button button) {
    int code = PSBTN_NEXT;
    switch (button) {
    case Button::Back:
        code = PSBTN_BACK;
        break;
    case Button::Next:
        code = PSBTN_NEXT;
        break;
    case Button::Finish:
        code = PSBTN_FINISH;
        break;
    case Button::Cancel:
        code = PSBTN_CANCEL;
        break;
    }
    return PostMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(code), 0) != FALSE;
}

// The title is compared first. The index query is made only when the title matches and `index` >=
// 0, which saves a round trip on most polls.
bool WaitPage(HWND sheet, const std::string& title, int timeout_ms, int index) {
    return WaitUntil(
        [&] { return HeaderTitle(sheet) == title && (index < 0 || CurrentPageIndex(sheet) == index); },
        timeout_ms);
}

bool WaitPageIndex(HWND sheet, int index, int timeout_ms) {
    return WaitUntil([&] { return CurrentPageIndex(sheet) == index; }, timeout_ms);
}

// A poll in which the page text cannot be read counts as "not yet", so the wait keeps polling
// until the timeout.
bool WaitPageText(HWND sheet, const std::string& text, int timeout_ms, bool contains) {
    return WaitUntil(
        [&] {
            std::string now;
            if (!PageText(sheet, &now))
                return false;
            return contains ? now.find(text) != std::string::npos : now == text;
        },
        timeout_ms);
}

// The key-up is posted only if the key-down was posted. Both carry the Alt flag, and the key-up
// also carries the release bits from KeyData.
bool AltF4(HWND sheet) {
    HWND target = FocusOf(sheet);
    return PostMessageW(target, WM_SYSKEYDOWN, VK_F4, KeyData(VK_F4, true, false)) &&
           PostMessageW(target, WM_SYSKEYUP, VK_F4, KeyData(VK_F4, true, true));
}

// Posted, so the result only says the command was queued, not that the sheet closed.
bool Close(HWND sheet) {
    return PostMessageW(sheet, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

// The same down/up pair as AltF4, without the Alt flag.
bool Key(HWND window, UINT vk) {
    HWND target = FocusOf(window);
    return PostMessageW(target, WM_KEYDOWN, vk, KeyData(vk, false, false)) &&
           PostMessageW(target, WM_KEYUP, vk, KeyData(vk, false, true));
}

// The struct places 64 spare wide characters right after the header, so dbcp_name can hold a whole
// name in place. A name of 64 or more characters is refused. True only when the window handles the
// message within 5000 ms and is not hung.
bool AnnouncePort(HWND window, const std::string& com, bool arrived) {
    // DEV_BROADCAST_PORT_W with the name in place; the system marshals it by its stated size.
    struct {
        DEV_BROADCAST_PORT_W port;
        wchar_t rest[64];
    } message{};
    const std::wstring name = Wide(com);
    if (name.size() >= 64)
        return false;
    message.port.dbcp_devicetype = DBT_DEVTYP_PORT;
    // Copies the name together with its NUL terminator (size + 1 characters).
    std::wmemcpy(message.port.dbcp_name, name.c_str(), name.size() + 1);
    // The size covers the header up to dbcp_name plus the name and NUL. For example, "COM3" adds 5
    // × 2 = 10 bytes.
    message.port.dbcp_size =
        static_cast<DWORD>(offsetof(DEV_BROADCAST_PORT_W, dbcp_name) + (name.size() + 1) * sizeof(wchar_t));
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, WM_DEVICECHANGE,
                               arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                               reinterpret_cast<LPARAM>(&message.port), SMTO_ABORTIFHUNG, 5000, &answer) != 0;
}

// Polls IsWindow, which turns false once the window has been destroyed.
bool WaitGone(HWND window, int timeout_ms) {
    return WaitUntil([&] { return !IsWindow(window); }, timeout_ms);
}

// The same search as FindSheet, but requiring the 0xFFFF static control and rejecting any dialog
// that has a Next button, so a sheet is never taken for a message box.
HWND FindMessageBox(DWORD process_id) {
    for (HWND hwnd : TopLevelWindows()) {
        if (!IsWindowVisible(hwnd) || !IsDialogWindow(hwnd) || !GetDlgItem(hwnd, kMessageBoxText))
            continue;
        if (GetDlgItem(hwnd, kNextButton))
            continue;
        if (process_id && ProcessOf(hwnd) != process_id)
            continue;
        return hwnd;
    }
    return nullptr;
}

// Uses the same assign-in-poll pattern as WaitSheet. The key command passes 0 here for a quick
// look.
HWND WaitMessageBox(int timeout_ms, DWORD process_id) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindMessageBox(process_id)) != nullptr; }, timeout_ms);
    return found;
}

// False for a null or already destroyed handle, leaving `*info` untouched. Ids IDOK through IDNO
// (1 to 7) are scanned in order, and hidden buttons are skipped. `default_id` ends as the last
// visible button styled BS_DEFPUSHBUTTON, or 0 if there is none.
bool ReadMessageBox(HWND box, MessageBoxInfo* info) {
    if (!box || !IsWindow(box))
        return false;
    MessageBoxInfo read;
    read.hwnd = box;
    read.caption = WindowText(box);
    // Converts the UTF-8 text back to wide characters so Normalise can fold its line ends.
    read.text = Normalise(Wide(WindowText(GetDlgItem(box, kMessageBoxText))));
    // The default button is the one drawn as default (BS_DEFPUSHBUTTON): DM_GETDEFID answers IDOK
    // for a box that never set a default id, whatever its buttons.
    for (int id = IDOK; id <= IDNO; ++id) {
        HWND button = GetDlgItem(box, id);
        if (!button || !IsWindowVisible(button))
            continue;
        read.buttons.push_back({id, WindowText(button)});
        if ((GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            read.default_id = id;
    }
    *info = std::move(read);
    return true;
}

// False unless a visible button with that id exists. The box receives the same
// WM_COMMAND/BN_CLICKED, with the button's handle, that a click would send. Whether the button is
// enabled is not checked.
bool Answer(HWND box, int button_id) {
    HWND button = GetDlgItem(box, button_id);
    if (!button || !IsWindowVisible(button))
        return false;
    return PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != FALSE;
}

} // namespace zdriver
