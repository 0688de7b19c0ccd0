/*
 * Thin wrappers that each send one PBM_ message to the bound progress bar and return its reply.
 */
#include "ui/progress_bar.h"

namespace ui {

void ProgressBar::SetRange32(int low, int high) const {
    Send(PBM_SETRANGE32, static_cast<WPARAM>(low), high);
}

int ProgressBar::SetStep(int step) const {
    return static_cast<int>(Send(PBM_SETSTEP, static_cast<WPARAM>(step)));
}

// Returns the previous position, as StepIt does.
int ProgressBar::SetPos(int pos) const {
    return static_cast<int>(Send(PBM_SETPOS, static_cast<WPARAM>(pos)));
}

int ProgressBar::StepIt() const {
    return static_cast<int>(Send(PBM_STEPIT));
}

int ProgressBar::GetPos() const {
    return static_cast<int>(Send(PBM_GETPOS));
}

} // namespace ui
