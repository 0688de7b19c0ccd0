// A property page on a dialog template, with the handlers of a wizard page and dialog data exchange.
#pragma once

#include "ui/window.h"

#include <commctrl.h>

#include <string>
#include <string_view>

namespace ui {

class PropertySheetWindow;

// Direction of a dialog data exchange: from the controls into the members (save) or back.
struct DataExchange {
    HWND dialog;
    bool save;
};

// Binds control id of the dialog to window the first time the exchange runs.
void DDX_Control(DataExchange& dx, int id, Window& window);
// A check box's state as 0 (clear) or 1 (ticked).
void DDX_Check(DataExchange& dx, int id, int& value);
void DDX_Text(DataExchange& dx, int id, std::string& value);

class PropertyPage : public Window {
  public:
    explicit PropertyPage(UINT templateId);

    UINT TemplateId() const { return m_template; }
    // Texts of the page: the sheet's title while the page is active, and the Wizard97 header.
    void SetTitle(std::string_view title);
    void SetHeaderTitle(std::string_view title);
    void SetHeaderSubtitle(std::string_view subtitle);
    // The Wizard97 header is painted by the sheet, so no window holds its texts. With property
    // names given, the page publishes them for tools outside the process (accessibility tools,
    // test drivers) as window properties of the page holding global atoms named by the texts.
    void PublishHeaderTexts(const wchar_t* titleProperty, const wchar_t* subtitleProperty);

    // The sheet this page was added to.
    PropertySheetWindow* GetSheet() const { return m_sheet; }

    // Runs DoDataExchange in the given direction; false if a control's value was refused.
    bool UpdateData(bool save);

    // The page's window has been created: binds the controls. Return TRUE to let the dialog
    // manager set the focus.
    virtual BOOL OnInitDialog();
    // The page is about to become active. FALSE keeps it from becoming active.
    virtual BOOL OnSetActive();
    // The page is about to stop being active: stores the dialog data. FALSE keeps it active.
    virtual BOOL OnKillActive();
    // The wizard's Next and Back buttons. 0 moves to the next (previous) page in sheet order, -1
    // stays, any other value is the dialog template of the page to go to; a page that is not in the
    // sheet keeps the wizard where it is. Whatever the result, a handler that has already made
    // another page active keeps the wizard on that page.
    virtual LRESULT OnWizardNext();
    virtual LRESULT OnWizardBack();
    // The Finish button: TRUE lets the wizard end.
    virtual BOOL OnWizardFinish();
    // The sheet is about to end by Cancel or the close command: FALSE keeps it open.
    virtual BOOL OnQueryCancel();
    // The sheet is ending by Cancel or the close command; sent to every page that has a window.
    virtual void OnReset();

  protected:
    virtual void DoDataExchange(DataExchange& dx);
    // Message handlers of the page's dialog. Each returns true when it has handled the message; an
    // unhandled message goes to the dialog manager.
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
    virtual bool OnNotify(NMHDR* header, LRESULT& result);
    virtual bool OnMeasureItem(int id, MEASUREITEMSTRUCT* item);
    virtual bool OnDrawItem(int id, DRAWITEMSTRUCT* item);
    // Any other message of the dialog.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  private:
    friend class PropertySheetWindow;

    PROPSHEETPAGEW Describe();
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static UINT CALLBACK PageCallback(HWND hwnd, UINT msg, PROPSHEETPAGEW* page);
    INT_PTR Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    bool HandleSheetNotify(NMHDR* header, LRESULT& result);
    // Offers a message from one of the page's controls to the control's own object first.
    bool ReflectToChild(HWND child, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    UINT m_template;
    DWORD m_flags = PSP_DEFAULT;
    std::wstring m_title;
    std::wstring m_headerTitle;
    const wchar_t* m_titleProperty = nullptr;
    const wchar_t* m_subtitleProperty = nullptr;
    std::wstring m_headerSubtitle;
    PropertySheetWindow* m_sheet = nullptr;
};

} // namespace ui
