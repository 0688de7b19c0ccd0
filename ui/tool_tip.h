// A tooltip control. Bound to an existing control (or created by Create).
#pragma once

#include "ui/window.h"

#include <commctrl.h>

#include <string_view>

namespace ui {

class ToolTip : public Window {
  public:
    // Creates the tooltip window for owner.
    bool Create(HWND owner, DWORD style = TTS_ALWAYSTIP);
    // Id 0: the tool is the window itself; otherwise rect (client coordinates of tool) with that id.
    // Mouse messages reach the tooltip through RelayEvent (from PreTranslateMessage).
    bool AddTool(HWND tool, std::string_view text, const RECT* rect = nullptr, UINT_PTR id = 0) const;
    void UpdateTipText(HWND tool, std::string_view text, UINT_PTR id = 0) const;
    void Activate(bool active) const;
    void RelayEvent(MSG* msg) const;
    void SetToolRect(HWND tool, UINT_PTR id, const RECT& rect) const;
    void Pop() const;
    // Makes the tool a tracking tool at absolute positions, showing text.
    void SetTrackingTool(HWND tool, std::string_view text, UINT_PTR id = 0) const;
    // Where a tracking tool shows (screen coordinates), and whether it shows.
    void TrackPosition(POINT screen) const;
    void TrackActivate(HWND tool, bool active, UINT_PTR id = 0) const;
    void SetTipTextColor(COLORREF colour) const;
};

} // namespace ui
