// The application object: owns the firmware package, the device link, the parameter map and the
// running wizard sheet, and runs start-up (InitInstance) and clean-up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "loader/loader_link.h"
#include "protocol/parameter_map.h"
#include "package/package.h"
#include "protocol/exchange.h"

// A failure during start-up or in the running wizard that ends the program: InitInstance shows its
// text in a message box with an OK button (captioned with the program's title) and cleans up.
class FrameworkException : public std::runtime_error {
  public:
    // The text of a string-table entry.
    explicit FrameworkException(UINT stringId);
    // A text of its own (UTF-8).
    explicit FrameworkException(const std::string& text) : std::runtime_error(text) {}

    void ReportError() const;
};

class CMireloApp {
  public:
    CMireloApp();
    ~CMireloApp();
    CMireloApp(const CMireloApp&) = delete;
    CMireloApp& operator=(const CMireloApp&) = delete;

    // Start-up: reads the package, hands over to the wizard and cleans up. Always false: the
    // program never enters a message loop of its own and ends when this returns.
    bool InitInstance();

    // The version resource's "ProductName"; left unchanged when there is none.
    void ReadProductName();
    // Resource 131: header, three texts, region table. Throws a FrameworkException with string 149 when
    // the resource cannot be found, loaded or locked, with string 148 when it is damaged.
    void ReadPackageHeader();
    // Resource 130: the record list (left empty when the resource is missing).
    void ReadPackageRecords();
    // A resource of the package's type in the program's own module (header, records, loader
    // query); none when it is missing or cannot be loaded or locked.
    static std::optional<std::span<const std::uint8_t>> PackageResource(UINT id);

    // True when start-up stopped at a reported failure (the process then ends with status 1).
    bool StartupFailed() const { return m_startupFailed; }

    // The version resource's "ProductName" (UTF-8): the sheet's title.
    std::string m_productName;

    // Every named parameter of the program, owned here; FindParameter reaches them by name.
    ParameterMap m_parameters;
    // The one device link; constructing it publishes it as the current device. Declared after the
    // map, so that it goes first when the application object is destroyed.
    Device m_device;

    // The package read at start-up; its texts and region table are freed at clean-up.
    FirmwarePackage m_package;
    // What the connection probe and the upload keep on the device link: the boot loader's identity
    // (shown by the outcome pages), the begin-download page's check box, the time estimate.
    LoaderState m_loader;
    // What the probe and the upload work on: the device link, the parameters, the package and the
    // loader's state.
    // The link settings of the pass, in words, as the settings page's Next took them: for the
    // outcome pages' report.
    std::string m_passLinkSettings;
    LoaderContext Loader() { return m_loader.Context(m_device, m_parameters, m_package); }

    // The wizard's icon (resource 185), loaded by RunWizard; clean-up destroys it once.
    HICON m_wizardIcon = nullptr;
    // The major version of the common controls found at start-up (6 when the manifest took effect).
    int m_commonControls = 0;
    // The program's profile key; named only, nothing is stored under it.
    std::wstring m_registryKey;

  private:
    void CleanUp();

    bool m_startupFailed = false;
};

// The one application object.
CMireloApp& App();
