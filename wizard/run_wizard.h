// The wizard itself: the sheet with its page list, run from start-up until the user leaves.
#pragma once

namespace Wizard {

class CMainWnd;

// Builds the sheet and the pages of the page table (loader/page_outcome.h), runs it until the user
// leaves, and destroys it.
void RunWizard();

// The sheet RunWizard runs; null outside it. For code outside the sheet that must reach it (a start
// hook of a test program); pages reach their own sheet through CBasePage::Sheet().
CMainWnd* RunningSheet();

} // namespace Wizard
