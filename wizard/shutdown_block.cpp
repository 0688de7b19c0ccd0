/*
 * Registers and removes a window's shutdown block reason, remembering the window only once
 * registration has succeeded.
 */
#include "wizard/shutdown_block.h"

#include "ui/text.h"

namespace Wizard {

void CShutdownBlock::Begin(HWND window, const std::string& reason) {
    if (m_window != nullptr || window == nullptr)
        return;
    // A failed create leaves m_window null, so End does nothing and a later Begin can try again.
    if (ShutdownBlockReasonCreate(window, ui::Widen(reason).c_str()))
        m_window = window;
}

void CShutdownBlock::End() {
    if (m_window == nullptr)
        return;
    ShutdownBlockReasonDestroy(m_window);
    m_window = nullptr;
}

} // namespace Wizard
