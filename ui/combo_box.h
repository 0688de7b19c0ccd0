// A combo box. Bound to an existing control (or created by Create).
#pragma once

#include "ui/window.h"

#include <string>
#include <string_view>

namespace ui {

class ComboBox : public Window {
  public:
    int AddString(std::string_view text) const;
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index) const;
    std::string GetLBText(int index) const;
    int FindStringExact(std::string_view text, int after = -1) const;
    void ResetContent() const;
    void ShowDropDown(bool show) const;
    int SetItemHeight(int index, int height) const;
};

} // namespace ui
