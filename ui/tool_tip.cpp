/*
 * Wraps a tooltip control. Create makes the popup window and subclasses it, and each other method
 * fills a TTTOOLINFOW through ToolInfo and sends one message. Because ToolInfo builds a tool's
 * identity the same way every time, a tool added with a window and id is found again by the later
 * calls that pass the same pair. Text arrives as UTF-8 and is widened into a local buffer that
 * lives until the send returns.
 */
#include "ui/tool_tip.h"

#include "ui/text.h"

namespace ui {

bool ToolTip::Create(HWND owner, DWORD style) {
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, ResourceModule(),
                                nullptr);
    if (hwnd == nullptr)
        return false;
    // This binds the object so that Send reaches the new window; it gives false when the object is
    // already bound.
    return SubclassWindow(hwnd);
}

namespace {
// Tool id 0 names the tool window itself (its parent owns the tool); any other id is an area of
// the tool window. The tooltip sees the mouse only through RelayEvent.
TTTOOLINFOW ToolInfo(HWND tool, UINT_PTR id) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    if (id == 0) {
        // TTF_IDISHWND tells the control that uId is a window handle, so the tool is that window's
        // whole client area.
        info.uFlags = TTF_IDISHWND;
        info.hwnd = GetParent(tool);
        info.uId = reinterpret_cast<UINT_PTR>(tool);
    } else {
        info.hwnd = tool;
        info.uId = id;
    }
    return info;
}
} // namespace

bool ToolTip::AddTool(HWND tool, std::string_view text, const RECT* rect, UINT_PTR id) const {
    std::wstring wide = Widen(text);
    TTTOOLINFOW info = ToolInfo(tool, id);
    if (rect != nullptr)
        info.rect = *rect;
    info.hinst = ResourceModule();
    // wide must outlive the synchronous Send that reads this pointer.
    info.lpszText = wide.data();
    return Send(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

void ToolTip::UpdateTipText(HWND tool, std::string_view text, UINT_PTR id) const {
    std::wstring wide = Widen(text);
    TTTOOLINFOW info = ToolInfo(tool, id);
    info.hinst = ResourceModule();
    info.lpszText = wide.data();
    Send(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::Activate(bool active) const {
    Send(TTM_ACTIVATE, active ? TRUE : FALSE);
}

void ToolTip::RelayEvent(MSG* msg) const {
    Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

void ToolTip::SetToolRect(HWND tool, UINT_PTR id, const RECT& rect) const {
    TTTOOLINFOW info = ToolInfo(tool, id);
    info.rect = rect;
    Send(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::Pop() const {
    Send(TTM_POP);
}

void ToolTip::SetTrackingTool(HWND tool, std::string_view text, UINT_PTR id) const {
    std::wstring wide = Widen(text);
    TTTOOLINFOW info = ToolInfo(tool, id);
    // TTF_ABSOLUTE puts the tip exactly at the point given to TrackPosition instead of offsetting
    // it.
    info.uFlags |= TTF_TRACK | TTF_ABSOLUTE;
    info.hinst = ResourceModule();
    info.lpszText = wide.data();
    Send(TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::TrackPosition(POINT screen) const {
    // MAKELPARAM keeps 16 bits of each coordinate.
    Send(TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y));
}

void ToolTip::TrackActivate(HWND tool, bool active, UINT_PTR id) const {
    TTTOOLINFOW info = ToolInfo(tool, id);
    // The control finds the tool by the same window and id pair given to SetTrackingTool.
    Send(TTM_TRACKACTIVATE, active ? TRUE : FALSE, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::SetTipTextColor(COLORREF colour) const {
    Send(TTM_SETTIPTEXTCOLOR, colour);
}

} // namespace ui
