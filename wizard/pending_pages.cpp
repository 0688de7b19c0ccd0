#include "wizard/pending_pages.h"

#include "ids_wizard.h"

namespace Wizard {

CBeginDownPage::CBeginDownPage()
    : CBasePage(IDD_BEGIN_DOWN, "Начало загрузки прошивки", "Версии прошивок прибора, параметры загрузки.") {}

void CBeginDownPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

CLoadingPage::CLoadingPage()
    : CBasePage(IDD_LOADING, "Загрузка прошивки", "Информация о процессе загрузки/обновления прошивки.") {}

void CLoadingPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

} // namespace Wizard
