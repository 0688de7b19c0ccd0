// zflash: loads the firmware package of a wizard program into instruments on many ports at once.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "loader/loader_link.h"
#include "loader/upload.h"
#include "protocol/device_ops.h"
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
    "FILE is a wizard program (zorvane.exe) or the package builder's output folder.\n"
    "info   prints what the package carries.\n"
    "load   runs what the wizard runs on every port at once, each on its own link: identification\n"
    "       (with the wake probes), \"LOAD\", the boot loader's settings, the upload, and then reads\n"
    "       \"ver\" again after the instrument has booted. One verdict per port.\n"
    "Options of load:\n"
    "  --baud B (9600) --parity none|even|odd (none) --stop 1|2 (1) --data 5..8 (8)\n"
    "  --addr A (16) --alen 8|11 (8) --converter auto|semi (auto)   the instruments' link settings\n"
    "  --from-loader      start at the boot loader (an instrument whose last upload broke off)\n"
    "  --factory          also write the regions of factory settings\n"
    "  --json             one JSON object per port on stdout (the summary goes to stderr)\n"
    "Progress goes to stderr. Ctrl-C stops every port before its next record; the instruments stay\n"
    "in their boot loaders (load them again with --from-loader).\n"
    "Exit status: 0 every port loaded and verified, 1 otherwise, 2 usage error.\n";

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
        std::vector<std::pair<const char*, const char*>> values; // command-line word, value text
        std::string* target;
    };
    const Choice choices[] = {
        {"parity", {{"none", "Отсутствует"}, {"even", "Чет"}, {"odd", "Нечет"}}, &link.parity},
        {"stop", {{"1", "1"}, {"2", "2"}}, &link.stop},
        {"data", {{"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}}, &link.data},
        {"alen", {{"8", "8"}, {"11", "11"}}, &link.address_length},
        {"converter", {{"auto", "Автоматический"}, {"semi", "Полуавтоматический"}}, &link.converter},
        {"baud",
         {{"9600", "9600"},
          {"14400", "14400"},
          {"19200", "19200"},
          {"28800", "28800"},
          {"38400", "38400"},
          {"57600", "57600"},
          {"115200", "115200"}},
         &link.baud},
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
    if (const auto it = line.options.find("addr"); it != line.options.end()) {
        long address = 0;
        if (!tulm::parse_number(it->second, 0, 2047, "--addr", address))
            return false;
        link.address = std::to_string(address);
    }
    return true;
}

int RunLoad(const std::vector<std::string>& args) {
    LoadOptions options;
    // Flags stand alone, while parse_command_line takes a value after every option: they are
    // picked out of the arguments first.
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (arg == "--from-loader")
            options.from_loader = true;
        else if (arg == "--factory")
            options.factory_settings = true;
        else if (arg == "--json")
            options.json = true;
        else
            rest.push_back(arg);
    }
    tulm::CommandLine line;
    if (!tulm::parse_command_line(
            rest, {"package", "port", "baud", "parity", "stop", "data", "addr", "alen", "converter"}, line))
        return UsageError("bad option");
    if (line.help) {
        std::cout << kUsage;
        return kExitLoaded;
    }
    if (!line.positional.empty())
        return UsageError("unexpected argument \"" + line.positional[0] + "\"");
    for (const auto& [name, value] : line.sequence) {
        if (name != "port")
            continue;
        if (value.empty() || value.size() >= sizeof(SerialSettings{}.port_name))
            return UsageError("bad port name \"" + value + "\"");
        for (const std::string& known : options.ports)
            if (known == value)
                return UsageError("port " + value + " is given twice");
        options.ports.push_back(value);
    }
    if (options.ports.empty())
        return UsageError("at least one --port is required");
    if (!ParseLinkTexts(line, options.link))
        return UsageError("bad link option");
    PackageFile file;
    int status = 0;
    if (!LoadPackage(line, file, status))
        return status;

    CatchInterrupt();
    ProgressBoard board(options.ports.size());
    std::vector<PortResult> results(options.ports.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < options.ports.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = LoadPort(options.ports[i], i, options, file, board, g_cancel); });
    std::atomic<bool> all_finished{false};
    std::thread display([&] { ShowProgress(board, options.ports, StderrIsTerminal(), all_finished); });
    for (std::thread& thread : threads)
        thread.join();
    all_finished.store(true);
    display.join();

    // The summary: one line per port, then the counts and the cancelled ports.
    std::ostream& summary = options.json ? std::cerr : std::cout;
    std::size_t loaded = 0;
    std::string cancelled;
    for (const PortResult& r : results) {
        if (options.json)
            std::cout << JsonResult(r) << "\n";
        loaded += r.loaded() ? 1 : 0;
        if (r.outcome == kOutcomeCancelled)
            cancelled += (cancelled.empty() ? "" : ", ") + r.port;
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%zu/%zu records  %.1f s", r.records, r.records_total,
                      r.seconds);
        summary << r.port << "  " << (r.loaded() ? "OK  " : "FAIL") << "  " << r.outcome << "  "
                << (r.identifier.empty() ? "-" : r.identifier) << " "
                << (r.version_before.empty() ? "-" : r.version_before) << " -> "
                << (r.version_after.empty() ? "-" : r.version_after) << "  " << numbers << "  " << r.text
                << "\n";
    }
    summary << loaded << " of " << results.size() << " loaded";
    if (!cancelled.empty())
        summary << "; cancelled: " << cancelled;
    summary << "\n";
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
