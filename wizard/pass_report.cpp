/*
 * Gathers the facts of one pass from the application's state and hands them to RunReportLines: the
 * package header, the link's port and its friendly name, the settings of the pass, the upload's
 * figures or the read parameters, and the outcome's lines. CopyPassReport joins those lines with
 * CR LF and puts them on the clipboard as UTF-16 text.
 */
#include "wizard/pass_report.h"

#include <cstdio>
#include <cstring>

#include "loader/outcome_texts.h"
#include "loader/run_report.h"
#include "protocol/parameter_map.h"
#include "serial/com_ports.h"
#include "ui/text.h"
#include "wizard/mirelo_app.h"
#include "wizard/text_ctrl.h"

namespace Wizard {

namespace {

// Zero-padded day.month.year hours:minutes:seconds, 19 characters, so the 32-byte buffer always
// holds it.
std::string LocalTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u:%02u", now.wDay, now.wMonth, now.wYear,
                  now.wHour, now.wMinute, now.wSecond);
    return text;
}

// A parameter's value as it was read; empty when it was not.
std::string ReadValue(const char* name, std::string* error = nullptr) {
    Parameter* parameter = nullptr;
    // An unknown name gives an empty value and leaves the error as it was.
    if (!FindParameter(App().m_parameters, name, parameter))
        return {};
    // Only the first non-empty error is kept: once set, later reads do not overwrite it.
    if (error != nullptr && error->empty())
        *error = parameter->error_text;
    // kNoData marks a value that was never read, which the report shows as empty.
    if (parameter->value_text == kNoData)
        return {};
    return parameter->value_text;
}

// The outcome's own words: the lines of its text that say what happened, or the page's first line
// for a text the table does not hold.
std::vector<std::string> OutcomeLines(const CTextCtrl& text) {
    const PackageHeader& header = App().m_package.header;
    OutcomeFacts facts;
    facts.device_id = ReadValue("dev");
    facts.version = ReadValue("ver");
    facts.identity = App().m_loader.identity;
    // The table's lines are looked up by the text id the control loaded last, worded with the
    // package header and the read device, version and identity.
    if (std::vector<std::string> lines =
            OutcomeTextLines(static_cast<int>(text.LoadedTextId()), header, facts);
        !lines.empty())
        return lines;
    // The fallback is the shown text up to its first CR or LF, so an empty text gives no lines at
    // all.
    std::string shown = ui::Narrow(text.GetTextRange(0, text.GetTextLength()));
    shown = shown.substr(0, shown.find_first_of("\r\n"));
    return shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{shown};
}

} // namespace

std::vector<std::string> PassReportLines(const CTextCtrl& text) {
    const PackageHeader& header = App().m_package.header;
    const UploadStats& upload = App().m_loader.upload;
    RunReportFacts facts;
    facts.when = LocalTimeText();
    facts.program = App().m_productName;
    facts.package_device = header.DeviceIdText();
    facts.package_version = header.FirmwareVersionText();
    facts.port = App().m_device.port.settings.port_name;
    const auto names = ComPortFriendlyNames();
    if (const auto named = names.find(facts.port); named != names.end())
        facts.port_name = ComPortLabel(facts.port, named->second).substr(facts.port.size());
    // A leading separator is then removed, so only the friendly name itself remains.
    if (facts.port_name.rfind(" — ", 0) == 0)
        facts.port_name.erase(0, std::strlen(" — "));
    facts.link_settings = App().m_passLinkSettings;
    // After an upload its own figures are used; otherwise the parameters read from the instrument,
    // whose first error text goes in last_error.
    if (upload.ran) {
        facts.upload = &upload;
        facts.device_id = upload.device_id;
        facts.version_before = upload.version_before;
        facts.version_after = upload.version_after;
        facts.last_error = upload.last_error;
    } else {
        facts.device_id = ReadValue("dev", &facts.last_error);
        facts.version_before = ReadValue("ver", &facts.last_error);
    }
    facts.outcome = OutcomeLines(text);
    return RunReportLines(facts);
}

bool CopyPassReport(HWND owner, const CTextCtrl& text) {
    const std::wstring report = ui::Widen(JoinLines(PassReportLines(text), "\r\n"));
    // Another window may hold the clipboard: nothing is copied and false is returned.
    if (!OpenClipboard(owner))
        return false;
    bool copied = false;
    EmptyClipboard();
    // The size counts the terminating null; a 10-character report takes 22 bytes.
    const std::size_t bytes = (report.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes); block != nullptr) {
        if (void* data = GlobalLock(block); data != nullptr) {
            std::memcpy(data, report.c_str(), bytes);
            GlobalUnlock(block);
            copied = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        }
        // The clipboard owns the block once it took it.
        if (!copied)
            GlobalFree(block);
    }
    // The clipboard is closed on every path after a successful open, including a failed copy.
    CloseClipboard();
    return copied;
}

} // namespace Wizard
