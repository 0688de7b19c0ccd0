// The table's in-place editors: an edit box that lets through only what its parameter's type
// allows, and a drop-down list of a list parameter's items.
#pragma once

#include "protocol/parameter.h"
#include "ui/combo_box.h"
#include "ui/edit.h"

namespace myClass {

class CmyEdit : public ui::Edit {
  public:
    // Creates the edit window, remembers the parameter whose type filters the typed characters and
    // sets the commit flag.
    virtual bool CreateEditor(DWORD style, const RECT& rect, HWND parent, int id, MyConverter* parameter);

    bool PreTranslateMessage(MSG* msg) override;

    // 1: the text is stored when the box closes; 0 (after Escape): it is dropped.
    BYTE m_commit = 1;
    MyConverter* m_parameter = nullptr;

  protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    bool Accepts(wchar_t c);
};

class CmyComboBox : public ui::ComboBox {
  public:
    bool PreTranslateMessage(MSG* msg) override;

  protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

} // namespace myClass
