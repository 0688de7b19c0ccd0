// The table control's painting: rows, grid, gradient and focus drawn into a memory image.
#include "settings/gui/table_ctrl.h"

#include "settings/cell_values.h"
#include "settings/gui/table_detail.h"
#include "ui/text.h"

namespace myClass {

using namespace table_detail;

// Paints one row into a memory image the size of the row, then copies it onto the list's device
// context in one step, so the row is never seen half drawn; cells are laid out left to right from
// x = 0 by their column widths.
void CTableCtrl::DrawItem(DRAWITEMSTRUCT* item) {
    const int row = static_cast<int>(item->itemID);
    const RECT& target = item->rcItem;
    const int w = target.right - target.left;
    const int h = target.bottom - target.top;
    if (w <= 0 || h <= 0)
        return;
    MemoryImage image(item->hDC, w, h);
    HDC dc = image.dc();

    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPEN pen = CreatePen(PS_SOLID, 1, kGrid);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldFont = SelectObject(dc, m_normalFont);
    SetBkMode(dc, TRANSPARENT);

    const bool selected = (GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    // The flags of every column ORed, so a header or disabled flag on any one cell applies to the
    // whole row.
    const WORD rowFlags = GetCellFlags(row, -1);
    const auto* parameter = dynamic_cast<const Parameter*>(GetCellObject(row, 0));
    COLORREF colour = RGB(0, 0, 0);
    int x = 0;
    for (int column = 0; column < ColumnCount(); ++column) {
        const WORD flags = GetCellFlags(row, column);
        // A header cell takes no width and x does not advance; the header row is drawn whole after
        // the loop.
        if (flags & TCF_HEADER)
            continue;
        const RECT cell{x, 0, x + GetColumnWidth(column), h};
        x = cell.right;
        if (selected && !(flags & TCF_DISABLED))
            Gradient(dc, Vertex(cell.right, cell.bottom, kGradientBottom),
                     Vertex(cell.left, cell.top, kGradientTop), GRADIENT_FILL_RECT_V);
        // Text colour: grey when disabled, black for TCF_BLACK_TEXT or when column 0 holds no
        // Parameter, else red while that Parameter has error text.
        if (flags & TCF_DISABLED)
            colour = kDisabledText;
        else if (flags & TCF_CUSTOM)
            DrawCustomCell(dc, cell, row, column); // the colour stays as it was
        else if ((flags & TCF_BLACK_TEXT) || parameter == nullptr)
            colour = RGB(0, 0, 0);
        else
            colour = parameter->error_text.empty() ? RGB(0, 0, 0) : kErrorText;
        // Grid line along the right edge of each cell, in the kGrid pen.
        Line(dc, cell.right - 1, 0, cell.right - 1, h);

        RECT text = cell;
        text.left += 3;
        const std::string value = GetItemText(row, column);
        // The reading placeholder in column 2 is shown in green, whatever colour was chosen above.
        if (column == 2 && value == kReadingPlaceholder)
            colour = kReadingText;
        SetTextColor(dc, colour);
        DrawCellText(dc, value, text, column == 0 || column == 2 ? DT_LEFT : DT_CENTER);
    }
    // Each row draws only its top line, and only the last row adds a bottom line, so neighbouring
    // rows share one grid line.
    Line(dc, 0, 0, w, 0);
    if (row == GetItemCount() - 1)
        Line(dc, 0, h - 1, w, h - 1);

    // A header row is painted over its cells: a horizontal gradient across the full width, an
    // etched frame, and column 0's text in the bold font.
    if (rowFlags & TCF_HEADER) {
        Gradient(dc, Vertex(0, 0, kHeaderLeft), Vertex(w, h, kHeaderRight), GRADIENT_FILL_RECT_H);
        DrawEdge(dc, &all, EDGE_ETCHED, BF_RECT);
        SelectObject(dc, m_boldFont);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT text = all;
        text.left += 5;
        DrawCellText(dc, GetItemText(row, 0), text, DT_LEFT);
    }
    // The focus frame appears only while the table window itself has the keyboard focus.
    if (selected && !(rowFlags & TCF_DISABLED) && GetFocus() == m_hWnd) {
        HBRUSH frame = CreateSolidBrush(kFocusFrame);
        FrameRect(dc, &all, frame);
        DeleteObject(frame);
    }

    BitBlt(item->hDC, target.left, target.top, w, h, dc, 0, 0, SRCCOPY);
    // The old font and pen go back into the image's context before the pen is deleted and before
    // the image frees that context.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// Paints the whole client area through one memory image: the default list painting is handed the
// image's context as WM_PAINT's wParam.
void CTableCtrl::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int w = client.right;
    const int h = client.bottom;
    if (w > 0 && h > 0) {
        MemoryImage image(dc, w, h);
        FillRect(image.dc(), &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // The list draws its rows into the image (each through DrawItem).
        CallDefault(WM_PAINT, reinterpret_cast<WPARAM>(image.dc()), 0);
        int top = 0;
        // The rows under a visible header are not copied, so the header control's own drawing
        // stays; its screen rectangle is mapped to client coordinates to find its bottom.
        if (HWND header = GetHeader(); header != nullptr && IsWindowVisible(header)) {
            RECT headerRect{};
            GetWindowRect(header, &headerRect);
            MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&headerRect), 2);
            top = headerRect.bottom;
        }
        BitBlt(dc, 0, top, w, h - top, image.dc(), 0, top, SRCCOPY);
    }
    EndPaint(m_hWnd, &ps);
}

} // namespace myClass
