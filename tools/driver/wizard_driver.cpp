// End-to-end driver: window search, wizard buttons, message boxes, texts and screenshots.
#include "tools/driver/wizard_driver.h"

#include <commctrl.h>
#include <prsht.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace zdriver {
namespace {

// Every message sent to the wizard's process gives up after this long rather than hang the driver.
constexpr UINT kSendTimeoutMs = 5000;
constexpr int kPollMs = 20;

bool SendTimed(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    DWORD_PTR value = 0;
    if (!SendMessageTimeoutW(hwnd, msg, wparam, lparam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &value))
        return false;
    if (result)
        *result = static_cast<LRESULT>(value);
    return true;
}

std::wstring ClassName(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

bool IsDialogWindow(HWND hwnd) {
    return ClassName(hwnd) == L"#32770";
}

DWORD ProcessOf(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

// Top-level windows of the calling thread's desktop, in z-order.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> list;
    EnumWindows(
        [](HWND hwnd, LPARAM lparam) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&list));
    return list;
}

std::string Normalise(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out.push_back(L'\n');
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return Utf8(out);
}

std::string AtomText(HANDLE value) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(value));
    if (!atom)
        return {};
    wchar_t name[256] = {};
    const UINT n = GlobalGetAtomNameW(atom, name, 256);
    return Utf8(std::wstring(name, n));
}

// The window of `window`'s thread that has the keyboard focus, else `window`.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread && GetGUIThreadInfo(thread, &info) && info.hwndFocus)
        return info.hwndFocus;
    return window;
}

LPARAM KeyData(UINT vk, bool alt, bool up) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    LPARAM data = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (alt)
        data |= LPARAM(1) << 29;
    if (up)
        data |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    return data;
}

// --- PNG writer: RGB rows with the Sub filter, one deflate block with the fixed Huffman codes ---
//
// Screens are mostly runs of one colour; after the Sub filter those are runs of equal bytes, which
// deflate codes as a byte followed by copies at distance 1. Everything else goes out as literals.

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    PutBE32(out, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBE32(out, Crc32(typed.data(), typed.size()));
}

class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Plain values go out least significant bit first.
    void Bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (value >> i & 1)
                byte_ |= uint8_t(1u << used_);
            if (++used_ == 8)
                Flush();
        }
    }
    // Huffman codes go out most significant bit first.
    void Code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i)
            Bits(code >> i & 1, 1);
    }
    void Flush() {
        if (used_) {
            out_.push_back(byte_);
            byte_ = 0;
            used_ = 0;
        }
    }

  private:
    std::vector<uint8_t>& out_;
    uint8_t byte_ = 0;
    int used_ = 0;
};

// A literal/length symbol in the fixed code.
void PutSymbol(BitWriter& bits, int symbol) {
    if (symbol <= 143)
        bits.Code(0x30 + symbol, 8);
    else if (symbol <= 255)
        bits.Code(0x190 + (symbol - 144), 9);
    else if (symbol <= 279)
        bits.Code(symbol - 256, 7);
    else
        bits.Code(0xC0 + (symbol - 280), 8);
}

// A copy of `length` (3..258) bytes from distance 1.
void PutRun(BitWriter& bits, int length) {
    static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int i = 28;
    while (base[i] > length)
        --i;
    PutSymbol(bits, 257 + i);
    bits.Bits(static_cast<uint32_t>(length - base[i]), extra[i]);
    bits.Code(0, 5); // distance code 0: distance 1
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> z = {0x78, 0x01};
    BitWriter bits(z);
    bits.Bits(1, 1); // last block
    bits.Bits(1, 2); // fixed Huffman codes
    size_t i = 0;
    while (i < data.size()) {
        size_t run = 0;
        if (i > 0)
            while (run < 258 && i + run < data.size() && data[i + run] == data[i - 1])
                ++run;
        if (run >= 3) {
            PutRun(bits, static_cast<int>(run));
            i += run;
        } else {
            PutSymbol(bits, data[i]);
            ++i;
        }
    }
    PutSymbol(bits, 256);
    bits.Flush();
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBE32(z, (b << 16) | a);
    return z;
}

// `rgb` holds height rows of width RGB pixels.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBE32(header, static_cast<uint32_t>(width));
    PutBE32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);

    const size_t stride = 3 * static_cast<size_t>(width);
    std::vector<uint8_t> filtered;
    filtered.reserve(static_cast<size_t>(height) * (stride + 1));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgb.data() + static_cast<size_t>(y) * stride;
        filtered.push_back(1); // Sub: each byte less the same byte of the pixel to its left
        for (size_t x = 0; x < stride; ++x)
            filtered.push_back(uint8_t(row[x] - (x >= 3 ? row[x - 3] : 0)));
    }
    PutChunk(png, "IDAT", Deflate(filtered));
    PutChunk(png, "IEND", {});
    return png;
}

} // namespace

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

std::string Utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

bool AttachDesktop(const std::string& name) {
    HDESK desktop = OpenDesktopW(Wide(name).c_str(), 0, FALSE, GENERIC_ALL);
    if (!desktop)
        return false;
    // The handle stays open: the thread keeps using the desktop.
    return SetThreadDesktop(desktop) != FALSE;
}

bool LaunchOnDesktop(const std::string& name, const std::wstring& command_line, PROCESS_INFORMATION* process,
                     int width, int height) {
    std::wstring command = L"explorer.exe /desktop=" + Wide(name) + L"," + std::to_wstring(width) + L"x" +
                           std::to_wstring(height) + L" " + command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    if (process)
        *process = info;
    else {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    return true;
}

bool WaitDesktop(const std::string& name, int timeout_ms) {
    const std::wstring wide = Wide(name);
    return WaitUntil(
        [&] {
            HDESK desktop = OpenDesktopW(wide.c_str(), 0, FALSE, GENERIC_READ);
            if (!desktop)
                return false;
            CloseDesktop(desktop);
            return true;
        },
        timeout_ms);
}

bool WaitUntil(const std::function<bool()>& probe, int timeout_ms) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (probe())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(kPollMs);
    }
}

std::string WindowText(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return Utf8(text);
}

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

HWND WaitSheet(int timeout_ms, const std::string& title, DWORD process_id) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindSheet(title, process_id)) != nullptr; }, timeout_ms);
    return found;
}

HWND CurrentPage(HWND sheet) {
    LRESULT page = 0;
    if (!SendTimed(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, &page))
        return nullptr;
    return reinterpret_cast<HWND>(page);
}

int CurrentPageIndex(HWND sheet) {
    HWND page = CurrentPage(sheet);
    LRESULT index = -1;
    if (!page || !SendTimed(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0, &index))
        return -1;
    return static_cast<int>(index);
}

std::string HeaderTitle(HWND sheet) {
    HWND page = CurrentPage(sheet);
    return page ? AtomText(GetPropW(page, kHeaderTitleProp)) : std::string();
}

std::string HeaderSubtitle(HWND sheet) {
    HWND page = CurrentPage(sheet);
    return page ? AtomText(GetPropW(page, kHeaderSubtitleProp)) : std::string();
}

bool ControlText(HWND control, std::string* text) {
    LRESULT length = 0;
    if (!control || !SendTimed(control, WM_GETTEXTLENGTH, 0, 0, &length) || length < 0)
        return false;
    std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
    LRESULT got = 0;
    if (!SendTimed(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), &got))
        return false;
    buffer.resize(static_cast<size_t>(got < 0 ? 0 : std::min<LRESULT>(got, length)));
    *text = Normalise(buffer);
    return true;
}

bool PageText(HWND sheet, std::string* text) {
    HWND page = CurrentPage(sheet);
    return page && ControlText(GetDlgItem(page, kTextControl), text);
}

bool PageTextEnabled(HWND sheet) {
    HWND page = CurrentPage(sheet);
    HWND control = page ? GetDlgItem(page, kTextControl) : nullptr;
    return control && IsWindowEnabled(control);
}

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

bool Press(HWND sheet, Button button) {
    HWND hwnd = GetDlgItem(sheet, ButtonId(button));
    if (!hwnd || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd))
        return false;
    return PostMessageW(hwnd, BM_CLICK, 0, 0) != FALSE;
}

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

bool WaitPage(HWND sheet, const std::string& title, int timeout_ms, int index) {
    return WaitUntil(
        [&] { return HeaderTitle(sheet) == title && (index < 0 || CurrentPageIndex(sheet) == index); },
        timeout_ms);
}

bool WaitPageIndex(HWND sheet, int index, int timeout_ms) {
    return WaitUntil([&] { return CurrentPageIndex(sheet) == index; }, timeout_ms);
}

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

bool AltF4(HWND sheet) {
    HWND target = FocusOf(sheet);
    return PostMessageW(target, WM_SYSKEYDOWN, VK_F4, KeyData(VK_F4, true, false)) &&
           PostMessageW(target, WM_SYSKEYUP, VK_F4, KeyData(VK_F4, true, true));
}

bool Close(HWND sheet) {
    return PostMessageW(sheet, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

bool Key(HWND window, UINT vk) {
    HWND target = FocusOf(window);
    return PostMessageW(target, WM_KEYDOWN, vk, KeyData(vk, false, false)) &&
           PostMessageW(target, WM_KEYUP, vk, KeyData(vk, false, true));
}

bool WaitGone(HWND window, int timeout_ms) {
    return WaitUntil([&] { return !IsWindow(window); }, timeout_ms);
}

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

HWND WaitMessageBox(int timeout_ms, DWORD process_id) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindMessageBox(process_id)) != nullptr; }, timeout_ms);
    return found;
}

bool ReadMessageBox(HWND box, MessageBoxInfo* info) {
    if (!box || !IsWindow(box))
        return false;
    MessageBoxInfo read;
    read.hwnd = box;
    read.caption = WindowText(box);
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

bool Answer(HWND box, int button_id) {
    HWND button = GetDlgItem(box, button_id);
    if (!button || !IsWindowVisible(button))
        return false;
    return PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != FALSE;
}

bool Screenshot(const std::wstring& path, const RECT* area) {
    // Windows paint when their thread has nothing else to do, which on a busy machine can be well
    // after a page has changed. Have every responsive window on the desktop paint what it still
    // owes (RDW_UPDATENOW sends WM_PAINT to other threads and waits), so the picture is current.
    for (HWND hwnd : TopLevelWindows()) {
        if (IsWindowVisible(hwnd) && SendTimed(hwnd, WM_NULL, 0, 0, nullptr))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    HWND desktop = GetDesktopWindow();
    RECT rect{};
    GetWindowRect(desktop, &rect);
    if (area && !IntersectRect(&rect, &rect, area))
        return false;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;

    HDC screen = GetDC(desktop);
    if (!screen)
        return false;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT) != FALSE;
        SelectObject(memory, old);
    }
    std::vector<uint8_t> rows;
    if (ok) {
        GdiFlush();
        const auto* pixels = static_cast<const uint8_t*>(bits);
        rows.reserve(static_cast<size_t>(height) * 3 * static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = pixels + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                rows.push_back(row[4 * x + 2]);
                rows.push_back(row[4 * x + 1]);
                rows.push_back(row[4 * x + 0]);
            }
        }
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(desktop, screen);
    if (!ok)
        return false;

    const std::vector<uint8_t> png = EncodePng(width, height, rows);
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file)
        return false;
    const bool written = fwrite(png.data(), 1, png.size(), file) == png.size();
    return (fclose(file) == 0) && written;
}

} // namespace zdriver
