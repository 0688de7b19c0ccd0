// A property sheet (in wizard mode when its header says so) holding PropertyPage objects, run with
// the program's own message loop so that PreTranslateMessage sees every message.
#pragma once

#include "ui/window.h"

#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

namespace ui {

class PropertyPage;

class PropertySheetWindow : public Window {
  public:
    PropertySheetWindow();

    // The header as PropertySheetW gets it; flags, icon and header bitmap may be set before DoModal.
    PROPSHEETHEADERW m_psh;

    void AddPage(PropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    PropertyPage* GetPage(int index) const;
    int GetPageIndex(const PropertyPage* page) const;
    PropertyPage* GetActivePage() const;
    // Makes the page active; before the sheet runs it becomes the start page.
    bool SetActivePage(PropertyPage* page);
    bool SetActivePage(int index);
    // Posts PSM_SETWIZBUTTONS, so that the buttons change once the current page change is done.
    void PostWizardButtons(DWORD flags) const;
    // A label that is the platform's own label of that button without its keyboard mnemonic gets
    // the platform's label, mnemonic included ("Далее >" on a Next that read "&Далее >").
    void SetButtonText(int buttonId, std::string_view text) const;

    // Creates the sheet and runs it until it ends; returns how it ended (IDOK, IDCANCEL or 0).
    INT_PTR DoModal();

    // Number of page activations so far; tells a wizard handler whether it has moved the wizard.
    unsigned ActivationCount() const { return m_activations; }

  protected:
    // The sheet's window exists and holds its first page.
    virtual BOOL OnInitDialog();
    // WM_COMMAND and WM_SYSCOMMAND of the sheet; true when handled, otherwise they go on to the
    // sheet's own handling.
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
    virtual bool OnSysCommand(UINT id, LPARAM lParam);
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    friend class PropertyPage;

    static int CALLBACK SheetCallback(HWND hwnd, UINT msg, LPARAM lParam);
    void AttachSheet(HWND hwnd);
    void NoteActivation() { ++m_activations; }
    // What the sheet does after a Next or Back handler returned result (see PropertyPage).
    LRESULT ResolveWizardMove(LRESULT result, unsigned activationsBefore);

    std::vector<PropertyPage*> m_pages;
    // The labels the platform gave the wizard buttons, read when the sheet was created.
    std::map<int, std::wstring> m_platformLabels;
    int m_startPage = 0;
    unsigned m_activations = 0;
    bool m_initialised = false;
};

} // namespace ui
