// zflash: loads the firmware package of a wizard program into instruments on many ports at once.
#include <algorithm>
#include <atomic>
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
#include "serial/sio.h"
#include "serial/sio_net.h"
#include "tools/console.h"
#include "tools/command_line.h"
#include "tools/zflash/zflash.h"

namespace {

using namespace zflash;

constexpr const char* kDescription =
    "Loads the firmware package of a wizard program into instruments on many ports at once.\n"
    "FILE is a wizard program (zorvane.exe) or the package builder's output folder.\n"
    "Exit status: 0 every instrument loaded and verified, 1 otherwise, 2 usage error.";

constexpr const char* kLoadDescription =
    "Runs what the wizard runs on every port at once, each on its own link: identification\n"
    "(with the wake probes), \"LOAD\", the boot loader's settings, the upload, and then reads\n"
    "\"ver\" again after the instrument has booted. One verdict per instrument.\n"
    "Progress goes to stderr. Ctrl-C stops every port before its next record; the instruments stay\n"
    "in their boot loaders (load them again with --from-loader).\n"
    "Exit status: 0 every instrument loaded and verified, 1 otherwise, 2 usage error.";

// Prints the message and then this command's usage to stderr, and returns the usage exit status so
// that callers can return it directly. For example, a repeated --port ends the run this way before
// any package is read.
int UsageError(const CLI::App& command, const std::string& message) {
    std::cerr << "zflash: " << message << "\n" << command_line::Usage(command);
    return kExitUsage;
}

// RunLoad hands this flag to the Ctrl-C handler, and every port's job reads it through LoadPort.
// One interrupt therefore stops all ports, each before its next record.
std::atomic<bool> g_cancel{false};

// Both commands read --package through this, and it does so before any port is opened. On failure
// it prints the reason, sets status to the failed exit status and returns false.
bool LoadPackage(const CommandOptions& options, PackageFile& file, int& status) {
    std::string error;
    if (!LoadPackageFile(options.package, file, error)) {
        std::cerr << "zflash: " << error << "\n";
        status = kExitFailed;
        return false;
    }
    return true;
}

// Pads to at least four upper-case hex digits, so 255 prints as "0x00FF"; wider values keep all
// their digits.
std::string Hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

int RunInfo(const CommandOptions& options) {
    PackageFile file;
    int status = 0;
    if (!LoadPackage(options, file, status))
        return status;
    const FirmwarePackage& package = file.package;
    const PackageHeader& h = package.header;

    // The loader's link as the upload sets it up, and the estimate at that link.
    ParameterMap parameters;
    // "COM1" only fills the parameter map: info opens no port and needs only the link settings
    // that the loader's codes select from the settings page's items.
    CreateLineParameters(parameters, "COM1", h.interface_code, LinkTexts{});
    // The false argument leaves the package's keep mask unhonoured, as the per-port job does for
    // the boot loader's probe.
    ApplyLoaderLinkSettings(parameters, h, false);
    SerialSettings loader_link;
    apply_link_settings(parameters, loader_link);
    // The estimate is built from the time of one character on the loader link and a per-record
    // overhead derived from it. The call also fills total, which info does not print.
    const double char_time = CharacterTimeMs(loader_link);
    std::uint32_t total = 0;
    const std::uint32_t estimate =
        EstimateUploadSeconds(package, char_time, 0, 0.0, PerRecordOverheadSeconds(char_time), total);
    std::size_t bytes = 0;
    for (const auto& record : package.records)
        bytes += record.size();
    // ParityCode 1 is shown as even and 4 as odd; any other code is shown as no parity.
    // PortJob::LineText uses the same mapping.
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
    // Info returns the same success status that load gives when every instrument was loaded and
    // verified.
    return kExitLoaded;
}

// Each verdict is named by its port, and by its address where a port carries several instruments.
void LabelTargets(std::vector<Target>& targets) {
    for (Target& target : targets) {
        const auto same_port = std::count_if(targets.begin(), targets.end(), [&](const Target& other) {
            return SameLine(other.port, target.port);
        });
        // The count includes the target itself. Two targets on COM3 with addresses 1 and 2 become
        // "COM3 addr 1" and "COM3 addr 2", while a lone target on COM4 is just "COM4".
        target.label = same_port > 1 ? target.port + " addr " + target.link.address : target.port;
    }
}

// Every usage check runs first: ports, scan list, addresses, converter and --from-loader. Then the
// package is read and one thread per line plus a display thread run. The summary is printed only
// after all of them have joined.
int RunLoad(const CommandOptions& o, const CLI::App& command) {
    LoadOptions options;
    options.from_loader = o.from_loader;
    options.json = o.json;
    const auto& ports = o.ports;
    // Two names of one line ("ttyUSB0" and "/dev/ttyUSB0", "COM3" and "\\.\COM3") are one port.
    for (auto port = ports.begin(); port != ports.end(); ++port)
        if (std::any_of(ports.begin(), port,
                        [&](const std::string& other) { return SameLine(other, *port); }))
            return UsageError(command, "--port: port " + *port + " is given twice");
    // The two sides are equal both when neither option is given and when both are, so exactly one
    // of them must be present.
    if (ports.empty() == o.scan.empty())
        return UsageError(command, "either --port (one or more) or --scan is required");
    const LinkTexts link = LinkTextsOf(o);
    std::string error;
    if (!o.scan.empty()) {
        std::ifstream file;
        // "-" reads the scan list from standard input; any other name must open as a file.
        if (o.scan != "-") {
            file.open(o.scan);
            if (!file)
                return UsageError(command, "--scan: cannot read " + o.scan);
        }
        if (!ReadScan(o.scan == "-" ? std::cin : file, link, options.targets, error))
            return UsageError(command, error);
    } else {
        std::vector<std::string> addresses;
        // The option check accepted any address up to the 11-bit limit. Only here is the range
        // held to the real --alen, so "--addr 300 --alen 8" fails at this point.
        if (!ExpandAddresses(o.addresses, o.address_length, addresses, error))
            return UsageError(command, "--addr: " + error);
        for (const std::string& port : ports) {
            for (const std::string& address : addresses) {
                // Every port gets every address, ports outermost. For example, two ports with
                // --addr 1-2 give four targets, and each line's targets stay in address order.
                Target target{port, link, {}};
                target.link.address = address;
                options.targets.push_back(target);
            }
        }
    }
    // A gateway's line needs its own direction control, whether it was named by --port or by the
    // scan list.
    if (o.converter == "semi")
        for (const Target& target : options.targets)
            if (IsNetworkPortName(target.port.c_str()))
                return UsageError(command, "--converter semi on " + target.port + ": " +
                                               NetworkFailureText(NetworkFailure::SemiAutomatic));
    // The count includes the target itself, so more than one means that another target shares its
    // line.
    if (options.from_loader)
        for (const Target& target : options.targets)
            if (std::count_if(options.targets.begin(), options.targets.end(),
                              [&](const Target& other) { return SameLine(other.port, target.port); }) > 1)
                // A boot loader does not know its address: of several, the first to take the
                // line's packets would be credited with the load.
                return UsageError(
                    command,
                    "--from-loader takes one instrument per line: give its address alone with --addr");
    // Labels are set before the package is read, because the port threads and the summary both
    // name instruments by them.
    LabelTargets(options.targets);
    PackageFile file;
    int status = 0;
    if (!LoadPackage(o, file, status))
        return status;
    // Without --no-factory, factory_settings keeps whatever value LoadOptions starts with.
    if (o.no_factory) {
        if (file.package.header.factory_settings_offered == 0)
            return UsageError(
                command, "--no-factory: this package does not offer to leave the factory settings unwritten");
        options.factory_settings = false;
    }

    // The interrupt handler is installed only after every usage check, so an early error never
    // leaves it behind.
    console::CatchInterrupt(g_cancel);
    // The computer stays awake while any port loads: an upload cut by its sleep leaves an
    // instrument in its boot loader.
    std::optional<KeepAwake> awake(std::in_place, kUploadReasonText);
    const std::vector<Target>& targets = options.targets;
    // Board slots, results and targets share one index. Each thread writes results[i] only for the
    // targets on its own line, so no element is written by two threads.
    ProgressBoard board(targets.size());
    std::vector<PortResult> results(targets.size());
    // One thread per port; the instruments of one line are loaded one after another.
    std::vector<std::string> lines;
    // Each line is listed once, under the first name it appears with, in the order targets first
    // name it.
    for (const Target& target : targets)
        if (std::none_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return SameLine(line, target.port); }))
            lines.push_back(target.port);
    std::vector<std::thread> threads;
    // A line whose instrument was left in its boot loader is stopped: that loader would take every
    // packet meant for the next instrument, and answer it too.
    for (const std::string& port : lines)
        threads.emplace_back([&, port] {
            // This points to the first result on the line that left its instrument holding the
            // line. For example, if on COM3 with addresses 1, 2 and 3 address 2 holds it, address
            // 3 gets a not-attempted result without any traffic.
            const PortResult* holder = nullptr;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                if (!SameLine(targets[i].port, port))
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
    // ShowProgress is given all_finished, which becomes true only after every port thread has
    // joined.
    std::thread display([&] { ShowProgress(board, labels, console::StderrIsTerminal(), all_finished); });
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
        // The figures are formatted separately, for example "12/40 records  3.5 s"; snprintf
        // truncates anything past the buffer.
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%zu/%zu records  %.1f s", r.records, r.records_total,
                      r.seconds);
        summary << r.label << "  " << (r.loaded() ? "OK  " : "FAIL") << "  " << r.outcome << "  "
                << (r.identifier.empty() ? "-" : r.identifier) << " "
                << (r.version_before.empty() ? "-" : r.version_before) << " -> "
                << (r.version_after.empty() ? "-" : r.version_after) << "  " << numbers << "  " << r.text
                << "\n";
    }
    // What a converter's latency timer cost: once per port, whatever instruments its line carries.
    std::vector<std::string> told;
    // Ports are compared by their text here, so each port's converter delay is reported once even
    // when its line carried several instruments.
    for (const PortResult& r : results) {
        if (r.converter_delay_text.empty() || std::find(told.begin(), told.end(), r.port) != told.end())
            continue;
        told.push_back(r.port);
        summary << r.port << ": " << r.converter_delay_text << "\n";
    }
    summary << loaded << " of " << results.size() << " loaded";
    if (!cancelled.empty())
        summary << "; cancelled: " << cancelled;
    summary << "\n";
    // A holding result is one whose instrument may still sit in its boot loader. The hint names
    // its address because --from-loader takes one instrument per line.
    for (const PortResult& r : results)
        if (r.holds_line)
            summary << "The line of " << r.port << " is held by the boot loader of " << r.label
                    << ": finish it with zflash load --from-loader --port " << r.port << " --addr "
                    << r.address << ", then load the others of that line again.\n";
    // Stdout is flushed before the exit status is returned, so the JSON lines and the summary are
    // complete.
    std::cout.flush();
    // Cancelled, not-attempted and unverified instruments all count as not loaded, so any one of
    // them makes the exit status the failed one.
    return loaded == results.size() ? kExitLoaded : kExitFailed;
}

} // namespace

int ToolMain(const std::vector<std::string>& args) {
    CLI::App tool(kDescription, "zflash");
    command_line::Prepare(tool);
    tool.require_subcommand(1);
    CommandOptions options;
    CLI::App* info = tool.add_subcommand("info", "prints what the package carries");
    AddInfoOptions(*info, options);
    CLI::App* load = tool.add_subcommand("load", "loads it into the instruments")->footer(kLoadDescription);
    AddLoadOptions(*load, options);

    std::vector<std::string> words = args;
    // "zflash help" is treated as "zflash --help".
    if (!words.empty() && words[0] == "help")
        words[0] = "--help";
    if (words.empty())
        return UsageError(tool, "a command is required");
    // Words starting with "-" go to the parser, which handles options such as --help. Any other
    // first word must name one of the two commands, so that the error names the unknown command.
    if (!words[0].starts_with("-") && words[0] != "info" && words[0] != "load")
        return UsageError(tool, "unknown command \"" + words[0] + "\"");
    if (const int status = command_line::Parse(tool, words, "zflash"); status != command_line::kRun)
        return status;
    // require_subcommand(1) lets exactly one command through, so when info was not parsed, load
    // was.
    return info->parsed() ? RunInfo(options) : RunLoad(options, *load);
}
