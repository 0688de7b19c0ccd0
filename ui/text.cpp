#include "ui/text.h"

namespace ui {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

HINSTANCE ResourceModule() {
    return GetModuleHandleW(nullptr);
}

std::wstring LoadWideString(UINT id) {
    // With a zero buffer size LoadStringW hands out a pointer into the resource itself, so an entry
    // of any length comes back whole.
    const wchar_t* text = nullptr;
    int n = LoadStringW(ResourceModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || text == nullptr)
        return {};
    return std::wstring(text, static_cast<size_t>(n));
}

std::string LoadUtf8String(UINT id) {
    return Narrow(LoadWideString(id));
}

} // namespace ui
