/*
 * Gives the settings page its dialog template and header texts and binds the template's text
 * control to m_text.
 */
#include "wizard/pending_pages.h"

#include "ids_wizard.h"

namespace Wizard {

CSetupNetPage::CSetupNetPage()
    : CBasePage(IDD_SETUP_NET, "Настройка интерфейса связи", "Установка значений параметров обмена.") {}

void CSetupNetPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

} // namespace Wizard
