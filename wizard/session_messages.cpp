// What the sheet does when Windows ends the session or puts the computer to sleep: it asks the
// active page, which alone knows whether it runs an upload.
#include "wizard/base_page.h"

namespace Wizard {

bool CMainWnd::OnSessionMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
    if (msg != WM_QUERYENDSESSION && msg != WM_ENDSESSION && msg != WM_POWERBROADCAST)
        return false;
    auto* page = dynamic_cast<CBasePage*>(GetActivePage());
    switch (msg) {
    case WM_QUERYENDSESSION:
        // Outside an upload the session ends as it would without the wizard: no question asked.
        if (page == nullptr || page->OnQueryEndSession())
            return false;
        result = FALSE;
        return true;
    case WM_ENDSESSION:
        // TRUE: the session ends now, whatever was answered; the process goes after this returns.
        if (wParam != FALSE && page != nullptr)
            page->OnEndSession();
        result = 0;
        return true;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND && page != nullptr)
            page->OnSuspend();
        result = TRUE;
        return true;
    default:
        return false;
    }
}

} // namespace Wizard
