// A progress bar. Bound to an existing control (or created by Create).
#pragma once

#include "ui/window.h"

#include <commctrl.h>

namespace ui {

class ProgressBar : public Window {
  public:
    void SetRange32(int low, int high) const;
    int SetStep(int step) const;
    int SetPos(int pos) const;
    int StepIt() const;
    int GetPos() const;
};

} // namespace ui
