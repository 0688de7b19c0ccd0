#include "ui/common_controls.h"

#include <windows.h>

#include <shlwapi.h>

#include <cwchar>
#include <vector>

namespace ui {

namespace {

// The major version of the assembly that the active activation context takes comctl32.dll from
// ("...,version=\"6.0.2600.2982\""); 0 when comctl32.dll is not redirected to an assembly.
int RedirectedVersion() {
    ACTCTX_SECTION_KEYED_DATA found{};
    found.cbSize = sizeof found;
    if (!FindActCtxSectionStringW(FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX, nullptr,
                                  ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &found))
        return 0;
    DWORD index = found.ulAssemblyRosterIndex;
    SIZE_T size = 0;
    QueryActCtxW(0, found.hActCtx, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0, &size);
    int version = 0;
    if (size != 0) {
        std::vector<unsigned char> buffer(size);
        if (QueryActCtxW(0, found.hActCtx, &index, AssemblyDetailedInformationInActivationContext,
                         buffer.data(), size, &size)) {
            const auto* assembly =
                reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
            const wchar_t* identity = assembly->lpAssemblyEncodedAssemblyIdentity;
            if (const wchar_t* at = identity != nullptr ? wcsstr(identity, L"version=\"") : nullptr)
                version = static_cast<int>(wcstol(at + 9, nullptr, 10));
        }
    }
    ReleaseActCtx(found.hActCtx);
    return version;
}

// The version that the loaded comctl32.dll reports of itself.
int LoadedVersion() {
    HMODULE module = GetModuleHandleW(L"comctl32.dll");
    if (module == nullptr)
        return 0;
    const auto call =
        reinterpret_cast<DLLGETVERSIONPROC>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetVersion")));
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;
    if (call == nullptr || FAILED(call(&info)))
        return 0;
    return static_cast<int>(info.dwMajorVersion);
}

} // namespace

int CommonControlsVersion() {
    // Some platforms report 5.81 from the version 6 assembly's DLL as well: the binding counts.
    if (GetModuleHandleW(L"comctl32.dll") == nullptr)
        return 0;
    const int redirected = RedirectedVersion();
    const int loaded = LoadedVersion();
    return redirected > loaded ? redirected : loaded;
}

} // namespace ui
