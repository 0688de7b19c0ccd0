// The five pages that end a pass or say why it cannot go on. From each the user starts over at the
// connection instructions or leaves.
#pragma once

#include "wizard/base_page.h"

#include <cstdint>
#include <string>

namespace Wizard {

// "0x" and at least four upper-case hexadecimal digits, as the outcome pages show identifiers.
std::string FormatIdentifier(std::uint16_t value);

// The firmware has been loaded.
class CEndLoadingPage : public CBasePage {
  public:
    explicit CEndLoadingPage(const Spec& spec);
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    LRESULT OnWizardNext() override;
    void OnTextLoaded() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

// The user interrupted the load.
class CCancelLoadingPage : public CBasePage {
  public:
    explicit CCancelLoadingPage(const Spec& spec);
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    LRESULT OnWizardNext() override;

    void OnTextLoaded() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

// The instrument does not answer the TULM protocol. Its text comes from the settings page.
class CNoCarrierPage : public CBasePage {
  public:
    explicit CNoCarrierPage(const Spec& spec);
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    // Under its text the page offers the search for the instrument; an instrument chosen there
    // leads back to the settings page with its settings.
    void OnTextLoaded() override;
    void OnFindInstrument() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

// Loading is impossible. Its text comes from the page that jumped here.
class CNoLoadingPage : public CBasePage {
  public:
    explicit CNoLoadingPage(const Spec& spec);
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    LRESULT OnWizardNext() override;
    void OnTextLoaded() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

// The boot loader does not answer.
class CNoCarrierLoadPage : public CBasePage {
  public:
    explicit CNoCarrierLoadPage(const Spec& spec);
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    LRESULT OnWizardBack() override;

    void OnTextLoaded() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};

} // namespace Wizard
