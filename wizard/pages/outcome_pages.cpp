#include "wizard/pages/outcome_pages.h"

#include "ids_texts.h"
#include "ids_wizard.h"
#include "loader/run_report.h"
#include "wizard/find_dialog.h"
#include "wizard/mirelo_app.h"
#include "wizard/probe_loader.h"
#include "wizard/show_outcome.h"

#include <cstdio>

namespace Wizard {

std::string FormatIdentifier(std::uint16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

namespace {

// "<instrument_ver>": the version the instrument reported after its restart (the upload's last read).
void ReplaceInstrumentVersion(CTextCtrl& text) {
    Parameter* ver = nullptr;
    if (FindParameter(App().m_parameters, "ver", ver))
        ReplaceToken(text, "<instrument_ver>", ver->value_text);
}

// The pages whose Next reads "Повторить" and whose Cancel reads "Выход".
void ShowRepeatLabels(const CBasePage& page) {
    page.SetNextLabel(IDS_LABEL_REPEAT);
    page.SetCancelLabel(IDS_LABEL_EXIT);
}

void RestoreLabels(const CBasePage& page) {
    page.SetNextLabel(IDS_LABEL_NEXT);
    page.SetCancelLabel(IDS_LABEL_CANCEL);
}

// "Повторить": the next instrument, from the connection instructions. The page is made active here,
// so the sheet makes no move of its own.
LRESULT StartOver(CMainWnd* sheet) {
    ShowConnectionPage(sheet);
    return 1;
}

} // namespace

// Loaded.

CEndLoadingPage::CEndLoadingPage(const Spec& spec) : CBasePage(spec) {}

void CEndLoadingPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CEndLoadingPage::OnSetActive() {
    PostWizardButtons(PSWIZB_NEXT);
    ShowRepeatLabels(*this);
    if (m_text.IsWindow()) {
        m_text.Enable(false);
        m_text.Post(UM_LOADTEXT, static_cast<WPARAM>(-1), IDR_RTF_152);
    }
    return CBasePage::OnSetActive();
}

BOOL CEndLoadingPage::OnKillActive() {
    RestoreLabels(*this);
    return CBasePage::OnKillActive();
}

LRESULT CEndLoadingPage::OnWizardNext() {
    return StartOver(Sheet());
}

void CEndLoadingPage::OnTextLoaded() {
    ReplaceToken(m_text, "<ver>", App().m_package.header.FirmwareVersionText());
    ReplaceInstrumentVersion(m_text);
    // What a USB converter's latency timer cost this upload, said once, where it showed.
    if (const ConverterDelay delay = FindConverterDelay(App().m_loader.upload.answer_ms); delay.found)
        AppendTextParagraph(m_text, ConverterDelayText(delay));
    CBasePage::OnTextLoaded();
    AddReportLink();
}

// Cancelled.

CCancelLoadingPage::CCancelLoadingPage(const Spec& spec) : CBasePage(spec) {}

void CCancelLoadingPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CCancelLoadingPage::OnSetActive() {
    if (m_text.IsWindow()) {
        m_text.Enable(false);
        m_text.Post(UM_LOADTEXT, static_cast<WPARAM>(-1), IDR_RTF_151);
    }
    PostWizardButtons(PSWIZB_NEXT);
    ShowRepeatLabels(*this);
    return CBasePage::OnSetActive();
}

BOOL CCancelLoadingPage::OnKillActive() {
    RestoreLabels(*this);
    return CBasePage::OnKillActive();
}

LRESULT CCancelLoadingPage::OnWizardNext() {
    return StartOver(Sheet());
}

void CCancelLoadingPage::OnTextLoaded() {
    CBasePage::OnTextLoaded();
    AddReportLink();
}

// No TULM link.

CNoCarrierPage::CNoCarrierPage(const Spec& spec) : CBasePage(spec) {}

void CNoCarrierPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CNoCarrierPage::OnSetActive() {
    // Buttons and labels stay as the settings page left them; the text comes from that page.
    return CBasePage::OnSetActive();
}

void CNoCarrierPage::OnTextLoaded() {
    CBasePage::OnTextLoaded();
    AddFindLink();
    AddReportLink();
}

void CNoCarrierPage::OnFindInstrument() {
    if (RunFindInstrumentDialog(Sheet() != nullptr ? Sheet()->GetSafeHwnd() : GetParentHwnd(),
                                App().m_parameters, App().m_device))
        ShowSettingsPage(Sheet());
}

LRESULT CNoCarrierPage::OnWizardBack() {
    // "Назад": check the connection and the exchange settings.
    if (ShowConnectionPage(Sheet()))
        return 1;
    return 0;
}

LRESULT CNoCarrierPage::OnWizardNext() {
    // "Вперед": the instrument's program is broken and only its boot loader may answer. The probe
    // reopens the port with the loader's settings, asks the loader and makes the page for its
    // answer active (or leaves the wizard here without a query resource).
    RunConnectionProbe(Sheet());
    return 1;
}

// Loading impossible.

CNoLoadingPage::CNoLoadingPage(const Spec& spec) : CBasePage(spec) {}

void CNoLoadingPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CNoLoadingPage::OnSetActive() {
    PostWizardButtons(PSWIZB_NEXT);
    ShowRepeatLabels(*this);
    // The text comes from the page that jumped here.
    return CBasePage::OnSetActive();
}

BOOL CNoLoadingPage::OnKillActive() {
    RestoreLabels(*this);
    return CBasePage::OnKillActive();
}

LRESULT CNoLoadingPage::OnWizardNext() {
    return StartOver(Sheet());
}

void CNoLoadingPage::OnTextLoaded() {
    // Every text gets every replacement; a token the text does not hold is simply not found.
    const PackageHeader& header = App().m_package.header;
    ReplaceToken(m_text, "<DEV_VERSION>", FormatIdentifier(App().m_loader.identity.firmware_id));
    ReplaceToken(m_text, "<DEV_VERSION1>", FormatIdentifier(header.firmware_id));
    ReplaceToken(m_text, "<LOADER_VER>", FormatIdentifier(App().m_loader.identity.loader_version));
    ReplaceToken(m_text, "<LOADER_VER1>", FormatIdentifier(header.loader_version));
    // "<dev>" stays in the text if the parameter cannot be found.
    Parameter* dev = nullptr;
    if (FindParameter(App().m_parameters, "dev", dev))
        ReplaceToken(m_text, "<dev>", dev->value_text);
    ReplaceToken(m_text, "<dev1>", header.DeviceIdText());
    ReplaceToken(m_text, "<ver>", header.FirmwareVersionText());
    ReplaceInstrumentVersion(m_text);
    CBasePage::OnTextLoaded();
    AddReportLink();
}

// The boot loader does not answer.

CNoCarrierLoadPage::CNoCarrierLoadPage(const Spec& spec) : CBasePage(spec) {}

void CNoCarrierLoadPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CNoCarrierLoadPage::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK);
    if (m_text.IsWindow()) {
        m_text.Enable(false);
        m_text.Post(UM_LOADTEXT, static_cast<WPARAM>(-1), IDR_RTF_160);
    }
    SetCancelLabel(IDS_LABEL_EXIT);
    return CBasePage::OnSetActive();
}

BOOL CNoCarrierLoadPage::OnKillActive() {
    SetCancelLabel(IDS_LABEL_CANCEL);
    return CBasePage::OnKillActive();
}

LRESULT CNoCarrierLoadPage::OnWizardBack() {
    ShowConnectionPage(Sheet());
    return 1;
}

void CNoCarrierLoadPage::OnTextLoaded() {
    CBasePage::OnTextLoaded();
    AddReportLink();
}

} // namespace Wizard
