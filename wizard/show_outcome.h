// How a page reaches the other pages of its sheet without knowing their classes: it applies a page
// outcome that the core decided (makes its page active in the sheet and posts its text), goes back
// to the connection instructions, or asks whether the sheet has the loading page.
#pragma once

#include "loader/page_outcome.h"

namespace Wizard {

class CMainWnd;

// WizardPage::Stay and WizardPage::Next change nothing here: the calling Next handler's result
// decides those (1 stays, 0 goes on in sheet order). Nothing is done without a sheet.
void ShowOutcome(CMainWnd* sheet, const PageOutcome& outcome);

// Makes the connection instructions active, where an outcome page starts the user over; false if
// the sheet has no such page.
bool ShowConnectionPage(CMainWnd* sheet);

// Makes the settings page active with the values its parameters hold now (a search has just put
// a found instrument's settings into them); false if the sheet has no such page.
bool ShowSettingsPage(CMainWnd* sheet);

// Whether the sheet has the loading page.
bool HasLoadingPage(CMainWnd* sheet);

} // namespace Wizard
