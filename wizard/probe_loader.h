// The connection probe on the wizard's own link: asks the boot loader with the package's query and
// makes the page for its answer active.
#pragma once

namespace Wizard {

class CMainWnd;

// Runs the probe on the application's device link with resource 174 as the query and shows its
// outcome in `sheet` (a missing query leaves the wizard where it is). Callers return 1 from their
// Next handler right after it.
void RunConnectionProbe(CMainWnd* sheet);

} // namespace Wizard
