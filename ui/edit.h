// An edit control. Bound to an existing control (or created by Create).
#pragma once

#include "ui/window.h"

#include <string_view>

namespace ui {

class Edit : public Window {
  public:
    void SetLimitText(int limit) const;
    void SetSel(int first, int last) const;
    void ReplaceSel(std::string_view text, bool canUndo) const;
};

} // namespace ui
