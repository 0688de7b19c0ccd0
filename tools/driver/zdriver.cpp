// zdriver: the end-to-end driver's command line. Finds the wizard on the desktop and works it.
#include "loader/page_outcome.h"
#include "tools/driver/find_driver.h"
#include "tools/driver/loading_driver.h"
#include "tools/driver/session_driver.h"
#include "tools/driver/table_driver.h"
#include "tools/driver/wizard_driver.h"
#include "tools/command_line.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The process exit codes, as listed at the end of kCommandsText.
constexpr int kOk = 0;
constexpr int kNotFound = 1;
constexpr int kUsage = 2;

// The help footer; wmain appends the loading and session usage texts to it.
const char kCommandsText[] =
    "Then COMMAND [ARGS] [; COMMAND [ARGS] ...]; all are checked before the first runs.\n"
    "commands (each waits for the sheet first, except screenshot and msgbox/answer/key):\n"
    "  sheet                          print the sheet's window title\n"
    "  page                           print the active page's index and header title\n"
    "  title | subtitle               print the active page's header title or subtitle\n"
    "  text                           print the plain text of the page's text control\n"
    "  buttons                        print back/next/finish/cancel: shown, enabled, label\n"
    "  press back|next|finish|cancel  click a wizard button (refused if hidden or disabled)\n"
    "  psm back|next|finish|cancel    post the sheet PSM_PRESSBUTTON for that button\n"
    "  wait-page TITLE [INDEX]        wait until the active page has this header title\n"
    "  wait-page NAME                 wait until the wizard's page of this name is active\n"
    "                                 (description, connection, settings, begin-download, ...)\n"
    "  wait-text TEXT                 wait until the page's text contains TEXT\n"
    "  msgbox                         wait for a message box; print caption, text, buttons\n"
    "  answer yes|no|ok|cancel|retry  press that button of the message box\n"
    "  key enter|escape               post the key to the focused window (message box or sheet)\n"
    "  alt-f4                         press Alt+F4 on the sheet\n"
    "  close                          send the sheet the close command\n"
    "  wait-closed                    wait until the sheet has gone\n"
    "  sleep MS                       pause\n"
    "  screenshot FILE                save the desktop as a PNG file\n"
    "  link TEXT                      click the link TEXT in the page's text\n"
    "  clipboard                      print the clipboard's text\n"
    "  table                          print the page's table: row, the columns' texts, then\n"
    "                                 'edit' or '-' for each column\n"
    "  cell-click ROW COL             click a cell of the table\n"
    "  cell-dblclick ROW COL          double-click a cell and wait for its editor, if any;\n"
    "                                 print 'edit', 'combo' or 'none'\n"
    "  type TEXT                      type TEXT into the table's open editor\n"
    "  combo-list                     print the open drop-down list's items ('*' = selected)\n"
    "  combo-pick ITEM                pick ITEM from the open drop-down list\n"
    "exit code: 0 done, 1 not found, refused or timed out, 2 usage";

// `timeout_ms` bounds every wait of every command. `out` is the wide path given by --out.
struct Options {
    std::string desktop;
    std::string title;
    std::wstring out;
    int timeout_ms = 10000;
};

// Every printed line is collected here and written only by Finish, so stdout and the --out file
// receive identical text once, at the end.
std::string output;

void Print(const std::string& line) {
    output += line + "\n";
}

std::string YesNo(bool value) {
    return value ? "yes" : "no";
}

// Writes the collected output to stdout and, with --out, also to FILE, plus the exit code to
// FILE.rc. Binary mode keeps "\n" from turning into "\r\n". A file that cannot be opened is
// skipped, and the code is still returned.
int Finish(const Options& options, int code) {
    fwrite(output.data(), 1, output.size(), stdout);
    fflush(stdout);
    if (!options.out.empty()) {
        if (FILE* file = _wfopen(options.out.c_str(), L"wb")) {
            fwrite(output.data(), 1, output.size(), file);
            fclose(file);
        }
        if (FILE* file = _wfopen((options.out + L".rc").c_str(), L"wb")) {
            fprintf(file, "%d\n", code);
            fclose(file);
        }
    }
    return code;
}

// Leaves `*button` unchanged when the name is not one of the four.
bool ParseButton(const std::string& name, zdriver::Button* button) {
    if (name == "back")
        *button = zdriver::Button::Back;
    else if (name == "next")
        *button = zdriver::Button::Next;
    else if (name == "finish")
        *button = zdriver::Button::Finish;
    else if (name == "cancel")
        *button = zdriver::Button::Cancel;
    else
        return false;
    return true;
}

// Returns 0 for any other name, including abort and ignore, which ReadMessageBox can list. Run
// treats 0 as a usage error.
int AnswerId(const std::string& name) {
    if (name == "ok")
        return IDOK;
    if (name == "cancel")
        return IDCANCEL;
    if (name == "retry")
        return IDRETRY;
    if (name == "yes")
        return IDYES;
    if (name == "no")
        return IDNO;
    return 0;
}

// Number of arguments each command takes: {minimum, maximum}; minimum -1 for unknown commands.
std::pair<int, int> Arity(const std::string& command) {
    if (command == "sheet" || command == "page" || command == "title" || command == "subtitle" ||
        command == "text" || command == "buttons" || command == "msgbox" || command == "alt-f4" ||
        command == "close" || command == "wait-closed" || command == "clipboard")
        return {0, 0};
    if (command == "press" || command == "psm" || command == "wait-text" || command == "answer" ||
        command == "key" || command == "sleep" || command == "screenshot" || command == "link")
        return {1, 1};
    if (command == "wait-page")
        return {1, 2};
    if (command == "table" || command == "combo-list")
        return {0, 0};
    if (command == "type" || command == "combo-pick")
        return {1, 1};
    if (command == "cell-click" || command == "cell-dblclick")
        return {2, 2};
    // Session commands are asked before loading commands, so a name known to both takes the
    // session arity.
    if (const auto session = zdriver::SessionCommandArity(command); session.first >= 0)
        return session;
    return zdriver::LoadingCommandArity(command);
}

// The commands on the active page's settings table and its editors.
int RunTable(HWND sheet, const std::vector<std::string>& args, int timeout) {
    // The table is found before any command runs, so every table command fails with "the page has
    // no table" on a page without one.
    const std::string& command = args[0];
    HWND table = zdriver::FindTable(sheet);
    if (!table) {
        Print("the page has no table");
        return kNotFound;
    }
    if (command == "table") {
        std::vector<zdriver::TableRow> rows;
        if (!zdriver::ReadTable(table, &rows))
            return kNotFound;
        // Each row prints as index, cell texts, then one flag per column. For example, cells "A"
        // and "B" with editable {true, false} print "0\tA\tB\tedit\t-".
        for (size_t row = 0; row < rows.size(); ++row) {
            std::string line = std::to_string(row);
            for (const std::string& cell : rows[row].cells)
                line += "\t" + cell;
            for (bool editable : rows[row].editable)
                line += editable ? "\tedit" : "\t-";
            Print(line);
        }
        return kOk;
    }
    if (command == "cell-click" || command == "cell-dblclick") {
        // atoi turns a non-numeric argument into 0, so it addresses row or column 0.
        const int row = std::atoi(args[1].c_str());
        const int column = std::atoi(args[2].c_str());
        if (command == "cell-click")
            return zdriver::ClickCell(table, row, column) ? kOk : kNotFound;
        if (!zdriver::DoubleClickCell(table, row, column))
            return kNotFound;
        // The editor wait is fixed at 500 ms instead of --timeout. No editor is a normal answer:
        // it prints "none" and still returns kOk.
        HWND editor = zdriver::WaitCellEditor(table, 500);
        // Only the control id kCellComboBox counts as a combo; any other open editor is reported
        // as "edit".
        Print(!editor ? "none" : GetDlgCtrlID(editor) == zdriver::kCellComboBox ? "combo" : "edit");
        return kOk;
    }
    // type, combo-list and combo-pick all require an already open cell editor.
    HWND editor = zdriver::CellEditor(table);
    if (!editor) {
        Print("no cell editor is open");
        return kNotFound;
    }
    if (command == "type")
        return zdriver::TypeText(editor, args[1]) ? kOk : kNotFound;
    if (GetDlgCtrlID(editor) != zdriver::kCellComboBox) {
        Print("the open editor is no drop-down list");
        return kNotFound;
    }
    if (command == "combo-pick")
        return zdriver::PickComboItem(editor, args[1], timeout) ? kOk : kNotFound;
    std::vector<std::string> items;
    if (!zdriver::ComboList(editor, &items))
        return kNotFound;
    // An item is starred only when its index equals ComboSelection's answer. For example, items
    // "A" and "B" with selection 1 print " A" and "*B".
    const int selected = zdriver::ComboSelection(editor);
    for (size_t i = 0; i < items.size(); ++i)
        Print(std::string(static_cast<int>(i) == selected ? "*" : " ") + items[i]);
    return kOk;
}

// Runs one command; returns kOk, kNotFound or kUsage.
int Run(const Options& options, const std::vector<std::string>& args) {
    const std::string& command = args[0];
    const int timeout = options.timeout_ms;

    if (command == "sleep") {
        // strtoul gives 0 for a non-numeric argument, so "sleep x" does not pause.
        Sleep(static_cast<DWORD>(std::strtoul(args[1].c_str(), nullptr, 10)));
        return kOk;
    }
    if (command == "clipboard") {
        std::string text;
        if (!zdriver::ClipboardText(&text)) {
            Print("the clipboard holds no text");
            return kNotFound;
        }
        Print(text);
        return kOk;
    }
    if (command == "screenshot") {
        if (!zdriver::Screenshot(zdriver::Wide(args[1]))) {
            Print("screenshot failed");
            return kNotFound;
        }
        return kOk;
    }
    if (command == "msgbox" || command == "answer" || command == "key") {
        // key makes one immediate look for a box. msgbox and answer wait the full timeout.
        HWND box = zdriver::WaitMessageBox(command == "key" ? 0 : timeout);
        if (command == "key") {
            // Any key name other than enter or escape is a usage error, reported by wmain as a bad
            // argument.
            UINT vk = args[1] == "enter" ? VK_RETURN : args[1] == "escape" ? VK_ESCAPE : 0;
            if (!vk)
                return kUsage;
            // Without a message box, the sheet is looked up once with FindSheet, so key never
            // waits for the sheet either.
            HWND target = box ? box : zdriver::FindSheet(options.title);
            if (!target) {
                Print("no message box or sheet");
                return kNotFound;
            }
            return zdriver::Key(target, vk) ? kOk : kNotFound;
        }
        if (!box) {
            Print("no message box");
            return kNotFound;
        }
        if (command == "answer") {
            const int id = AnswerId(args[1]);
            if (!id)
                return kUsage;
            if (!zdriver::Answer(box, id)) {
                Print("the message box has no button " + args[1]);
                return kNotFound;
            }
            return kOk;
        }
        zdriver::MessageBoxInfo info;
        if (!zdriver::ReadMessageBox(box, &info))
            return kNotFound;
        Print("caption: " + info.caption);
        Print("text: " + info.text);
        std::string buttons;
        for (const auto& b : info.buttons) {
            if (!buttons.empty())
                buttons += ' ';
            // Buttons print as id=label pairs, for example "buttons: 6=Yes 7=No".
            buttons += std::to_string(b.id);
            buttons += '=';
            buttons += b.label;
        }
        Print("buttons: " + buttons);
        Print("default: " + std::to_string(info.default_id));
        return kOk;
    }

    // For wait-closed a missing sheet counts as already closed, so it returns kOk without waiting.
    HWND sheet = zdriver::WaitSheet(timeout, options.title);
    if (command == "wait-closed") {
        if (sheet && !zdriver::WaitGone(sheet, timeout)) {
            Print("the sheet is still there");
            return kNotFound;
        }
        return kOk;
    }
    if (!sheet) {
        Print("no wizard sheet");
        return kNotFound;
    }
    // Table commands are routed before the session and loading dispatch.
    if (command == "table" || command.rfind("cell-", 0) == 0 || command == "type" ||
        command.rfind("combo-", 0) == 0)
        return RunTable(sheet, args, timeout);
    if (zdriver::SessionCommandArity(command).first >= 0) {
        std::vector<std::string> printed;
        // Lines printed by the session command are kept even when it fails.
        const bool done = zdriver::RunSessionCommand(sheet, args, &printed);
        for (const auto& line : printed)
            Print(line);
        return done ? kOk : kNotFound;
    }
    if (zdriver::LoadingCommandArity(command).first >= 0) {
        std::vector<std::string> printed;
        const bool found = zdriver::RunLoadingCommand(sheet, args, &printed);
        for (const auto& line : printed)
            Print(line);
        return found ? kOk : kNotFound;
    }
    if (command == "sheet") {
        Print(zdriver::WindowText(sheet));
    } else if (command == "page") {
        // Prints the index and the title separated by a tab, for example "2\tConnection". The
        // index is -1 when the sheet gives none.
        Print(std::to_string(zdriver::CurrentPageIndex(sheet)) + "\t" + zdriver::HeaderTitle(sheet));
    } else if (command == "title") {
        Print(zdriver::HeaderTitle(sheet));
    } else if (command == "subtitle") {
        Print(zdriver::HeaderSubtitle(sheet));
    } else if (command == "link") {
        if (!zdriver::ClickPageLink(sheet, args[1])) {
            Print("the page's text has no link \"" + args[1] + "\"");
            return kNotFound;
        }
    } else if (command == "text") {
        std::string text;
        if (!zdriver::PageText(sheet, &text)) {
            Print("the page has no text control");
            return kNotFound;
        }
        Print(text);
    } else if (command == "buttons") {
        const std::pair<const char*, zdriver::Button> all[] = {{"back", zdriver::Button::Back},
                                                               {"next", zdriver::Button::Next},
                                                               {"finish", zdriver::Button::Finish},
                                                               {"cancel", zdriver::Button::Cancel}};
        for (const auto& [name, button] : all) {
            const zdriver::ButtonState s = zdriver::GetButton(sheet, button);
            Print(std::string(name) + "\tshown=" + YesNo(s.visible) + "\tenabled=" + YesNo(s.enabled) +
                  "\tlabel=" + s.label);
        }
    } else if (command == "press") {
        zdriver::Button button;
        if (!ParseButton(args[1], &button))
            return kUsage;
        // Passes a wait of 0, so a hidden or disabled button is refused at once instead of after
        // kPressWaitMs.
        if (!zdriver::Press(sheet, button, 0)) {
            Print("button " + args[1] + " is hidden or disabled");
            return kNotFound;
        }
    } else if (command == "psm") {
        zdriver::Button button;
        if (!ParseButton(args[1], &button))
            return kUsage;
        return zdriver::PressByMessage(sheet, button) ? kOk : kNotFound;
    } else if (command == "wait-page") {
        // With one argument, a known page name (SheetIndexNamed >= 0) selects a wait by index;
        // otherwise the argument is taken as a header title. A second argument always means title
        // plus index, as in "wait-page TITLE 3".
        const int index = args.size() > 2 ? std::atoi(args[2].c_str()) : -1;
        const int named = args.size() == 2 ? SheetIndexNamed(args[1]) : -1;
        if (named >= 0 ? !zdriver::WaitPageIndex(sheet, named, timeout)
                       : !zdriver::WaitPage(sheet, args[1], timeout, index)) {
            // On timeout, prints the page actually active, for diagnosis.
            Print("active page: " + std::to_string(zdriver::CurrentPageIndex(sheet)) + "\t" +
                  zdriver::HeaderTitle(sheet));
            return kNotFound;
        }
    } else if (command == "wait-text") {
        // wait-text always matches by containment, never by exact equality.
        if (!zdriver::WaitPageText(sheet, args[1], timeout, true)) {
            Print("text not shown");
            return kNotFound;
        }
    } else if (command == "alt-f4") {
        return zdriver::AltF4(sheet) ? kOk : kNotFound;
    } else if (command == "close") {
        return zdriver::Close(sheet) ? kOk : kNotFound;
    }
    return kOk;
}

} // namespace

// Stdout is switched to binary so UTF-8 and "\n" pass through unchanged. The words are collected
// last first because CLI11's parse of a vector takes its arguments in reverse order.
int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    Options options;
    std::vector<std::string> words;
    for (int i = argc - 1; i >= 1; --i)
        words.push_back(zdriver::Utf8(argv[i]));

    // The options come first; the first word that is not one begins the commands.
    CLI::App app("Finds the wizard on the desktop and works it.", "zdriver");
    command_line::Prepare(app);
    // With prefix_command, parsing stops at the first word that is not an option, and the rest is
    // left for remaining().
    app.prefix_command();
    app.add_option("--desktop", options.desktop,
                   "work on Wine's desktop NAME (attach before any window is looked for)")
        ->type_name("NAME");
    // The timeout is limited to 0 through 3600000 ms, one hour.
    app.add_option("--timeout", options.timeout_ms, "time limit of every wait")
        ->type_name("MS")
        ->transform(command_line::Decimal)
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str();
    app.add_option("--title", options.title, "only the sheet whose window title is TEXT")->type_name("TEXT");
    std::string out;
    app.add_option("--out", out, "also write the output to FILE and the exit code to FILE.rc")
        ->type_name("FILE");
    app.footer(std::string(kCommandsText) + "\n" + zdriver::kLoadingUsage + zdriver::kSessionUsage);

    // Prints the reason, if any, and the help, then finishes with kUsage.
    auto usage = [&](const std::string& why) {
        if (!why.empty())
            Print("zdriver: " + why);
        output += app.help();
        return Finish(options, kUsage);
    };
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp&) {
        output += app.help();
        return Finish(options, kOk);
    } catch (const CLI::ParseError& error) {
        return usage(error.what());
    }
    options.out = zdriver::Wide(out);
    // A leftover word starting with "--" is reported as an unknown option instead of being taken
    // as a command.
    words = app.remaining();
    if (!words.empty() && words[0].rfind("--", 0) == 0)
        return usage("unknown option " + words[0]);
    std::size_t i = 0;

    // Split the rest into commands separated by ";" and check them all before running any.
    std::vector<std::vector<std::string>> commands(1);
    // Splits on ";". For example, "press next ; wait-page connection" gives {press, next} and
    // {wait-page, connection}. A leading, trailing or doubled ";", or no words at all, leaves an
    // empty command.
    for (; i < words.size(); ++i) {
        if (words[i] == ";")
            commands.emplace_back();
        else
            commands.back().push_back(words[i]);
    }
    for (const auto& command : commands) {
        if (command.empty())
            return usage("missing command");
        // For example, "sleep" with no argument gives given 0 < least 1 and is reported as a usage
        // error before anything runs.
        const auto [least, most] = Arity(command[0]);
        const int given = static_cast<int>(command.size()) - 1;
        if (least < 0)
            return usage("unknown command " + command[0]);
        if (given < least || given > most)
            return usage("wrong number of arguments for " + command[0]);
    }

    // The desktop is attached only after every command has passed its check, and before any window
    // is looked for.
    if (!options.desktop.empty() && !zdriver::AttachDesktop(options.desktop)) {
        Print("no desktop " + options.desktop);
        return Finish(options, kNotFound);
    }
    // Commands run in order, and the first one not returning kOk stops the run. A kUsage from Run
    // still reports usage even after earlier commands have acted, and their printed output is
    // kept.
    for (const auto& command : commands) {
        const int code = Run(options, command);
        if (code == kUsage)
            return usage("bad argument for " + command[0]);
        if (code != kOk)
            return Finish(options, code);
    }
    return Finish(options, kOk);
}
