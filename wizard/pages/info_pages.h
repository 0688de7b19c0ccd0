// The two pages that only inform: the package's description and its connection instructions.
#pragma once

#include "wizard/base_page.h"

namespace Wizard {

// The first page: what the program is for. Shows the package's description text once and then frees it.
class CFirstPage : public CBasePage {
  public:
    explicit CFirstPage(const Spec& spec);
    BOOL OnSetActive() override;
    void OnTextLoaded() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

// How to connect the instrument; also where the wizard starts over.
class CEnableDevicePage : public CBasePage {
  public:
    explicit CEnableDevicePage(const Spec& spec);
    BOOL OnSetActive() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

} // namespace Wizard
