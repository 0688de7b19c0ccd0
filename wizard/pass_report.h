// The report of the pass an outcome page ends: gathered from what the application holds, built by
// the core's RunReportLines, and put on the clipboard. Nothing is stored or written anywhere else.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace Wizard {

class CTextCtrl;

// The report's lines for the page whose text control is `text` (its loaded text is the outcome).
std::vector<std::string> PassReportLines(const CTextCtrl& text);

// Puts the report on the clipboard as CF_UNICODETEXT, lines ended by CR LF. False when the
// clipboard could not be had.
bool CopyPassReport(HWND owner, const CTextCtrl& text);

} // namespace Wizard
