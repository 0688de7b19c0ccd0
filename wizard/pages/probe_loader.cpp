/*
 * Builds a loader context from the application's device, parameters, package and loader state,
 * passes it with the package's loader-query resource to ProbeLoader, and shows the outcome that
 * the probe returns. The resource is read from the resource module.
 */
#include "wizard/pages/probe_loader.h"

#include "wizard/mirelo_app.h"
#include "loader/connection_probe.h"
#include "ui/text.h"
#include "wizard/show_outcome.h"

#include <span>

namespace Wizard {

namespace {

constexpr UINT kLoaderQueryId = 174;

// Resource 174 of the package type; empty when it is missing or cannot be loaded.
std::span<const std::uint8_t> LoaderQueryResource() {
    HMODULE module = ui::ResourceModule();
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(kLoaderQueryId), L"RT_RCDATA_INFO");
    HGLOBAL handle = info != nullptr ? LoadResource(module, info) : nullptr;
    const void* data = handle != nullptr ? LockResource(handle) : nullptr;
    // A failed find, load or lock leaves data null, and each of these returns the empty span.
    if (data == nullptr)
        return {};
    return {static_cast<const std::uint8_t*>(data), SizeofResource(module, info)};
}

} // namespace

void RunConnectionProbe() {
    CMireloApp& app = App();
    LoaderContext context{app.m_device,       app.m_parameters,      app.m_package,
                          app.LoaderIdentity, app.m_factorySettings, app.m_estimatedSeconds};
    ShowOutcome(ProbeLoader(context, LoaderQueryResource()));
}

} // namespace Wizard
