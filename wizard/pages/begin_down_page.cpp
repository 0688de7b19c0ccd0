#include "wizard/pages/begin_down_page.h"

#include "ids_texts.h"
#include "ids_wizard.h"
#include "loader/upload.h"
#include "wizard/mirelo_app.h"
#include "wizard/show_outcome.h"

namespace Wizard {

CBeginDownPage::CBeginDownPage(const Spec& spec) : CBasePage(spec), m_text2([this] { OnTextLoaded(); }) {}

void CBeginDownPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
    ui::DDX_Control(dx, IDC_TEXT2, m_text2);
    // Ticked is 1; the upload reads the option when it reaches an optional region.
    ui::DDX_Check(dx, IDC_FACTORY_SETTINGS, App().m_loader.factory_settings);
}

BOOL CBeginDownPage::OnInitDialog() {
    CBasePage::OnInitDialog();
    if (m_text2.IsWindow())
        m_text2.SetBackgroundColor(false, GetSysColor(COLOR_BTNFACE));
    return TRUE;
}

BOOL CBeginDownPage::OnSetActive() {
    const FirmwarePackage& package = App().m_package;
    // Every visit fills the text afresh with the current figures.
    if (m_text.IsWindow())
        PostTextResource(m_text, true, IDR_RTF_148);
    if (!package.notes.empty() && m_text2.IsWindow()) {
        m_text2.Enable(true);
        m_text2.Post(UM_LOADTEXT, package.notes.size(), reinterpret_cast<LPARAM>(package.notes.data()));
    }
    EnableWindow(GetItem(IDC_FACTORY_SETTINGS), package.header.factory_settings_offered != 0);
    PostWizardButtons(PSWIZB_NEXT);
    // A click on Next queued before the page was shown (pressed twice on the settings page while
    // it checked the instrument) is handled before this message, and does not start the upload.
    m_nextReady = false;
    PostMessageW(m_hWnd, UM_NEXT_READY, 0, 0);
    return CBasePage::OnSetActive();
}

LRESULT CBeginDownPage::OnWizardNext() {
    if (!m_nextReady)
        return -1;
    return CBasePage::OnWizardNext();
}

bool CBeginDownPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == UM_NEXT_READY) {
        m_nextReady = true;
        result = 0;
        return true;
    }
    return CBasePage::OnMessage(msg, wParam, lParam, result);
}

void CBeginDownPage::OnTextLoaded() {
    CMireloApp& app = App();
    const PackageHeader& header = app.m_package.header;
    std::string version = "нет данных";
    Parameter* ver = nullptr;
    if (header.protocol_identification != 0 && FindParameter(app.m_parameters, "ver", ver))
        version = ver->value_text;
    ReplaceToken(m_text, "<ver>", version);
    ReplaceToken(m_text, "<LOADER_VER>", header.FirmwareVersionText());
    if (HasLoadingPage(Sheet())) {
        // The upload runs at the boot loader's link, whatever link the instrument was reached at.
        const double charTime =
            CharacterTimeMs(UploadLinkSettings(app.m_parameters, header, app.m_device.port.settings));
        const std::uint32_t seconds =
            EstimateUploadSeconds(app.m_package, charTime, 0, 0.0, PerRecordOverheadSeconds(charTime),
                                  app.m_loader.estimated_seconds);
        ReplaceToken(m_text, "<MM:CC>", FormatMinutesSeconds(seconds));
    }
    CBasePage::OnTextLoaded();
}

} // namespace Wizard
