/*
 * Thin wrappers that turn each rich edit operation into one message sent to the bound control
 * through Window::Send. They pack arguments into the structures the control expects and unpack its
 * replies. String views are first copied into owned wide strings, so the control always gets a
 * null-terminated buffer. No state is kept beyond the handle held by Window.
 */
#include "ui/rich_edit.h"

#include <vector>

namespace ui {

void RichEdit::SetBackgroundColor(bool useSystemColour, COLORREF colour) const {
    // A nonzero wParam makes the control use the system colour and ignore colour.
    Send(EM_SETBKGNDCOLOR, useSystemColour ? 1 : 0, static_cast<LPARAM>(colour));
}

DWORD RichEdit::SetEventMask(DWORD mask) const {
    // The control answers with the mask it had before, which a caller can keep to restore later.
    return static_cast<DWORD>(Send(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask)));
}

void RichEdit::SetAutoUrlDetect(bool on) const {
    Send(EM_AUTOURLDETECT, on ? TRUE : FALSE, 0);
}

bool RichEdit::SetOleCallback(IRichEditOleCallback* callback) const {
    return Send(EM_SETOLECALLBACK, 0, reinterpret_cast<LPARAM>(callback)) != 0;
}

IRichEditOle* RichEdit::GetRichEditOle() const {
    IRichEditOle* ole = nullptr;
    // A zero reply means the control gave no interface, so null is returned rather than whatever
    // ole holds.
    if (Send(EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&ole)) == 0)
        return nullptr;
    return ole;
}

long RichEdit::StreamIn(UINT format, EDITSTREAM& stream) const {
    return static_cast<long>(Send(EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream)));
}

void RichEdit::SetSel(long first, long last) const {
    // For example, first 0 and last -1 selects everything, and equal values only place the caret.
    CHARRANGE range{first, last};
    Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

CHARRANGE RichEdit::GetSel() const {
    CHARRANGE range{0, 0};
    Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range;
}

long RichEdit::Find(std::wstring_view text, DWORD flags, long from, long to, CHARRANGE& found) const {
    // A string_view need not end in a null, and the control reads lpstrText up to one.
    std::wstring needle(text);
    FINDTEXTEXW find{};
    find.chrg.cpMin = from;
    find.chrg.cpMax = to;
    find.lpstrText = needle.c_str();
    // The control answers -1 when nothing matches; chrgText receives the bounds of the match.
    long position = static_cast<long>(Send(EM_FINDTEXTEXW, flags, reinterpret_cast<LPARAM>(&find)));
    found = find.chrgText;
    return position;
}

void RichEdit::ReplaceSel(std::wstring_view text, bool canUndo) const {
    std::wstring replacement(text);
    Send(EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(replacement.c_str()));
}

std::wstring RichEdit::GetTextRange(long first, long last) const {
    if (last < first)
        return {};
    // One extra slot holds the terminator: first 10 and last 14 give 5 wide characters, 4 of text
    // and the null.
    std::vector<wchar_t> buffer(static_cast<size_t>(last - first) + 1, L'\0');
    TEXTRANGEW range{};
    range.chrg.cpMin = first;
    range.chrg.cpMax = last;
    range.lpstrText = buffer.data();
    long n = static_cast<long>(Send(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
    // n is the count the control copied, which can be less than the range asked for near the end
    // of the text.
    return std::wstring(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

long RichEdit::GetTextLength() const {
    // Code page 1200 is UTF-16, so the count is in wide characters, matching the positions used
    // elsewhere.
    GETTEXTLENGTHEX how{GTL_DEFAULT, 1200};
    return static_cast<long>(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
}

CHARFORMAT2W RichEdit::GetSelectionCharFormat() const {
    CHARFORMAT2W format{};
    // cbSize tells the control which format structure it is filling.
    format.cbSize = sizeof(format);
    Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

void RichEdit::SetSelectionCharFormat(CHARFORMAT2W format) const {
    // format is taken by value, so cbSize is set here whatever the caller left in it.
    format.cbSize = sizeof(format);
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

POINT RichEdit::PosFromChar(long position) const {
    POINTL point{0, 0};
    // This message takes a POINTL pointer in wParam and the character index in lParam; the point
    // comes back in client coordinates.
    Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&point), position);
    return POINT{point.x, point.y};
}

long RichEdit::LineFromChar(long position) const {
    return static_cast<long>(Send(EM_EXLINEFROMCHAR, 0, position));
}

long RichEdit::LineIndex(long line) const {
    // A line of -1 asks for the start of the line holding the caret.
    return static_cast<long>(Send(EM_LINEINDEX, static_cast<WPARAM>(line), 0));
}

} // namespace ui
