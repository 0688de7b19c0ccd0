// The settings page as a page of the sheet: on its template with its header texts, so that the
// ten-page sheet and every jump between pages work. Its behaviour (the settings table and the
// identity check on Next) is built in its own module, which replaces this class.
#pragma once

#include "wizard/base_page.h"

namespace Wizard {

// Index 2: the link settings. Next goes on in sheet order until the settings page takes over.
class CSetupNetPage : public CBasePage {
  public:
    CSetupNetPage();

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

} // namespace Wizard
