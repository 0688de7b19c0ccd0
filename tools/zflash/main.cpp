// zflash: loads the firmware package of a wizard program into instruments on many ports at once.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loader/keep_awake.h"
#include "loader/loader_link.h"
#include "loader/upload.h"
#include "protocol/device_ops.h"
#include "protocol/line_rates.h"
#include "serial/sio_net.h"
#include "tools/tulm/commands.h"
#include "tools/tulm/utf8_arguments.h"
#include "tools/zflash/zflash.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using namespace zflash;

constexpr const char* kUsage =
    "usage: zflash info --package FILE\n"
    "       zflash load --package FILE --port PORT [--port PORT ...] [options]\n"
    "       zflash load --package FILE --scan FILE [options]\n"
    "FILE is a wizard program (zorvane.exe) or the package builder's output folder.\n"
    "info   prints what the package carries.\n"
    "load   runs what the wizard runs on every port at once, each on its own link: identification\n"
    "       (with the wake probes), \"LOAD\", the boot loader's settings, the upload, and then reads\n"
    "       \"ver\" again after the instrument has booted. One verdict per instrument.\n"
    "PORT is a local port (COM3, /dev/ttyUSB0) or a serial device server: rfc2217://HOST:PORT (the\n"
    "       line settings follow the upload) or tcp://HOST:PORT (a raw socket; the line's settings\n"
    "       are fixed, and an upload whose boot loader needs others is refused before \"LOAD\").\n"
    "Options of load:\n"
    "  --baud B (9600) --parity none|even|odd (none) --stop 1|2 (1) --data 5..8 (8)\n"
    "  --addr A (16) --alen 8|11 (8) --converter auto|semi (auto)   the instruments' link settings\n"
    "  --addr A,B,C-D     several instruments on each port's line, loaded one after another, each\n"
    "                     identified, loaded, booted and checked before the next\n"
    "  --scan FILE        the instruments that `tulm scan --json` found (\"-\": standard input), each\n"
    "                     with the settings that reached it\n"
    "  --from-loader      start at the boot loader (an instrument whose last upload broke off)\n"
    "  --no-factory       leave the regions of factory settings unwritten, where the package offers\n"
    "                     the choice (the wizard writes them by default, and so does zflash)\n"
    "  --json             one JSON object per port on stdout (the summary goes to stderr)\n"
    "Progress goes to stderr. Ctrl-C stops every port before its next record; the instruments stay\n"
    "in their boot loaders (load them again with --from-loader).\n"
    "Exit status: 0 every instrument loaded and verified, 1 otherwise, 2 usage error.\n";

int UsageError(const std::string& message) {
    std::cerr << "zflash: " << message << "\n" << kUsage;
    return kExitUsage;
}

std::atomic<bool> g_cancel{false};

#if defined(_WIN32)
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        g_cancel.store(true);
        return TRUE;
    }
    return FALSE;
}
void CatchInterrupt() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
bool StderrIsTerminal() {
    // A console takes the progress lines' escape sequences only in its virtual-terminal mode.
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) &&
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
}
#else
extern "C" void OnInterrupt(int) {
    g_cancel.store(true);
}
void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
bool StderrIsTerminal() {
    return isatty(2) != 0;
}
#endif

bool LoadPackage(const tulm::CommandLine& line, PackageFile& file, int& status) {
    const auto path = line.options.find("package");
    if (path == line.options.end() || path->second.empty()) {
        status = UsageError("--package is required");
        return false;
    }
    std::string error;
    if (!LoadPackageFile(path->second, file, error)) {
        std::cerr << "zflash: " << error << "\n";
        status = kExitFailed;
        return false;
    }
    return true;
}

std::string Hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

int RunInfo(const std::vector<std::string>& args) {
    tulm::CommandLine line;
    if (!tulm::parse_command_line(args, {"package"}, line))
        return UsageError("bad option");
    if (line.help) {
        std::cout << kUsage;
        return kExitLoaded;
    }
    if (!line.positional.empty())
        return UsageError("info takes no arguments");
    PackageFile file;
    int status = 0;
    if (!LoadPackage(line, file, status))
        return status;
    const FirmwarePackage& package = file.package;
    const PackageHeader& h = package.header;

    // The loader's link as the upload sets it up, and the estimate at that link.
    ParameterMap parameters;
    CreateLineParameters(parameters, "COM1", h.interface_code, LinkTexts{});
    ApplyLoaderLinkSettings(parameters, h, false);
    SerialSettings loader_link;
    apply_link_settings(parameters, loader_link);
    const double char_time = CharacterTimeMs(loader_link);
    std::uint32_t total = 0;
    const std::uint32_t estimate =
        EstimateUploadSeconds(package, char_time, 0, 0.0, PerRecordOverheadSeconds(char_time), total);
    std::size_t bytes = 0;
    for (const auto& record : package.records)
        bytes += record.size();
    const char* parity = loader_link.ParityCode == 1 ? "even" : loader_link.ParityCode == 4 ? "odd" : "no";

    std::cout << "identifier: " << h.DeviceIdText() << "\n"
              << "version: " << h.FirmwareVersionText() << "\n"
              << "firmware id: " << Hex4(h.firmware_id) << "\n"
              << "loader version: " << Hex4(h.loader_version) << "\n"
              << "records: " << package.records.size() << " (" << bytes << " bytes)\n"
              << "regions: " << package.regions.size() << "\n";
    for (const RegionEntry& region : package.regions)
        std::cout << "  from record " << region.first_record << ": " << region.NameText()
                  << (region.optional ? " (factory settings)" : "") << "\n";
    std::cout << "loader link: " << loader_link.baud_rate << " baud, " << loader_link.data_bits
              << " data bits, " << parity << " parity, " << loader_link.stop_bits << " stop bit"
              << (loader_link.stop_bits == 1 ? "" : "s") << "\n"
              << "loader answer time-out: " << h.answer_timeout << " ms\n"
              << "estimate at the loader link: " << estimate << " s (" << estimate / 60 << " min "
              << estimate % 60 << " s)\n"
              << "loader query: "
              << (file.loader_query.empty() ? "none" : std::to_string(file.loader_query.size()) + " bytes")
              << "\n";
    return kExitLoaded;
}

// The command line's link options as the settings page's value texts.
bool ParseLinkTexts(const tulm::CommandLine& line, LinkTexts& link) {
    struct Choice {
        const char* option;
        std::vector<std::pair<std::string, std::string>> values; // command-line word, value text
        std::string* target;
    };
    // Every rate of the settings page's list.
    std::vector<std::pair<std::string, std::string>> rates;
    for (std::uint32_t rate : ListedRates())
        rates.emplace_back(std::to_string(rate), std::to_string(rate));
    const Choice choices[] = {
        {"parity", {{"none", "Отсутствует"}, {"even", "Чет"}, {"odd", "Нечет"}}, &link.parity},
        {"stop", {{"1", "1"}, {"2", "2"}}, &link.stop},
        {"data", {{"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}}, &link.data},
        {"alen", {{"8", "8"}, {"11", "11"}}, &link.address_length},
        {"converter", {{"auto", "Автоматический"}, {"semi", "Полуавтоматический"}}, &link.converter},
        {"baud", rates, &link.baud},
    };
    for (const Choice& choice : choices) {
        const auto it = line.options.find(choice.option);
        if (it == line.options.end())
            continue;
        bool found = false;
        for (const auto& [word, text] : choice.values) {
            if (it->second == word) {
                *choice.target = text;
                found = true;
            }
        }
        if (!found) {
            std::string words;
            for (const auto& value : choice.values)
                words += std::string(words.empty() ? "" : "|") + value.first;
            std::cerr << "zflash: --" << choice.option << " must be " << words << "\n";
            return false;
        }
    }
    return true;
}

// "--addr 16", "--addr 1,2,5", "--addr 16-18" or a mix, each within the address length: 8-bit
// frames carry 0 to 255, 11-bit ones 0 to 2047.
bool ParseAddresses(const tulm::CommandLine& line, const LinkTexts& link, std::vector<std::string>& addresses) {
    const auto it = line.options.find("addr");
    const std::string list = it == line.options.end() ? link.address : it->second;
    const long highest = link.address_length == "11" ? 2047 : 255;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        long first = 0, last = 0;
        if (!tulm::parse_number(item.substr(0, dash), 0, highest, "--addr", first))
            return false;
        last = first;
        if (dash != std::string::npos && !tulm::parse_number(item.substr(dash + 1), first, highest, "--addr", last))
            return false;
        for (long address = first; address <= last; ++address) {
            const std::string text = std::to_string(address);
            if (std::find(addresses.begin(), addresses.end(), text) != addresses.end()) {
                std::cerr << "zflash: address " << text << " is given twice\n";
                return false;
            }
            addresses.push_back(text);
        }
        if (comma == list.size())
            return true;
        from = comma + 1;
    }
}

// The value of "key" in one line of `tulm scan --json`: a string's text or a number's digits.
std::string JsonField(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos)
        return {};
    std::size_t from = at + key.size() + 3;
    if (from < line.size() && line[from] == '"') {
        const std::size_t end = line.find('"', from + 1);
        return end == std::string::npos ? std::string() : line.substr(from + 1, end - from - 1);
    }
    std::size_t end = from;
    while (end < line.size() && line[end] != ',' && line[end] != '}')
        ++end;
    return line.substr(from, end - from);
}

// The instruments `tulm scan --json` found, each with the settings that reached it; the options of
// the command line fill in what a line does not say.
bool ReadScan(const std::string& path, const LinkTexts& defaults, std::vector<Target>& targets) {
    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) {
            std::cerr << "zflash: cannot read " << path << "\n";
            return false;
        }
    }
    std::istream& in = path == "-" ? std::cin : file;
    for (std::string text; std::getline(in, text);) {
        if (text.find('{') == std::string::npos)
            continue;
        Target target{JsonField(text, "port"), defaults, {}};
        const std::string baud = JsonField(text, "baud"), parity = JsonField(text, "parity"),
                          stop = JsonField(text, "stop"), address = JsonField(text, "addr");
        // Every field is held to what --port, --addr and the link options accept.
        const auto refuse = [&](const char* why) {
            std::cerr << "zflash: a line of the scan " << why << ": " << text << "\n";
            return false;
        };
        if (target.port.empty() || address.empty())
            return refuse("names no port or address");
        if (!PortNameFits(target.port.c_str()))
            return refuse("names a port whose name is too long");
        long number = 0;
        const long highest = target.link.address_length == "11" ? 2047 : 255;
        if (!tulm::parse_number(address, 0, highest, "addr", number))
            return refuse("names an address beyond the address length");
        target.link.address = std::to_string(number);
        if (!baud.empty()) {
            if (!tulm::parse_number(baud, 1, 0xFFFFFFF, "baud", number) ||
                !IsLineRate(static_cast<std::uint32_t>(number)))
                return refuse("names a rate the port does not take");
            target.link.baud = baud;
        }
        if (!stop.empty()) {
            if (stop != "1" && stop != "2")
                return refuse("names stop bits other than 1 or 2");
            target.link.stop = stop;
        }
        if (!parity.empty()) {
            if (parity != "none" && parity != "even" && parity != "odd")
                return refuse("names a parity other than none, even or odd");
            target.link.parity = parity == "even" ? "Чет" : parity == "odd" ? "Нечет" : "Отсутствует";
        }
        // One instrument found twice (at its own address and at the broadcast address, say) is
        // loaded once.
        for (const Target& known : targets)
            if (known.port == target.port && known.link.address == target.link.address)
                return refuse("lists an instrument a second time");
        targets.push_back(target);
    }
    if (targets.empty()) {
        std::cerr << "zflash: the scan lists no instrument\n";
        return false;
    }
    return true;
}

// Each verdict is named by its port, and by its address where a port carries several instruments.
void LabelTargets(std::vector<Target>& targets) {
    for (Target& target : targets) {
        const auto same_port = std::count_if(targets.begin(), targets.end(),
                                             [&](const Target& other) { return other.port == target.port; });
        target.label = same_port > 1 ? target.port + " addr " + target.link.address : target.port;
    }
}

int RunLoad(const std::vector<std::string>& args) {
    LoadOptions options;
    bool no_factory = false;
    // Flags stand alone, while parse_command_line takes a value after every option: they are
    // picked out of the arguments first. --factory is what zflash does anyway; it is still taken.
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (arg == "--from-loader")
            options.from_loader = true;
        else if (arg == "--factory")
            continue;
        else if (arg == "--no-factory")
            no_factory = true;
        else if (arg == "--json")
            options.json = true;
        else
            rest.push_back(arg);
    }
    tulm::CommandLine line;
    if (!tulm::parse_command_line(
            rest, {"package", "port", "scan", "baud", "parity", "stop", "data", "addr", "alen", "converter"}, line))
        return UsageError("bad option");
    if (line.help) {
        std::cout << kUsage;
        return kExitLoaded;
    }
    if (!line.positional.empty())
        return UsageError("unexpected argument \"" + line.positional[0] + "\"");
    std::vector<std::string> ports;
    for (const auto& [name, value] : line.sequence) {
        if (name != "port")
            continue;
        if (!PortNameFits(value.c_str()))
            return UsageError("bad port name \"" + value + "\"");
        for (const std::string& known : ports)
            if (known == value)
                return UsageError("port " + value + " is given twice");
        ports.push_back(value);
    }
    const auto scan = line.options.find("scan");
    if (ports.empty() == (scan == line.options.end()))
        return UsageError("either --port (one or more) or --scan is required");
    LinkTexts link;
    if (!ParseLinkTexts(line, link))
        return UsageError("bad link option");
    if (link.converter == "Полуавтоматический")
        for (const std::string& port : ports)
            if (IsNetworkPortName(port.c_str()))
                return UsageError("--converter semi on " + port + ": " +
                                  NetworkFailureText(NetworkFailure::SemiAutomatic));
    if (scan != line.options.end()) {
        if (!ReadScan(scan->second, link, options.targets))
            return UsageError("bad scan");
    } else {
        std::vector<std::string> addresses;
        if (!ParseAddresses(line, link, addresses))
            return UsageError("bad address");
        for (const std::string& port : ports) {
            for (const std::string& address : addresses) {
                Target target{port, link, {}};
                target.link.address = address;
                options.targets.push_back(target);
            }
        }
    }
    if (options.from_loader)
        for (const Target& target : options.targets)
            if (std::count_if(options.targets.begin(), options.targets.end(),
                              [&](const Target& other) { return other.port == target.port; }) > 1)
                // A boot loader does not know its address: of several, the first to take the
                // line's packets would be credited with the load.
                return UsageError("--from-loader takes one instrument per line: give its address alone with --addr");
    LabelTargets(options.targets);
    PackageFile file;
    int status = 0;
    if (!LoadPackage(line, file, status))
        return status;
    if (no_factory) {
        if (file.package.header.factory_settings_offered == 0)
            return UsageError("--no-factory: this package does not offer to leave the factory settings unwritten");
        options.factory_settings = false;
    }

    CatchInterrupt();
    // The computer stays awake while any port loads: an upload cut by its sleep leaves an
    // instrument in its boot loader.
    std::optional<KeepAwake> awake(std::in_place, kUploadReasonText);
    const std::vector<Target>& targets = options.targets;
    ProgressBoard board(targets.size());
    std::vector<PortResult> results(targets.size());
    // One thread per port; the instruments of one line are loaded one after another.
    std::vector<std::string> lines;
    for (const Target& target : targets)
        if (std::find(lines.begin(), lines.end(), target.port) == lines.end())
            lines.push_back(target.port);
    std::vector<std::thread> threads;
    // A line whose instrument was left in its boot loader is stopped: that loader would take every
    // packet meant for the next instrument, and answer it too.
    for (const std::string& port : lines)
        threads.emplace_back([&, port] {
            const PortResult* holder = nullptr;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (targets[i].port != port)
                    continue;
                if (holder != nullptr) {
                    results[i] = NotAttempted(targets[i], *holder, file.package.records.size());
                    board.Update(i, [&](PortProgress& p) {
                        p.phase = kOutcomeNotAttempted;
                        p.finished = true;
                    });
                    continue;
                }
                results[i] = LoadPort(targets[i], i, options, file, board, g_cancel);
                if (results[i].holds_line)
                    holder = &results[i];
            }
        });
    std::vector<std::string> labels;
    for (const Target& target : targets)
        labels.push_back(target.label);
    std::atomic<bool> all_finished{false};
    std::thread display([&] { ShowProgress(board, labels, StderrIsTerminal(), all_finished); });
    for (std::thread& thread : threads)
        thread.join();
    all_finished.store(true);
    display.join();
    awake.reset();

    // The summary: one line per instrument, then the counts and the cancelled ones.
    std::ostream& summary = options.json ? std::cerr : std::cout;
    std::size_t loaded = 0;
    std::string cancelled;
    for (const PortResult& r : results) {
        if (options.json)
            std::cout << JsonResult(r) << "\n";
        loaded += r.loaded() ? 1 : 0;
        if (r.outcome == kOutcomeCancelled)
            cancelled += (cancelled.empty() ? "" : ", ") + r.label;
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%zu/%zu records  %.1f s", r.records, r.records_total,
                      r.seconds);
        summary << r.label << "  " << (r.loaded() ? "OK  " : "FAIL") << "  " << r.outcome << "  "
                << (r.identifier.empty() ? "-" : r.identifier) << " "
                << (r.version_before.empty() ? "-" : r.version_before) << " -> "
                << (r.version_after.empty() ? "-" : r.version_after) << "  " << numbers << "  " << r.text
                << "\n";
    }
    summary << loaded << " of " << results.size() << " loaded";
    if (!cancelled.empty())
        summary << "; cancelled: " << cancelled;
    summary << "\n";
    for (const PortResult& r : results)
        if (r.holds_line)
            summary << "The line of " << r.port << " is held by the boot loader of " << r.label
                    << ": finish it with zflash load --from-loader --port " << r.port << " --addr " << r.address
                    << ", then load the others of that line again.\n";
    std::cout.flush();
    return loaded == results.size() ? kExitLoaded : kExitFailed;
}

int Run(const std::vector<std::string>& args) {
    tulm::program_name = "zflash";
    if (args.empty())
        return UsageError("a command is required");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kUsage;
        return kExitLoaded;
    }
    if (args[0] == "info")
        return RunInfo(rest);
    if (args[0] == "load")
        return RunLoad(rest);
    return UsageError("unknown command \"" + args[0] + "\"");
}

} // namespace

#if defined(_WIN32)
// Arguments arrive in UTF-16; everything inside is UTF-8, and so is the output.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    return Run(tulm::Utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
