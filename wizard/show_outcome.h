// Applies a page outcome that the core decided: makes its page active in the running sheet and
// posts its text.
#pragma once

#include "loader/page_outcome.h"

namespace Wizard {

// WizardPage::Stay and WizardPage::Next change nothing here: the calling Next handler's result
// decides those (1 stays, 0 goes on in sheet order).
void ShowOutcome(const PageOutcome& outcome);

} // namespace Wizard
