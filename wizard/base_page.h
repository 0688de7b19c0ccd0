// The wizard's sheet and base page: page lookup by class, jumps between pages, wizard buttons and
// labels, the close question, links in the pages' texts.
#pragma once

#include "ui/property_page.h"
#include "ui/property_sheet.h"
#include "wizard/text_ctrl.h"

#include <string>

namespace Wizard {

// The wizard's window: a property sheet in wizard mode with the Wizard97 header.
class CMainWnd : public ui::PropertySheetWindow {
  public:
    // `title`: the window title (UTF-8).
    // `commonControls`: the common controls' major version the program was bound to, published on
    // the sheet for whoever checks the program from outside.
    CMainWnd(std::string title, int commonControls)
        : m_title(std::move(title)), m_commonControls(commonControls) {}
    // The header picture for a scaled display, drawn by the sheet itself at the header's right:
    // the platform's header keeps the box of a 96-DPI bitmap and would cut a larger one. Owned by
    // the caller.
    void SetHeaderPicture(HBITMAP picture) { m_headerPicture = picture; }

  protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    bool OnSysCommand(UINT id, LPARAM lParam) override;
    // The Cancel button, whatever its label, and Esc. True when the command is consumed.
    bool OnCancelCommand();
    // The end of the session and the computer's sleep, passed on to the active page; true when the
    // message is answered with `result`.
    bool OnSessionMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  private:
    std::string m_title;
    int m_commonControls = 0;
    // The close command has been confirmed and is being carried out as a Cancel: true only while
    // the sheet's own close handling runs.
    bool m_closeConfirmed = false;
    HBITMAP m_headerPicture = nullptr;

    void DrawHeaderPicture() const;
};

// Every page of the wizard: a page with a rich-text area (control 1004), link handling, and the two
// operations the sheet and the text control ask of a page.
class CBasePage : public ui::PropertyPage {
  public:
    // A page of the wizard's page table: its dialog template and the string-table ids of its
    // header title and subtitle (0: the page has no subtitle).
    struct Spec {
        UINT templateId;
        UINT titleId;
        UINT subtitleId;
    };
    explicit CBasePage(const Spec& spec);
    // A page outside the table, with its header texts as they are; headerSubtitle may be null: the
    // page has no subtitle.
    CBasePage(UINT templateId, const char* headerTitle, const char* headerSubtitle);
    ~CBasePage() override;

    // Called by the text control after every load request, whether or not a text was loaded.
    virtual void OnTextLoaded();
    // Asked by the sheet when Cancel is pressed; TRUE lets the wizard end.
    virtual BOOL QueryClose();
    // The close command has been confirmed on this page and the wizard is about to end: a page
    // stops whatever it runs (the loading page its upload) before the sheet goes.
    virtual void OnClosing() {}
    // Windows asks whether the session may end (a shutdown, a restart, a log-off): FALSE holds it
    // back while the page runs work that must not be cut.
    virtual BOOL OnQueryEndSession() { return TRUE; }
    // The session ends now whatever the page answered, or the computer is going to sleep: the page
    // stops its work before its next step.
    virtual void OnEndSession() {}
    virtual void OnSuspend() {}

    // The wizard's sheet the page was added to; null before, and in a sheet of another kind.
    CMainWnd* Sheet() const { return dynamic_cast<CMainWnd*>(GetSheet()); }
    // Wizard buttons (PSWIZB_* flags), posted to the page's sheet.
    void PostWizardButtons(DWORD flags) const;
    // Labels of the sheet's Next and Cancel buttons, from the string table.
    void SetNextLabel(UINT stringId) const;
    void SetCancelLabel(UINT stringId) const;

    // Its text control: after every load request it calls OnTextLoaded.
    CTextCtrl m_text;

  protected:
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    LRESULT OnWizardNext() override;
    bool OnNotify(NMHDR* header, LRESULT& result) override;
    bool OnMeasureItem(int id, MEASUREITEMSTRUCT* item) override;

    // Drops the keys and clicks that reached the window thread while it was busy (an exchange
    // with the instrument runs on it): they were aimed at what the page showed before, and must not
    // act on the page shown next.
    static void DropQueuedInput();
    // EN_LINK from the text control.
    void OnTextLink(const ENLINK& link);
    // Adds the link to the search for instruments under the page's text (after each load of it),
    // and enables the text control so that the link can be clicked.
    void AddFindLink();
    // The link was clicked: the page opens the search. Posted, so that the dialog runs outside the
    // text control's handling of the click.
    virtual void OnFindInstrument() {}
    // Adds the link that copies the pass's report under the page's text (after each load of it),
    // and enables the text control so that the link can be clicked.
    void AddReportLink();
    // The link was clicked: the report goes to the clipboard and the page says so. Posted, as the
    // search's link is.
    virtual void OnCopyReport();
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    // A page's picture (the loading page's warning sign) drawn for the page's scale, when the
    // display is scaled; it lives as long as the page object.
    void ScalePicture();
    HBITMAP m_scaledPicture = nullptr;
    CHARRANGE m_findLink{-1, -1};
    CHARRANGE m_reportLink{-1, -1};
    std::wstring m_reportLinkText;
};

// The first page of sheet whose class is T or derives from T, in sheet order; null if none. Works
// on the sheet's page list, so it finds pages whose windows do not exist yet.
template <class T> T* FindPage(ui::PropertySheetWindow* sheet) {
    if (sheet == nullptr)
        return nullptr;
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        if (auto* page = dynamic_cast<T*>(sheet->GetPage(i)))
            return page;
    return nullptr;
}

// Makes the page of class T active; null (and nothing done) if the sheet has none.
template <class T> T* JumpToPage(ui::PropertySheetWindow* sheet) {
    T* page = FindPage<T>(sheet);
    if (page != nullptr)
        sheet->SetActivePage(page);
    return page;
}

// Makes the page of class T active and then posts RT_RTF text `id` to its text control, enabled or
// disabled. The text arrives after the page's own activation work.
template <class T> T* ShowPageWithText(ui::PropertySheetWindow* sheet, bool enableText, UINT id) {
    T* page = JumpToPage<T>(sheet);
    if (page != nullptr)
        PostTextResource(page->m_text, enableText, id);
    return page;
}

} // namespace Wizard
