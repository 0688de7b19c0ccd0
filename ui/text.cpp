#include "ui/text.h"

namespace ui {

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

std::optional<std::span<const std::uint8_t>> ResourceBytes(const wchar_t* type, UINT id) {
    HMODULE module = ResourceModule();
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    HGLOBAL handle = info != nullptr ? LoadResource(module, info) : nullptr;
    const void* data = handle != nullptr ? LockResource(handle) : nullptr;
    if (data == nullptr)
        return std::nullopt;
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data),
                                         SizeofResource(module, info));
}

} // namespace ui
