/*
 * Runs the connection probe on the application's loader context with the package's query resource
 * and shows the outcome in the sheet.
 */
#include "wizard/probe_loader.h"

#include "loader/connection_probe.h"
#include "resource.h"
#include "wizard/mirelo_app.h"
#include "wizard/show_outcome.h"

namespace Wizard {

void RunConnectionProbe(CMainWnd* sheet) {
    LoaderContext context = App().Loader();
    const auto query = CMireloApp::PackageResource(IDR_LOADER_QUERY);
    // A missing query resource becomes an empty span.
    ShowOutcome(sheet, ProbeLoader(context, query.value_or(std::span<const std::uint8_t>())));
}

} // namespace Wizard
