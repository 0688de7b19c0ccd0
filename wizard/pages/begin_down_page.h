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
    // Starts the upload only when the page has been shown and then Next was pressed.
    LRESULT OnWizardNext() override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    // UM_NEXT_READY has arrived since the page was last shown.
    bool m_nextReady = false;
};

} // namespace Wizard
