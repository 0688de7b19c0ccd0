#include "wizard/pages/info_pages.h"

#include "wizard/mirelo_app.h"
#include "ids_wizard.h"

#include <vector>

namespace Wizard {

CFirstPage::CFirstPage(const Spec& spec) : CBasePage(spec) {}

void CFirstPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CFirstPage::OnSetActive() {
    // There is no page before this one.
    PostWizardButtons(PSWIZB_NEXT);
    if (m_text.IsWindow()) {
        // Once the description has been shown its block is gone: the load then brings nothing and
        // the control keeps the text it already holds.
        const std::vector<std::uint8_t>& description = App().m_package.description;
        m_text.Enable(true);
        m_text.Post(UM_LOADTEXT, description.size(),
                    reinterpret_cast<LPARAM>(description.empty() ? nullptr : description.data()));
    }
    return CBasePage::OnSetActive();
}

void CFirstPage::OnTextLoaded() {
    // The description is shown once; the control keeps it for later visits.
    std::vector<std::uint8_t>().swap(App().m_package.description);
    CBasePage::OnTextLoaded();
}

CEnableDevicePage::CEnableDevicePage(const Spec& spec) : CBasePage(spec) {}

void CEnableDevicePage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CEnableDevicePage::OnSetActive() {
    // Reloaded on every visit: this is where a new pass starts. No buttons are posted; Back and Next
    // stay enabled as the previous page left them.
    const std::vector<std::uint8_t>& connection = App().m_package.connection;
    if (!connection.empty() && m_text.IsWindow()) {
        m_text.Enable(true);
        m_text.Post(UM_LOADTEXT, connection.size(), reinterpret_cast<LPARAM>(connection.data()));
    }
    return CBasePage::OnSetActive();
}

} // namespace Wizard
