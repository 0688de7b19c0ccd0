// A three-page Wizard97 sheet for the driver's tests: header titles published as the wizard's pages
// publish them, a text control 1004 on every page, and the wizard's two questions (Cancel asks with
// No as default, the close command with Yes as default).
#include "tools/driver/wizard_driver.h"

#include <commctrl.h>
#include <prsht.h>
#include <richedit.h>

namespace {

constexpr int kTemplate = 100;

// Header title and subtitle, the text put in control 1004, and the PSWIZB_ flags a page enables
// when it becomes active.
struct PageText {
    const wchar_t* title;
    const wchar_t* subtitle;
    const wchar_t* text;
    DWORD buttons;
};

const PageText kPages[] = {
    {L"Первая страница", L"Начало.", L"Первая строка\r\nВторая строка", PSWIZB_NEXT},
    {L"Вторая страница", L"Середина.", L"Текст второй страницы", PSWIZB_BACK | PSWIZB_NEXT},
    {L"Третья страница", L"Конец.", L"Последняя", PSWIZB_BACK},
};

const wchar_t kCaption[] = L"Проверка драйвера";

// One dialog procedure serves all three pages, telling them apart by the kPages index kept in
// GWLP_USERDATA.
INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM, LPARAM lparam) {
    switch (msg) {
    case WM_INITDIALOG: {
        // For a property sheet page, the lParam of WM_INITDIALOG is the page's PROPSHEETPAGEW,
        // whose own lParam is the index set in wWinMain.
        const auto* sheet_page = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
        const PageText& text = kPages[sheet_page->lParam];
        SetWindowLongPtrW(page, GWLP_USERDATA, sheet_page->lParam);
        // Each title and subtitle is published as a global atom held in a window property, and is
        // released again on WM_DESTROY.
        SetPropW(page, zdriver::kHeaderTitleProp,
                 reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomW(text.title))));
        SetPropW(page, zdriver::kHeaderSubtitleProp,
                 reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomW(text.subtitle))));
        SetDlgItemTextW(page, 1004, text.text);
        return TRUE;
    }
    case WM_NOTIFY:
        // PSN_SETACTIVE comes on every visit, not once, so the buttons are set again each time:
        // Back stays off on the first page and Next on the last.
        if (reinterpret_cast<NMHDR*>(lparam)->code == PSN_SETACTIVE) {
            const PageText& text = kPages[GetWindowLongPtrW(page, GWLP_USERDATA)];
            PostMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0, text.buttons);
            // A result of 0 accepts the activation; setting it in DWLP_MSGRESULT with TRUE
            // returned is how a dialog procedure answers a notification.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        GlobalDeleteAtom(
            static_cast<ATOM>(reinterpret_cast<UINT_PTR>(RemovePropW(page, zdriver::kHeaderTitleProp))));
        GlobalDeleteAtom(
            static_cast<ATOM>(reinterpret_cast<UINT_PTR>(RemovePropW(page, zdriver::kHeaderSubtitleProp))));
        return FALSE;
    }
    return FALSE;
}

LRESULT CALLBACK SheetProc(HWND sheet, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    // Answering No swallows the command; Yes passes it on, so the sheet cancels as usual.
    if (msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
        if (MessageBoxW(sheet, L"Завершить работу?", kCaption,
                        MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2) == IDNO)
            return 0;
    } else if (msg == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE) {
        if (MessageBoxW(sheet, L"Закрыть окно?", kCaption, MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON1) ==
            IDNO)
            return 0;
    }
    return DefSubclassProc(sheet, msg, wparam, lparam);
}

int CALLBACK SheetCallback(HWND sheet, UINT msg, LPARAM) {
    // The sheet window exists only from PSCB_INITIALIZED on, so the subclass that asks the two
    // questions is installed here.
    if (msg == PSCB_INITIALIZED)
        SetWindowSubclass(sheet, SheetProc, 1, 0);
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    LoadLibraryW(L"riched20.dll");

    HPROPSHEETPAGE pages[3];
    for (int i = 0; i < 3; ++i) {
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        page.dwFlags = PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
        page.hInstance = instance;
        page.pszTemplate = MAKEINTRESOURCEW(kTemplate);
        page.pfnDlgProc = PageProc;
        page.pszHeaderTitle = kPages[i].title;
        page.pszHeaderSubTitle = kPages[i].subtitle;
        page.lParam = i;
        pages[i] = CreatePropertySheetPageW(&page);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_WIZARD | PSH_WIZARD97 | PSH_HEADER | PSH_USECALLBACK;
    header.hInstance = instance;
    header.pszCaption = kCaption;
    header.nPages = 3;
    header.phpage = pages;
    header.pfnCallback = SheetCallback;
    // Modal: returns only once the sheet closes, and its result is ignored.
    PropertySheetW(&header);
    return 0;
}
