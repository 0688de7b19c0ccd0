// The begin-download page: the instrument's and the package's versions, the expected loading
// time, the package's notes and the factory-settings choice, just before the upload starts.
#pragma once

#include "wizard/base_page.h"

namespace Wizard {

class CBeginDownPage : public CBasePage {
  public:
    explicit CBeginDownPage(const Spec& spec);

    BOOL OnSetActive() override;
    void OnTextLoaded() override;

    // The package's notes text, below the check box.
    CTextCtrl m_text2;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    BOOL OnInitDialog() override;
};

} // namespace Wizard
