// Start-up and clean-up of the wizard program.
#include "wizard/mirelo_app.h"

#include <commctrl.h>
#include <ole2.h>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/pe_resources.h"
#include "ids_wizard.h"
#include "resource.h"
#include "ui/common_controls.h"
#include "ui/message_box.h"
#include "ui/text.h"
#include "wizard/find_dialog.h"
#include "wizard/run_wizard.h"

FrameworkException::FrameworkException(UINT stringId) : std::runtime_error(ui::LoadUtf8String(stringId)) {}

void FrameworkException::ReportError() const {
    ui::MessageBoxText(nullptr, what(), MB_OK | MB_ICONEXCLAMATION);
}

namespace {

// The start-up message for a package value the wizard cannot use.
std::string PackageProblemText(const PackageFieldProblem& problem) {
    std::string text = ui::LoadUtf8String(IDS_PACKAGE_FIELD);
    const std::string* values[] = {&problem.field, &problem.value, &problem.allowed};
    for (int n = 0; n < 3; ++n) {
        const std::string token = "%" + std::to_string(n + 1);
        if (const std::size_t at = text.find(token); at != std::string::npos)
            text.replace(at, token.size(), *values[n]);
    }
    return text;
}

} // namespace

CMireloApp& App() {
    static CMireloApp app;
    return app;
}

CMireloApp::CMireloApp() {
    // The map and the device link are built with their members; the identity parameters "dev",
    // "ver" and "n.Err" come after the package members.
    CreateIdentityParameters(m_parameters);
}

CMireloApp::~CMireloApp() {
    m_package.records.clear();
    // The members then go in reverse order: the device link (clearing the current-device pointer),
    // then the parameter map, then the product name.
}

bool CMireloApp::InitInstance() {
    // 1. Common controls: the Windows 95 class set.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    // The manifest asks for version 6 (the system's visual styles); which version the system bound
    // is kept, and the sheet shows it to tools that look at the running wizard.
    m_commonControls = ui::CommonControlsVersion();

    // 2. OLE for the rich edit controls' embedded objects, and rich edit 2.0 itself.
    const bool oleStarted = SUCCEEDED(OleInitialize(nullptr));
    LoadLibraryW(L"riched20.dll");

    // 3. The profile key is named; nothing is read from or written to it.
    m_registryKey = L"Tessaly";

    // 4. From here to the end of the wizard a start-up failure is reported and the program ends.
    try {
        // 5. Header, texts and region table.
        ReadPackageHeader();
        // 6. The upload records.
        ReadPackageRecords();
        // 7. A package whose values the wizard cannot use (a time-out out of range, a line setting
        // past its list, a region outside the records) is refused, naming the value; an empty
        // header resource carries none. The loader's answer time-out replaces the device link's
        // 500 ms.
        if (m_package.header.header_size != 0)
            if (const PackageFieldProblem problem =
                    CheckPackageFields(m_package.header, m_package.regions, m_package.records.size());
                !problem.ok())
                throw FrameworkException(PackageProblemText(problem));
        m_device.reply_timeout = m_package.header.answer_timeout;
        // The loader query, with which the upload asks after the last record whether the boot
        // loader still answers (the probe loads it itself when it runs).
        m_loader.loader_query = PackageResource(IDR_LOADER_QUERY).value_or(std::span<const std::uint8_t>());
        // 8. The sheet's title.
        ReadProductName();
        // 9. Hand-over to the wizard: it runs until the user leaves.
        Wizard::RunWizard();
    } catch (const FrameworkException& e) {
        m_startupFailed = true;
        e.ReportError();
    } catch (const std::exception& e) {
        m_startupFailed = true;
        FrameworkException(e.what()).ReportError();
    }

    // 10. Reached after the wizard and after a reported failure alike. A search whose worker was
    // held up in a port's open has closed its port by now, or does so before this returns.
    Wizard::JoinFindWorkers();
    CleanUp();
    if (oleStarted)
        OleUninitialize();
    return false;
}

void CMireloApp::CleanUp() {
    // Every Parameter once, the settings page's included; the map itself goes with the object.
    m_parameters.DeleteAll();
    if (m_wizardIcon != nullptr) {
        DestroyIcon(m_wizardIcon);
        m_wizardIcon = nullptr;
    }
    m_package.FreeBlocks();
}

void CMireloApp::ReadPackageHeader() {
    const auto resource = PackageResource(IDR_PACKAGE_HEADER);
    if (!resource)
        throw FrameworkException(IDS_PACKAGE_NOT_FOUND);
    try {
        if (ParsePackageHeader(*resource, m_package) != kPackageReadOk)
            throw FrameworkException(IDS_READ_RESOURCES_FAILED);
    } catch (const std::bad_alloc&) {
        throw FrameworkException(IDS_READ_RESOURCES_FAILED);
    }
}

void CMireloApp::ReadPackageRecords() {
    const auto resource = PackageResource(IDR_PACKAGE_RECORDS);
    // A package that would upload part of its image is not read at all.
    if (!resource || !ParsePackageRecords(*resource, m_package.records).ok())
        throw FrameworkException(IDS_READ_RESOURCES_FAILED);
}

std::optional<std::span<const std::uint8_t>> CMireloApp::PackageResource(UINT id) {
    static const std::wstring type = ui::Widen(kPackageResourceType);
    return ui::ResourceBytes(type.c_str(), id);
}

void CMireloApp::ReadProductName() {
    wchar_t path[259];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return;
    std::vector<std::uint8_t> info(size);
    if (!GetFileVersionInfoW(path, 0, size, info.data()))
        return;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT translationSize = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &translationSize) ||
        translation == nullptr || translationSize < sizeof(Translation))
        return;
    wchar_t block[64];
    swprintf(block, std::size(block), L"\\StringFileInfo\\%04x%04x\\", translation->language,
             translation->codePage);
    const std::wstring query = std::wstring(block) + L"ProductName";
    wchar_t* value = nullptr;
    UINT valueLength = 0;
    if (!VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &valueLength) ||
        value == nullptr)
        return;
    m_productName = ui::Narrow(std::wstring_view(value, wcsnlen(value, valueLength)));
}
