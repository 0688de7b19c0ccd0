// A rich edit control (RichEdit20W). Bound to an existing control (or created by Create).
#pragma once

#include "ui/window.h"

#include <richedit.h>
#include <richole.h>

#include <string>
#include <string_view>

namespace ui {

class RichEdit : public Window {
  public:
    // Background colour: the system's window colour when useSystemColour, otherwise colour.
    void SetBackgroundColor(bool useSystemColour, COLORREF colour) const;
    DWORD SetEventMask(DWORD mask) const;
    void SetAutoUrlDetect(bool on) const;
    bool SetOleCallback(IRichEditOleCallback* callback) const;
    // The control's IRichEditOle with a reference the caller releases, or null.
    IRichEditOle* GetRichEditOle() const;
    // Replaces the contents from a stream; returns the number of characters read.
    long StreamIn(UINT format, EDITSTREAM& stream) const;
    void SetSel(long first, long last) const;
    CHARRANGE GetSel() const;
    // Searches for text; returns the position found, -1 if none, with the match in found.
    long Find(std::wstring_view text, DWORD flags, long from, long to, CHARRANGE& found) const;
    void ReplaceSel(std::wstring_view text, bool canUndo) const;
    std::wstring GetTextRange(long first, long last) const;
    long GetTextLength() const;
    CHARFORMAT2W GetSelectionCharFormat() const;
    void SetSelectionCharFormat(CHARFORMAT2W format) const;
    POINT PosFromChar(long position) const;
    long LineFromChar(long position) const;
    long LineIndex(long line) const;
};

} // namespace ui
