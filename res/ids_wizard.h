// Ids of the wizard pages: dialog templates, controls, strings, window messages, and the names the
// wizard publishes for tools outside its process. Shared by the .rc files, the program, the
// end-to-end driver and the tests.
#pragma once

// Dialog templates of the pages.
#define IDD_SETUP_NET 106  // connection settings: parameter table and a note
#define IDD_TEXT_PAGE 107  // one full-page text control
#define IDD_LOADING 136    // progress of the upload
#define IDD_BEGIN_DOWN 149 // versions and expected time before the upload

// Controls of the pages.
#define IDC_SETTINGS_TABLE 1000
#define IDC_TEXT 1004             // the page's text control, on every template
#define IDC_FACTORY_SETTINGS 1005 // check box "Загружать заводские настройки"
#define IDC_TEXT2 1006            // lower text control of the begin-download page
#define IDC_PROGRESS 1006         // progress bar of the loading page
#define IDC_STAGE_TEXT 1007
#define IDC_TIME_TEXT 1008
#define IDC_LOADING_PICTURE 1009 // warning sign of the loading page

// The search for instruments: a modal dialog over the sheet.
#define IDD_FIND_INSTRUMENT 300
#define IDC_FIND_NOTE 1100 // what the search sends, before it starts
#define IDC_FIND_NOW 1101  // what it tries now, or how it ended
#define IDC_FIND_PROGRESS 1102
#define IDC_FIND_TIME 1103   // time spent and the whole search's estimate
#define IDC_FIND_LIST 1104   // the instruments found
#define IDC_FIND_STATUS 1105 // how many were found, or what was tried when none was
#define IDC_FIND_START 1106  // "Начать поиск", then "Остановить"
#define IDC_FIND_WAKE 1107   // check box: the wake frames on the chosen port too (off)

// Window property of the sheet: the major version of the common controls the program got (6 with
// its manifest), for tools that look at the running wizard.
#define ZORVANE_COMMON_CONTROLS_PROP L"Zorvane.CommonControls"

// The table's in-place editors, children of the table.
#define IDC_CELL_EDIT 101
#define IDC_CELL_COMBO 102

// The sheet's wizard buttons.
#define IDC_WIZARD_BACK 0x3023
#define IDC_WIZARD_NEXT 0x3024
#define IDC_WIZARD_FINISH 0x3025

// String table.
#define IDS_ADDR_CAPTION 131
#define IDS_ALEN_CAPTION 132
#define IDS_BPS_CAPTION 133
#define IDS_LEN_CAPTION 134
#define IDS_PORT_CAPTION 135
#define IDS_PREO_CAPTION 136
#define IDS_PRTY_CAPTION 137
#define IDS_SBIT_CAPTION 138
#define IDS_TYPE_UINT 139
#define IDS_INTE_CAPTION 140
#define IDS_PORT_BUSY 141
#define IDS_QUERY_CLOSE 142
#define IDS_LABEL_REPEAT 143
#define IDS_LABEL_EXIT 144
#define IDS_LABEL_NEXT 145
#define IDS_LABEL_CANCEL 146
#define IDS_INTERFACE_LIST 147
// What the program gives as its reason for keeping the computer awake and a shutdown waiting.
#define IDS_UPLOAD_REASON 160
#define IDS_FIND_TITLE 180
#define IDS_FIND_NOTE 181
#define IDS_FIND_START 182
#define IDS_FIND_STOP 183
#define IDS_FIND_CHOOSE 184
#define IDS_FIND_CLOSE 185
#define IDS_FIND_TRYING 186
#define IDS_FIND_WAKING 187
#define IDS_FIND_TIME 188
#define IDS_FIND_FOUND 189
#define IDS_FIND_NOTHING 190
#define IDS_FIND_STOPPED 191
#define IDS_FIND_DONE 192
#define IDS_FIND_COLUMN_PORT 193
#define IDS_FIND_COLUMN_RATE 194
#define IDS_FIND_COLUMN_PARITY 195
#define IDS_FIND_COLUMN_ADDRESS 196
#define IDS_FIND_PORT_UNUSABLE 197
#define IDS_FIND_READY 198
#define IDS_FIND_WAKE 199
// Header titles and subtitles of the pages (the page table in loader/page_outcome.h names them).
#define IDS_TITLE_FIRST 200
#define IDS_SUBTITLE_FIRST 201
#define IDS_TITLE_ENABLE_DEVICE 202
#define IDS_SUBTITLE_ENABLE_DEVICE 203
#define IDS_TITLE_SETUP_NET 204
#define IDS_SUBTITLE_SETUP_NET 205
#define IDS_TITLE_BEGIN_DOWN 206
#define IDS_SUBTITLE_BEGIN_DOWN 207
#define IDS_TITLE_LOADING 208
#define IDS_SUBTITLE_LOADING 209
#define IDS_TITLE_END_LOADING 210
#define IDS_TITLE_CANCEL_LOADING 211
#define IDS_TITLE_NO_CARRIER 212 // both no-connection pages: the instrument's and the boot loader's
#define IDS_TITLE_NO_LOADING 213
// A chosen port that has left the computer (its converter pulled out): the port cell's error text.
#define IDS_PORT_GONE 170
// The port cell when the computer has no serial port at all, and what Next says then.
#define IDS_NO_PORTS 171
#define IDS_NO_CONVERTER 172
// Said under an outcome page's text when its report is on the clipboard, or could not be put there.
#define IDS_REPORT_COPIED 173
#define IDS_REPORT_NOT_COPIED 174
// Next refused on the settings page: a port that is not there, a port name longer than any port's,
// an address the address length cannot carry (also the address cell's error text).
#define IDS_PORT_GONE_ON_NEXT 178
#define IDS_PORT_NAME_LENGTH 175
#define IDS_ADDRESS_RANGE 176
// Start-up refused: a value of the carried package that the wizard cannot use.
#define IDS_PACKAGE_FIELD 177

// The program's own window messages (WM_USER + n).
#define UM_LOADTEXT                                                                                          \
    (0x0400 + 41) // to a text control: wParam -1 and a resource number, or a byte
                  // count and an address, or lParam 0 for the after-load steps only
// From the search's worker to its dialog: what it tries now (wParam: done, lParam: total, both in
// milliseconds of the estimate), an instrument found (the dialog takes it from the search's shared
// state), the end of the search.
#define UM_FIND_PROGRESS (0x0400 + 60)
#define UM_FIND_FOUND (0x0400 + 61)
#define UM_FIND_DONE (0x0400 + 62)
// To a page: open the search (posted by its text's link, so that the dialog runs outside the
// text control's mouse handling).
#define UM_FIND_OPEN (0x0400 + 63)
// To a page: copy the pass's report to the clipboard (posted by its text's link).
#define UM_REPORT_COPY (0x0400 + 64)
#define UM_UPLOAD (0x0400 + 42) // from the upload worker to the loading page
// Posted by the begin-download page to itself as it is shown: once it arrives, every message
// queued before the page was shown has been handled, and a Next from then on is the user's answer
// to this page.
#define UM_NEXT_READY (0x0400 + 65)

#ifndef RC_INVOKED
// The Wizard97 header is painted by the sheet, so no window holds its texts: each page publishes
// its header title and subtitle as window properties of the page, holding a global atom named by
// the text (global atoms are shared by every process of the window station).
inline constexpr wchar_t kHeaderTitleProperty[] = L"Zorvane.HeaderTitle";
inline constexpr wchar_t kHeaderSubtitleProperty[] = L"Zorvane.HeaderSubtitle";
// Registered window message a tool outside the process sends the settings table to read a cell's
// flag word: wParam the row, lParam the column (-1: all columns). The answer is the flag word, or -1
// when the row has no data.
inline constexpr wchar_t kCellFlagsMessage[] = L"Zorvane.TableCellFlags";
#endif
