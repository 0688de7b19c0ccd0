// The table control's tooltip: the whole text of a cell that shows it cut, after the pointer rests.
#include "settings/gui/table_ctrl.h"

#include "settings/cell_values.h"
#include "settings/gui/table_detail.h"
#include "ui/text.h"

namespace myClass {

using namespace table_detail;

// Each move asks again for a leave notice and hit-tests the cell under the pointer.
void CTableCtrl::OnMouseMove(POINT point) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&track);
    LVHITTESTINFO hit{};
    hit.pt = point;
    SubItemHitTest(hit);
    // Off any item: capture is released, the tooltip is hidden and the hot cell is cleared.
    if (hit.iItem < 0 || !(hit.flags & LVHT_ONITEM)) {
        if (GetCapture() == m_hWnd)
            ReleaseCapture();
        m_toolTip.TrackActivate(m_hWnd, false);
        m_toolTip.Activate(false);
        m_hotRow = m_hotColumn = -1;
        m_hotTruncated = false;
        return;
    }
    // The text is measured only when the pointer enters another cell; moves within one cell only
    // re-arm the hover timer.
    if (hit.iItem != m_hotRow || hit.iSubItem != m_hotColumn) {
        m_toolTip.TrackActivate(m_hWnd, false);
        m_toolTip.Activate(false);
        const RECT cell = CellRect(hit.iItem, hit.iSubItem);
        const std::string text = GetItemText(hit.iItem, hit.iSubItem);
        const std::wstring wide = ui::Widen(text);
        HDC dc = GetDC(m_hWnd);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(Send(WM_GETFONT)));
        SIZE size{};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(m_hWnd, dc);
        // Measured in the window's font: a 76-pixel text in an 80-pixel cell gives 81 > 80, so it
        // counts as cut.
        m_hotTruncated = size.cx + 5 > cell.right - cell.left;
        if (m_hotTruncated) {
            // Capture keeps mouse moves coming after the pointer leaves the window, so the branch
            // above can hide the tooltip.
            SetCapture(m_hWnd);
            m_toolTip.Activate(true);
            m_toolTip.SetTrackingTool(m_hWnd, text);
            const auto* parameter = dynamic_cast<const Parameter*>(GetCellObject(hit.iItem, hit.iSubItem));
            m_toolTip.SetTipTextColor(parameter != nullptr && !parameter->error_text.empty() ? kErrorTip
                                                                                             : RGB(0, 0, 0));
            // The tooltip sits one pixel below the cell's top-left corner, in screen coordinates.
            POINT corner{cell.left, cell.top};
            ClientToScreen(m_hWnd, &corner);
            corner.y += 1;
            m_toolTip.TrackPosition(corner);
        } else {
            m_toolTip.Activate(false);
        }
        m_hotRow = hit.iItem;
        m_hotColumn = hit.iSubItem;
    }
    TRACKMOUSEEVENT hover{sizeof hover, TME_HOVER, m_hWnd, kHoverMs};
    TrackMouseEvent(&hover);
}

} // namespace myClass
