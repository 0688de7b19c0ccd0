// The begin-download and loading pages as pages of the sheet: each on its template with its header
// texts, so that the ten-page sheet and every jump between pages work. Their behaviour (the
// versions and the estimate, the upload) is built in their own modules, which replace these classes.
#pragma once

#include "wizard/base_page.h"

namespace Wizard {

// Index 3: versions and the expected time before the upload.
class CBeginDownPage : public CBasePage {
  public:
    CBeginDownPage();

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

// Index 4: the upload itself.
class CLoadingPage : public CBasePage {
  public:
    CLoadingPage();

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

} // namespace Wizard
