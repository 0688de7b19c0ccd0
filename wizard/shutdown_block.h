// The reason a window gives Windows for holding a shutdown, a restart or a log-off back: Windows
// shows it on its screen of programs that keep the session from ending.
#pragma once

#include <windows.h>

#include <string>

namespace Wizard {

// A block registered on one window, removed exactly once. Both calls belong on the thread that
// created the window.
class CShutdownBlock {
  public:
    CShutdownBlock() = default;
    ~CShutdownBlock() { End(); }
    CShutdownBlock(const CShutdownBlock&) = delete;
    CShutdownBlock& operator=(const CShutdownBlock&) = delete;

    // Registers `reason` (UTF-8) on `window`; a block already registered stays as it is.
    void Begin(HWND window, const std::string& reason);
    // Removes the block, if one is registered.
    void End();
    bool Active() const { return m_window != nullptr; }

  private:
    HWND m_window = nullptr;
};

} // namespace Wizard
