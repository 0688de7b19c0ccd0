// What the table control's parts share: its colours, fonts, drawing helpers and the memory image
// it paints into.
#pragma once

#include <windows.h>

#include <string>

#include "ui/text.h"

namespace myClass::table_detail {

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
inline const char kReadingPlaceholder[] = "читаю...";

inline HFONT MakeFont(const wchar_t* face, int height, int weight) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face);
}

inline TRIVERTEX Vertex(LONG x, LONG y, COLORREF colour) {
    TRIVERTEX v{};
    v.x = x;
    v.y = y;
    v.Red = static_cast<COLOR16>(GetRValue(colour) << 8);
    v.Green = static_cast<COLOR16>(GetGValue(colour) << 8);
    v.Blue = static_cast<COLOR16>(GetBValue(colour) << 8);
    return v;
}

// A two-colour gradient over a rectangle whose corners are the two vertices, in the given order.
inline void Gradient(HDC dc, TRIVERTEX first, TRIVERTEX second, ULONG mode) {
    TRIVERTEX vertices[2] = {first, second};
    GRADIENT_RECT rect{0, 1};
    GradientFill(dc, vertices, 2, &rect, 1, mode);
}

inline void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

inline void DrawCellText(HDC dc, const std::string& text, RECT rect, UINT align) {
    std::wstring wide = ui::Widen(text);
    if (wide.size() > kCellTextChars)
        wide.resize(kCellTextChars);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect,
              align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// Mouse coordinates of a message, signed (left of or above the window they are negative).
inline POINT PointOf(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

inline UINT CellFlagsMessage() {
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

} // namespace myClass::table_detail
