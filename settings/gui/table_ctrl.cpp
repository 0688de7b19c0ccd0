#include "settings/gui/table_ctrl.h"

#include "settings/cell_values.h"
#include "ui/text.h"

namespace myClass {

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrid = RGB(243, 244, 227);
constexpr COLORREF kGradientBottom = RGB(152, 212, 255);
constexpr COLORREF kGradientTop = RGB(248, 255, 255);
constexpr COLORREF kDisabledText = RGB(170, 170, 170);
constexpr COLORREF kErrorText = RGB(255, 0, 0);
constexpr COLORREF kReadingText = RGB(0, 128, 64);
constexpr COLORREF kHeaderLeft = RGB(212, 208, 200);
constexpr COLORREF kHeaderRight = RGB(240, 240, 240);
constexpr COLORREF kFocusFrame = RGB(10, 95, 180);
constexpr COLORREF kErrorTip = RGB(200, 0, 0);
constexpr int kHoverMs = 1000;
constexpr int kCellTextChars = 259; // what a 260-character buffer holds
const char kReadingPlaceholder[] = "читаю...";

HFONT MakeFont(const wchar_t* face, int height, int weight) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face);
}

TRIVERTEX Vertex(LONG x, LONG y, COLORREF colour) {
    TRIVERTEX v{};
    v.x = x;
    v.y = y;
    v.Red = static_cast<COLOR16>(GetRValue(colour) << 8);
    v.Green = static_cast<COLOR16>(GetGValue(colour) << 8);
    v.Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
    return v;
}

// A two-colour gradient over a rectangle whose corners are the two vertices, in the given order.
void Gradient(HDC dc, TRIVERTEX first, TRIVERTEX second, ULONG mode) {
    TRIVERTEX vertices[2] = {first, second};
    GRADIENT_RECT rect{0, 1};
    GradientFill(dc, vertices, 2, &rect, 1, mode);
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

void DrawCellText(HDC dc, const std::string& text, RECT rect, UINT align) {
    std::wstring wide = ui::Widen(text);
    if (wide.size() > kCellTextChars)
        wide.resize(kCellTextChars);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect,
              align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// Mouse coordinates of a message, signed (left of or above the window they are negative).
POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

UINT CellFlagsMessage() {
    static const UINT message = RegisterWindowMessageW(kCellFlagsMessage);
    return message;
}

// A memory image compatible with `target`, selected into its own device context.
class MemoryImage {
  public:
    MemoryImage(HDC target, int width, int height)
        : m_dc(CreateCompatibleDC(target)), m_bitmap(CreateCompatibleBitmap(target, width, height)) {
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~MemoryImage() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    MemoryImage(const MemoryImage&) = delete;
    MemoryImage& operator=(const MemoryImage&) = delete;
    HDC dc() const { return m_dc; }

  private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

} // namespace

CTableCtrl::CTableCtrl()
    : m_normalFont(MakeFont(L"MS Shell Dlg", 12, FW_NORMAL)), m_boldFont(MakeFont(L"Verdana", 14, FW_BOLD)) {
    // The tooltip exists with the control object; its tool, the table, is registered by the owner
    // once the table's window exists.
    m_toolTip.Create(nullptr, 0);
}

CTableCtrl::~CTableCtrl() {
    if (m_toolTip.IsWindow()) {
        HWND tip = m_toolTip.GetSafeHwnd();
        m_toolTip.UnsubclassWindow();
        DestroyWindow(tip);
    }
    DeleteObject(m_normalFont);
    DeleteObject(m_boldFont);
}

RowData* CTableCtrl::Data(int row) const {
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<RowData*>(GetItemData(row));
}

int CTableCtrl::ColumnCount() const {
    return Header_GetItemCount(GetHeader());
}

RECT CTableCtrl::CellRect(int row, int column) const {
    RECT header{};
    Header_GetItemRect(GetHeader(), column, &header);
    const RECT bounds = GetItemRect(row, LVIR_BOUNDS);
    // The row's left bound moves with horizontal scrolling; the header's extent does not.
    return RECT{header.left + bounds.left, bounds.top, header.right + bounds.left, bounds.bottom};
}

int CTableCtrl::FindRowByObject(const MyConverter* object, int row) {
    for (int i = row + 1; i < GetItemCount(); ++i)
        if (GetCellObject(i, 0) == object)
            return i;
    return -1;
}

bool CTableCtrl::SetCellObject(int row, int column, MyConverter* object, WORD flags) {
    RowData* data = Data(row);
    const bool created = data == nullptr;
    if (created)
        data = new RowData;
    const std::size_t reach = static_cast<std::size_t>(column < 0 ? ColumnCount() : column + 1);
    if (data->objects.size() < reach)
        data->objects.resize(reach, nullptr);
    if (data->flags.size() < reach)
        data->flags.resize(reach, 0);
    for (std::size_t i = column < 0 ? 0 : static_cast<std::size_t>(column); i < reach; ++i) {
        data->objects[i] = object;
        data->flags[i] = flags;
    }
    const bool stored = SetItemData(row, reinterpret_cast<LPARAM>(data));
    if (!stored && created)
        delete data;
    return stored;
}

MyConverter* CTableCtrl::GetCellObject(int row, int column) {
    // A negative column is no cell: it has no object.
    const RowData* data = Data(row);
    if (data == nullptr || column < 0 || static_cast<std::size_t>(column) >= data->objects.size())
        return nullptr;
    return data->objects[static_cast<std::size_t>(column)];
}

void CTableCtrl::GetRowObjects(int row, std::vector<MyConverter*>& objects) {
    const RowData* data = Data(row);
    objects = data != nullptr ? data->objects : std::vector<MyConverter*>();
}

WORD CTableCtrl::GetCellFlags(int row, int column) {
    // A cell beyond the row's flags (a column added after the row was filled) has none.
    const RowData* data = Data(row);
    if (data == nullptr)
        return 0;
    if (column < 0) {
        WORD all = 0;
        for (WORD flags : data->flags)
            all |= flags;
        return all;
    }
    return static_cast<std::size_t>(column) < data->flags.size()
               ? data->flags[static_cast<std::size_t>(column)]
               : 0;
}

void CTableCtrl::DrawCustomCell(HDC, const RECT&, int, int) {}

void CTableCtrl::OnCustomCellClick(int, int) {}

void CTableCtrl::FillComboList(CmyComboBox& combo, const MyConverter& parameter) {
    for (const std::string& item : ComboItems(parameter))
        combo.AddString(item);
}

bool CTableCtrl::DeleteRow(int row) {
    if (RowData* data = Data(row)) {
        for (std::size_t i = 0; i < data->objects.size(); ++i) {
            if (i < data->flags.size() && (data->flags[i] & TCF_OWNS_OBJECT)) {
                delete data->objects[i];
                data->objects[i] = nullptr;
            }
        }
        delete data;
        SetItemData(row, 0);
    }
    return DeleteItem(row);
}

void CTableCtrl::SetCellFlags(int row, int column, WORD value, WORD mask) {
    RowData* data = Data(row);
    if (data == nullptr)
        return;
    const std::size_t columns = static_cast<std::size_t>(ColumnCount());
    if (data->flags.size() < columns)
        data->flags.resize(columns, 0);
    bool changed = false;
    for (std::size_t i = 0; i < data->flags.size(); ++i) {
        if (column >= 0 && i != static_cast<std::size_t>(column))
            continue;
        WORD& flags = data->flags[i];
        if ((flags & mask) != (value & mask)) {
            flags = static_cast<WORD>((flags & ~mask) | value);
            changed = true;
        }
    }
    if (changed)
        RedrawItems(row, row);
}

int CTableCtrl::CommitEdit(const std::string& text) {
    return SetCellValue(m_editRow, m_editColumn, text);
}

int CTableCtrl::SetCellValue(int row, int column, const std::string& text) {
    // Every editable cell carries its parameter; a cell without one keeps the text as it is.
    MyConverter* object = GetCellObject(row, column);
    const std::string stored = object != nullptr ? NormaliseCellValue(*object, text) : text;
    if (auto* parameter = dynamic_cast<Parameter*>(object))
        parameter->set_value_text(stored);
    else if (object != nullptr)
        object->value_text = stored;
    SetItemText(row, column, stored);
    RedrawItems(row, row);
    return 0;
}

void CTableCtrl::BeginEdit(int row, int column) {
    if (GetCellFlags(row, -1) & TCF_HEADER)
        return;
    // An edit box still open on another cell stores its text there first.
    CloseEditBox();
    m_editRow = row;
    m_editColumn = column;
    if (GetCellFlags(row, column) & (TCF_DISABLED | TCF_READONLY))
        return;

    RECT header{};
    Header_GetItemRect(GetHeader(), column, &header);
    const RECT bounds = GetItemRect(row, LVIR_BOUNDS);
    RECT rect{header.left + bounds.left, bounds.top, header.left + bounds.left + (header.right - header.left),
              bounds.bottom};
    MyConverter* object = GetCellObject(row, column);
    const std::string text = GetItemText(row, column);

    if (object == nullptr || !object->is_list()) {
        if (m_edit.IsWindow())
            DestroyWindow(m_edit.GetSafeHwnd());
        // Automatic horizontal scrolling, so that a text wider than the cell can still be typed.
        if (!m_edit.CreateEditor(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, rect, m_hWnd,
                                 kEditBoxId, object))
            return;
        m_edit.Send(WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont), TRUE);
        m_edit.SetText(text);
        m_edit.SetSel(0, -1);
        m_edit.Send(EM_SCROLLCARET);
        m_edit.Focus();
        return;
    }

    if (m_combo.IsWindow())
        DestroyWindow(m_combo.GetSafeHwnd());
    rect.bottom += 50; // room for the list
    HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST,
                                 rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboBoxId)),
                                 ui::ResourceModule(), nullptr);
    if (combo == nullptr)
        return;
    m_combo.SubclassWindow(combo);
    m_combo.Send(WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont), TRUE);
    FillComboList(m_combo, *object);
    m_combo.SetCurSel(FirstItemStartingWith(ComboItems(*object), text));
    m_combo.Focus();
}

void CTableCtrl::CloseEditBox() {
    if (!m_edit.IsWindow())
        return;
    const std::string text = m_edit.GetText();
    m_edit.Post(WM_CLOSE);
    if (m_edit.m_commit == 1) {
        // The box gives its text once: the focus loss that follows Enter, or a box that closes
        // after another cell has become the edit cell, must not store it again.
        m_edit.m_commit = 0;
        CommitEdit(text);
    }
}

void CTableCtrl::CloseEditors() {
    CloseEditBox();
    if (m_combo.IsWindow())
        m_combo.Post(WM_CLOSE);
}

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
    const WORD rowFlags = GetCellFlags(row, -1);
    const auto* parameter = dynamic_cast<const Parameter*>(GetCellObject(row, 0));
    COLORREF colour = RGB(0, 0, 0);
    int x = 0;
    for (int column = 0; column < ColumnCount(); ++column) {
        const WORD flags = GetCellFlags(row, column);
        if (flags & TCF_HEADER)
            continue;
        const RECT cell{x, 0, x + GetColumnWidth(column), h};
        x = cell.right;
        if (selected && !(flags & TCF_DISABLED))
            Gradient(dc, Vertex(cell.right, cell.bottom, kGradientBottom),
                     Vertex(cell.left, cell.top, kGradientTop), GRADIENT_FILL_RECT_V);
        if (flags & TCF_DISABLED)
            colour = kDisabledText;
        else if (flags & TCF_CUSTOM)
            DrawCustomCell(dc, cell, row, column); // the colour stays as it was
        else if ((flags & TCF_BLACK_TEXT) || parameter == nullptr)
            colour = RGB(0, 0, 0);
        else
            colour = parameter->error_text.empty() ? RGB(0, 0, 0) : kErrorText;
        Line(dc, cell.right - 1, 0, cell.right - 1, h);

        RECT text = cell;
        text.left += 3;
        const std::string value = GetItemText(row, column);
        if (column == 2 && value == kReadingPlaceholder)
            colour = kReadingText;
        SetTextColor(dc, colour);
        DrawCellText(dc, value, text, column == 0 || column == 2 ? DT_LEFT : DT_CENTER);
    }
    Line(dc, 0, 0, w, 0);
    if (row == GetItemCount() - 1)
        Line(dc, 0, h - 1, w, h - 1);

    if (rowFlags & TCF_HEADER) {
        Gradient(dc, Vertex(0, 0, kHeaderLeft), Vertex(w, h, kHeaderRight), GRADIENT_FILL_RECT_H);
        DrawEdge(dc, &all, EDGE_ETCHED, BF_RECT);
        SelectObject(dc, m_boldFont);
        SetTextColor(dc, RGB(0, 0, 0));
        RECT text = all;
        text.left += 5;
        DrawCellText(dc, GetItemText(row, 0), text, DT_LEFT);
    }
    if (selected && !(rowFlags & TCF_DISABLED) && GetFocus() == m_hWnd) {
        HBRUSH frame = CreateSolidBrush(kFocusFrame);
        FrameRect(dc, &all, frame);
        DeleteObject(frame);
    }

    BitBlt(item->hDC, target.left, target.top, w, h, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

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

void CTableCtrl::OnItemChanging(const NMLISTVIEW& change) {
    const bool takesFocus = (change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED);
    if (change.iItem >= 0 && takesFocus && !(GetCellFlags(change.iItem, -1) & TCF_DISABLED))
        m_focusRow = change.iItem;
}

void CTableCtrl::OnItemChanged(const NMLISTVIEW& change) {
    const int row = change.iItem;
    const bool tookFocus = (change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED);
    if (row < 0 || !tookFocus || !(GetCellFlags(row, -1) & TCF_DISABLED))
        return;
    // The focus went to a disabled row: it moves on in the same direction to the nearest enabled
    // row, or goes back where it was.
    int found = -1;
    if (m_focusRow >= 0 && m_focusRow != row) {
        const int step = m_focusRow < row ? 1 : -1;
        for (int i = row; i >= 0 && i < GetItemCount(); i += step) {
            if (!(GetCellFlags(i, -1) & TCF_DISABLED)) {
                found = i;
                break;
            }
        }
    }
    if (found >= 0)
        m_focusRow = found;
    const int focused = GetNextItem(-1, LVNI_FOCUSED);
    if (m_focusRow >= 0 && focused != m_focusRow) {
        if (focused >= 0)
            SetItemState(focused, 0, LVIS_FOCUSED);
        SetItemState(m_focusRow, LVIS_FOCUSED, LVIS_FOCUSED);
    }
    if (found < 0)
        ValidateRect(m_hWnd, nullptr);
}

void CTableCtrl::OnMouseMove(POINT point) {
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&track);
    LVHITTESTINFO hit{};
    hit.pt = point;
    SubItemHitTest(hit);
    if (hit.iItem < 0 || !(hit.flags & LVHT_ONITEM)) {
        if (GetCapture() == m_hWnd)
            ReleaseCapture();
        m_toolTip.TrackActivate(m_hWnd, false);
        m_toolTip.Activate(false);
        m_hotRow = m_hotColumn = -1;
        m_hotTruncated = false;
        return;
    }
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
        m_hotTruncated = size.cx + 5 > cell.right - cell.left;
        if (m_hotTruncated) {
            SetCapture(m_hWnd);
            m_toolTip.Activate(true);
            m_toolTip.SetTrackingTool(m_hWnd, text);
            const auto* parameter = dynamic_cast<const Parameter*>(GetCellObject(hit.iItem, hit.iSubItem));
            m_toolTip.SetTipTextColor(parameter != nullptr && !parameter->error_text.empty() ? kErrorTip
                                                                                             : RGB(0, 0, 0));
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

void CTableCtrl::OnLeftButtonDown(POINT point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    SubItemHitTest(hit);
    if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEM)) {
        m_pressedRow = hit.iItem;
        m_pressedColumn = hit.iSubItem;
        RedrawItems(m_pressedRow, m_pressedRow);
    }
}

void CTableCtrl::OnClick() {
    if (m_pressedRow < 0)
        return;
    RedrawItems(m_pressedRow, m_pressedRow);
    if (GetCellFlags(m_pressedRow, m_pressedColumn) & TCF_CUSTOM)
        OnCustomCellClick(m_pressedRow, m_pressedColumn);
    m_pressedRow = m_pressedColumn = -1;
}

bool CTableCtrl::OnChildNotify(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
    if (msg == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        result = TRUE;
        return true;
    }
    if (msg != WM_NOTIFY)
        return false;
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    switch (header->code) {
    case LVN_ITEMACTIVATE: {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        BeginEdit(activate->iItem, activate->iSubItem);
        result = 0;
        return true;
    }
    case LVN_ITEMCHANGING:
        OnItemChanging(*reinterpret_cast<const NMLISTVIEW*>(lParam));
        result = FALSE; // the change goes ahead
        return true;
    case LVN_ITEMCHANGED:
        OnItemChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
        result = 0;
        return true;
    case NM_CLICK:
        OnClick();
        result = 0;
        return true;
    default:
        return false;
    }
}

bool CTableCtrl::PreTranslateMessage(MSG* msg) {
    if (m_toolTip.IsWindow())
        m_toolTip.RelayEvent(msg);
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_edit.IsWindow()) {
        CloseEditBox();
        return true;
    }
    return false;
}

LRESULT CTableCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == CellFlagsMessage()) {
        if (Data(static_cast<int>(wParam)) == nullptr)
            return -1;
        return GetCellFlags(static_cast<int>(wParam), static_cast<int>(lParam));
    }
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kEditBoxId && HIWORD(wParam) == EN_KILLFOCUS) {
            CloseEditBox();
            return 0;
        }
        if (LOWORD(wParam) == kComboBoxId && HIWORD(wParam) == CBN_SELENDOK && m_combo.IsWindow()) {
            // The combo box is in the middle of its own notification: it is closed by a posted
            // request rather than destroyed under its feet.
            const std::string text = m_combo.GetText();
            m_combo.Post(WM_CLOSE);
            CommitEdit(text);
            return 0;
        }
        break;
    case WM_DESTROY:
        while (GetItemCount() > 0)
            if (!DeleteRow(0))
                break;
        break;
    case WM_MOUSEWHEEL:
        if (m_edit.IsWindow())
            return 0;
        break;
    case WM_VSCROLL:
        CloseEditors();
        break;
    case WM_LBUTTONDOWN:
        OnLeftButtonDown(PointOf(lParam));
        break;
    case WM_ERASEBKGND:
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(PointOf(lParam));
        break;
    case WM_MOUSEHOVER:
        if (m_hotTruncated)
            m_toolTip.TrackActivate(m_hWnd, true);
        return 0;
    case WM_MOUSELEAVE:
        m_toolTip.TrackActivate(m_hWnd, false);
        m_toolTip.Activate(false);
        return 0;
    default:
        break;
    }
    return Default();
}

} // namespace myClass
