/*
 * Runs the modal dialog that searches for an instrument whose link settings are unknown and lets
 * the user pick one of the instruments it finds. StartSearch builds a ScanRun from the settings
 * and gives it to a worker thread. The worker reports back only through messages posted to the
 * window. OnMessage turns those messages into progress text, new list rows and the end-of-search
 * state. m_run, m_searching and m_found hold the state these handlers share. Row i of the list
 * always matches m_found[i]. Choosing a row stops the search and writes that instrument's settings
 * into the parameter map before the dialog ends.
 */
#include "wizard/find_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ids_wizard.h"
#include "settings/scan.h"
#include "ui/dpi.h"
#include "ui/text.h"

namespace Wizard {

namespace {

// "%1", "%2", ... of a string-table text replaced by the values in order.
std::string Format(UINT id, std::initializer_list<std::string> values) {
    // Each value replaces only the first occurrence of its own token, and a token missing from the
    // text is skipped. For example, "%1 of %2" with {"3", "5"} gives "3 of 5".
    std::string text = ui::LoadUtf8String(id);
    int n = 1;
    for (const std::string& value : values) {
        std::string token(1, '%');
        token += std::to_string(n++);
        if (const std::size_t at = text.find(token); at != std::string::npos)
            text.replace(at, token.size(), value);
    }
    return text;
}

void SetItemText(HWND dialog, int id, const std::string& text) {
    // Texts are kept as UTF-8 and widened only at the Windows call.
    SetDlgItemTextW(dialog, id, ui::Widen(text).c_str());
}

// Minutes and seconds ("1:05"), or hours and minutes for a long time ("7 ч 27 мин").
std::string Duration(double ms) {
    // Rounds to the nearest whole second. For example, 65400 ms gives 65.4 + 0.5, which truncates
    // to 65 s and is shown as "1:05".
    const auto seconds = static_cast<unsigned long long>(ms / 1000.0 + 0.5);
    char text[48];
    // From 3600 s up, the seconds are dropped. 26820 s is shown as 7 hours and 27 minutes.
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%llu \xD1\x87 %llu \xD0\xBC\xD0\xB8\xD0\xBD", seconds / 3600,
                      seconds / 60 % 60);
    return text;
}

// A set of numbers as a short list: runs of three or more written as "first–last".
std::string Ranges(const std::set<unsigned>& values) {
    std::string text;
    // The set is sorted, so each run of consecutive numbers is found by moving `last` forward
    // while the next value is one more. `it` then jumps past the run.
    for (auto it = values.begin(); it != values.end();) {
        auto last = it;
        while (std::next(last) != values.end() && *std::next(last) == *last + 1)
            ++last;
        if (!text.empty())
            text += ", ";
        text += std::to_string(*it);
        if (last != it) {
            // A run of only two values is written as two items, not as a range. {1,2,3,5,7,8}
            // gives "1–3, 5, 7, 8".
            text += *last >= *it + 2 ? "\xE2\x80\x93" : ", ";
            text += std::to_string(*last);
        }
        it = std::next(last);
    }
    return text;
}

class CFindInstrumentDialog {
  public:
    CFindInstrumentDialog(ParameterMap& settings, DeviceIO& link) : m_settings(settings), m_link(link) {}
    ~CFindInstrumentDialog() { LeaveSearch(); }

    bool Run(HWND owner) {
        const INT_PTR result = DialogBoxParamW(ui::ResourceModule(), MAKEINTRESOURCEW(IDD_FIND_INSTRUMENT),
                                               owner, &DialogProc, reinterpret_cast<LPARAM>(this));
        return result == IDOK;
    }

  private:
    // The dialog object reaches the procedure as the WM_INITDIALOG lParam and is stored in
    // DWLP_USER. Messages that arrive before that find no object and return FALSE.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_INITDIALOG)
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        auto* self = reinterpret_cast<CFindInstrumentDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        if (self == nullptr)
            return FALSE;
        if (msg == WM_INITDIALOG)
            self->m_hWnd = hwnd;
        return self->OnMessage(msg, wParam, lParam);
    }

    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
        case WM_INITDIALOG:
            OnInitDialog();
            return TRUE;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // Selecting a row enables the choose button and clearing the selection disables it. A
            // double-click on a selected row acts like that button.
            if (header->idFrom == IDC_FIND_LIST) {
                if (header->code == LVN_ITEMCHANGED)
                    EnableWindow(GetDlgItem(m_hWnd, IDOK), SelectedRow() >= 0);
                else if (header->code == NM_DBLCLK && SelectedRow() >= 0)
                    OnCommand(IDOK);
            }
            return FALSE;
        }
        // A message of a search the dialog has left behind finds nothing of it here.
        case UM_FIND_PROGRESS:
            if (m_run)
                ShowProgress(static_cast<double>(wParam), static_cast<double>(lParam));
            return TRUE;
        case UM_FIND_FOUND:
            TakeFound();
            return TRUE;
        case UM_FIND_DONE:
            // Ended() keeps a late DONE from an earlier, detached run from ending the current one.
            // m_searching keeps a stop that was already handled by StopSearch from being handled
            // twice.
            if (m_run && m_run->Ended() && m_searching) {
                TakeFound();
                OnSearchEnded(m_run->scan.Stopped());
            }
            return TRUE;
        case WM_DESTROY:
            LeaveSearch();
            return FALSE;
        }
        return FALSE;
    }

    void OnInitDialog() {
        SetWindowTextW(m_hWnd, ui::LoadWideString(IDS_FIND_TITLE).c_str());
        SetItemText(m_hWnd, IDC_FIND_NOTE, ui::LoadUtf8String(IDS_FIND_NOTE));
        // The wake frames are writes: off until the user has read what they write and to whom.
        SetItemText(m_hWnd, IDC_FIND_WAKE, Format(IDS_FIND_WAKE, {WizardScanChosenPort(m_settings)}));
        // The wake option always starts unchecked, whatever it was when the dialog was last open.
        CheckDlgButton(m_hWnd, IDC_FIND_WAKE, BST_UNCHECKED);
        SetItemText(m_hWnd, IDC_FIND_NOW, ui::LoadUtf8String(IDS_FIND_READY));
        SetItemText(m_hWnd, IDC_FIND_START, ui::LoadUtf8String(IDS_FIND_START));
        SetItemText(m_hWnd, IDOK, ui::LoadUtf8String(IDS_FIND_CHOOSE));
        SetItemText(m_hWnd, IDCANCEL, ui::LoadUtf8String(IDS_FIND_CLOSE));
        SendDlgItemMessageW(m_hWnd, IDC_FIND_PROGRESS, PBM_SETRANGE32, 0, 1000);

        HWND list = GetDlgItem(m_hWnd, IDC_FIND_LIST);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
                     LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        RECT client{};
        GetClientRect(list, &client);
        // The vertical scroll bar's width is kept free, so the columns fit without a horizontal
        // scroll bar once the list scrolls.
        const int width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
        // Shares of the list's width: port, rate, parity, address, "dev", "ver".
        static constexpr int kShares[] = {22, 16, 20, 12, 18, 12};
        const std::string headings[] = {ui::LoadUtf8String(IDS_FIND_COLUMN_PORT),
                                        ui::LoadUtf8String(IDS_FIND_COLUMN_RATE),
                                        ui::LoadUtf8String(IDS_FIND_COLUMN_PARITY),
                                        ui::LoadUtf8String(IDS_FIND_COLUMN_ADDRESS),
                                        "dev",
                                        "ver"};
        for (int i = 0; i < 6; ++i) {
            const std::wstring heading = ui::Widen(headings[i]);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.fmt = LVCFMT_LEFT;
            column.cx = width * kShares[i] / 100;
            column.pszText = const_cast<wchar_t*>(heading.c_str());
            SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
        CentreOverOwner();
        SetFocus(GetDlgItem(m_hWnd, IDC_FIND_START));
    }

    // Over the sheet, on the sheet's monitor, rather than in the middle of the screen.
    void CentreOverOwner() const {
        HWND owner = GetWindow(m_hWnd, GW_OWNER);
        RECT over{}, own{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        // If there is no owner, or any of the queries fails, the dialog stays where the dialog
        // template put it.
        if (owner == nullptr || !GetWindowRect(owner, &over) || !GetWindowRect(m_hWnd, &own) ||
            !GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor))
            return;
        const RECT at =
            ui::CentredOver(SIZE{own.right - own.left, own.bottom - own.top}, over, monitor.rcWork);
        SetWindowPos(m_hWnd, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void OnCommand(int id) {
        switch (id) {
        case IDC_FIND_START:
            if (m_searching)
                StopSearch();
            else
                StartSearch();
            break;
        case IDOK: {
            const int row = SelectedRow();
            // Rows are added in step with m_found, so a selected row past its end is ignored, not
            // indexed.
            if (row < 0 || static_cast<std::size_t>(row) >= m_found.size())
                break;
            // The search is stopped and detached before the settings are changed and the dialog
            // ends.
            LeaveSearch();
            ApplyFoundInstrument(m_settings, m_found[static_cast<std::size_t>(row)]);
            EndDialog(m_hWnd, IDOK);
            break;
        }
        case IDCANCEL:
            LeaveSearch();
            EndDialog(m_hWnd, IDCANCEL);
            break;
        }
    }

    void StartSearch() {
        // The search opens the ports itself, the chosen one included.
        if (m_link.port.IsOpen())
            m_link.port.Close();
        m_found.clear();
        SendDlgItemMessageW(m_hWnd, IDC_FIND_LIST, LVM_DELETEALLITEMS, 0, 0);
        EnableWindow(GetDlgItem(m_hWnd, IDOK), FALSE);
        // The wake option stays disabled while the search runs. The checked state is still read
        // below, because disabling does not clear it.
        EnableWindow(GetDlgItem(m_hWnd, IDC_FIND_WAKE), FALSE);
        SetItemText(m_hWnd, IDC_FIND_STATUS, "");
        SetItemText(m_hWnd, IDC_FIND_START, ui::LoadUtf8String(IDS_FIND_STOP));
        const bool wake = IsDlgButtonChecked(m_hWnd, IDC_FIND_WAKE) == BST_CHECKED;
        // Detaches any earlier run, so its late messages fail the Ended() test against the new
        // m_run.
        LeaveSearch();
        // The worker's reports are posted, never sent, so the worker never waits for the window.
        HWND window = m_hWnd;
        m_run =
            std::make_shared<ScanRun>(WizardScanPlan(m_settings, wake),
                                      [window](ScanRun::Event event, double done_ms, double total_ms) {
                                          const UINT message =
                                              event == ScanRun::Event::Progress ? UM_FIND_PROGRESS
                                              : event == ScanRun::Event::Found  ? UM_FIND_FOUND
                                                                                : UM_FIND_DONE;
                                          return PostMessageW(window, message, static_cast<WPARAM>(done_ms),
                                                              static_cast<LPARAM>(total_ms)) != FALSE;
                                      });
        m_searching = true;
        m_started = GetTickCount64();
        ShowProgress(0, m_run->scan.EstimateMs());
        // The worker gets its own reference to the run, so the run outlives this dialog if the
        // dialog closes first.
        StartScanWorker(m_run);
    }

    // Stop returns at once: the worker ends within the wait that runs, or, held up in a port's
    // open, when the open returns; the dialog does not wait for it either way.
    void StopSearch() {
        if (!m_run)
            return;
        LeaveSearch();
        // Rows the worker reported before the stop are still added, and the later DONE is ignored
        // because m_searching is now false.
        TakeFound();
        OnSearchEnded(true);
    }

    // The dialog goes or chooses: the search is stopped and left to its worker.
    void LeaveSearch() {
        if (!m_run)
            return;
        m_run->scan.Stop();
        m_run->Detach();
        m_searching = false;
    }

    void OnSearchEnded(bool stopped) {
        m_searching = false;
        SetItemText(m_hWnd, IDC_FIND_START, ui::LoadUtf8String(IDS_FIND_START));
        EnableWindow(GetDlgItem(m_hWnd, IDC_FIND_START), TRUE);
        EnableWindow(GetDlgItem(m_hWnd, IDC_FIND_WAKE), TRUE);
        SetItemText(m_hWnd, IDC_FIND_NOW, ui::LoadUtf8String(stopped ? IDS_FIND_STOPPED : IDS_FIND_DONE));
        // A stopped search leaves the bar where it was; only a finished one fills it to 1000.
        if (!stopped)
            SendDlgItemMessageW(m_hWnd, IDC_FIND_PROGRESS, PBM_SETPOS, 1000, 0);
        if (m_found.empty())
            SetItemText(m_hWnd, IDC_FIND_STATUS, WhatWasTried());
        else
            SetFocus(GetDlgItem(m_hWnd, IDC_FIND_LIST));
    }

    // The ports, rates, parities and addresses of the tries made.
    std::string WhatWasTried() const {
        if (!m_run)
            return std::string();
        const InstrumentScan& scan = m_run->scan;
        std::set<std::uint16_t> ports;
        std::set<unsigned> rates, addresses;
        std::set<std::int32_t> parities;
        const auto& tries = scan.Tries();
        // Only the tries actually made are counted, bounded by the list's size as well. The sets
        // remove duplicates and sort each setting.
        for (std::size_t i = 0; i < scan.TriesMade() && i < tries.size(); ++i) {
            ports.insert(tries[i].port);
            rates.insert(tries[i].baud);
            parities.insert(tries[i].parity_code);
            addresses.insert(tries[i].address);
        }
        std::string port_text, rate_text, parity_text;
        auto add = [](std::string& list, const std::string& item) {
            if (!list.empty())
                list += ", ";
            list += item;
        };
        for (std::uint16_t port : ports)
            add(port_text, scan.Ports()[port]);
        for (unsigned rate : rates)
            add(rate_text, std::to_string(rate));
        // Parities are listed in the fixed order of codes 3, 1, 4. A code outside these three is
        // not shown.
        for (std::int32_t parity : {3, 1, 4})
            if (parities.count(parity))
                add(parity_text, ParityItem(m_settings, parity));
        std::string text = Format(IDS_FIND_NOTHING, {port_text, rate_text, parity_text, Ranges(addresses)});
        // Each port the run could not use adds its own sentence after the summary.
        for (const std::string& port : m_run->Unusable()) {
            text += ' ';
            text += Format(IDS_FIND_PORT_UNUSABLE, {port});
        }
        return text;
    }

    void ShowProgress(double done_ms, double total_ms) {
        std::string port;
        // Latest fills `port` with the name for the latest try. While it is empty, the "trying"
        // text from before is kept.
        const ScanTry t = m_run->Latest(port);
        if (!port.empty()) {
            std::string now =
                Format(IDS_FIND_TRYING, {port, std::to_string(t.baud), ParityItem(m_settings, t.parity_code),
                                         std::to_string(t.address), std::to_string(t.address_length)});
            if (t.wake && !t.read)
                now += ui::LoadUtf8String(IDS_FIND_WAKING);
            SetItemText(m_hWnd, IDC_FIND_NOW, now);
        }
        // The bar's range is 0 to 1000. 30000 ms done of an estimated 120000 ms gives 250, and an
        // estimate of zero gives 0.
        const int position = total_ms > 0 ? static_cast<int>(done_ms * 1000.0 / total_ms) : 0;
        SendDlgItemMessageW(m_hWnd, IDC_FIND_PROGRESS, PBM_SETPOS, std::clamp(position, 0, 1000), 0);
        SetItemText(m_hWnd, IDC_FIND_TIME,
                    Format(IDS_FIND_TIME, {Duration(static_cast<double>(GetTickCount64() - m_started)),
                                           Duration(total_ms)}));
    }

    // Pulls every instrument the run has collected since the last call, so rows appear in the
    // order they were found.
    void TakeFound() {
        if (m_run)
            for (const FoundInstrument& found : m_run->TakeFound())
                AddFound(found);
    }

    void AddFound(const FoundInstrument& found) {
        HWND list = GetDlgItem(m_hWnd, IDC_FIND_LIST);
        const int row = static_cast<int>(m_found.size());
        const std::string cells[] = {found.port,
                                     std::to_string(found.baud),
                                     ParityItem(m_settings, found.parity_code),
                                     std::to_string(found.address),
                                     found.dev,
                                     found.ver};
        for (int column = 0; column < 6; ++column) {
            const std::wstring text = ui::Widen(cells[column]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            // The row index is m_found's size before the push, which keeps row i and m_found[i]
            // the same instrument.
            item.iItem = row;
            item.iSubItem = column;
            item.pszText = const_cast<wchar_t*>(text.c_str());
            // Column 0 inserts the row, and the other columns set the sub-item texts of that row.
            SendMessageW(list, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, column == 0 ? 0 : row,
                         reinterpret_cast<LPARAM>(&item));
        }
        m_found.push_back(found);
        if (m_found.size() == 1) {
            // The first instrument is chosen already: one press of "Выбрать" takes it.
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            // Selecting the row sends LVN_ITEMCHANGED, which enables the choose button.
            SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        }
        // The status shows the running count, for example "2" after the second instrument.
        SetItemText(m_hWnd, IDC_FIND_STATUS, Format(IDS_FIND_FOUND, {std::to_string(m_found.size())}));
    }

    int SelectedRow() const {
        // A start index of -1 searches from the first row. The result is -1 when no row is
        // selected.
        return static_cast<int>(SendDlgItemMessageW(m_hWnd, IDC_FIND_LIST, LVM_GETNEXTITEM,
                                                    static_cast<WPARAM>(-1), LVNI_SELECTED));
    }

    ParameterMap& m_settings;
    DeviceIO& m_link;
    HWND m_hWnd = nullptr;
    // Kept after the search ends, so WhatWasTried can still read its tries.
    std::shared_ptr<ScanRun> m_run; // the search shown: running, or the last one ended
    bool m_searching = false;
    // Tick count at StartSearch, used for the elapsed time that ShowProgress shows.
    ULONGLONG m_started = 0;
    // Copies of the instruments in the order they were found, indexed the same as the list's rows.
    std::vector<FoundInstrument> m_found;
};

} // namespace

bool RunFindInstrumentDialog(HWND owner, ParameterMap& settings, DeviceIO& link) {
    // The object lives on the stack for the whole modal loop, which outlasts every call DialogProc
    // makes on it.
    CFindInstrumentDialog dialog(settings, link);
    return dialog.Run(owner);
}

void JoinFindWorkers() {
    // Waits for the workers that searches left running after their dialogs stopped or closed them.
    JoinScanWorkers();
}

} // namespace Wizard
