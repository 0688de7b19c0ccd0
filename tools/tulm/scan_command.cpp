// tulm scan: finds instruments by trying every port, rate, parity, stop setting and address in the
// lists with the wizard's search (one short "dev" read each and, when asked, the three wake frames).
// Ports are scanned side by side, each on a link of its own.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/line_rates.h"
#include "serial/com_ports.h"
#include "serial/sio.h"
#include "settings/scan.h"
#include "tools/tulm/commands.h"

namespace tulm {

namespace {

constexpr const char* kScanDescription =
    "Finds instruments: for every port, rate, parity, stop setting and address in the lists, one\n"
    "\"dev\" read with a short wait (a TULM read, which other devices ignore). With --wake, on\n"
    "silence also the wake frames: Modbus RTU and ASCII write single coil 0x0FA0 (4000) = ON (FF00),\n"
    "and the DCON-style command %AATULM (an instrument that answers one of them is switched to TULM,\n"
    "as the wizard switches it). These are writes that every device on the line receives, drives and\n"
    "PLCs too: --wake sends them only on the ports named by --ports, never on ports the tool finds\n"
    "itself. Lists are comma-separated.\n"
    "Prints one line per instrument found and the time the scan took. With --json each instrument is\n"
    "one JSON object on stdout (the time goes to stderr), a list that `zflash load --scan FILE` takes.\n"
    "Ports may be serial device servers (rfc2217://HOST:PORT, tcp://HOST:PORT). Exit status 0 when at\n"
    "least one instrument was found, 1 when none, 2 for a usage error.";

// How long an instrument may take to answer once the request is on the line; the wait of a try
// adds the time the request itself takes at its rate. A serial device server's line adds the
// network's time, so the tool waits longer than the wizard.
constexpr std::uint16_t kScanLatencyMs = 150;

struct Combination {
    std::uint32_t baud;
    std::string parity; // none, even, odd
    std::int32_t stop;
};

struct Plan {
    std::vector<std::string> ports;
    std::vector<std::uint32_t> bauds;
    std::vector<std::string> parities{"none"};
    std::vector<std::int32_t> stops{1};
    std::vector<int> addresses{16};
    std::vector<Combination> combinations;
    bool wake = false;
    bool json = false;
};

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

std::int32_t ParityCodeOf(const std::string& parity) {
    // The settings page's items none, even, odd are the port's parity codes 3, 1, 4.
    return parity == "even" ? 1 : parity == "odd" ? 4 : 3;
}

// A comma-separated list whose every item `read` takes; the option's check and its reader at once.
template <typename Item>
CLI::Validator ListOf(std::vector<Item>& items, const char* what,
                      bool (*read)(const std::string&, std::vector<Item>&)) {
    return CLI::Validator(
        [&items, what, read](std::string& text) {
            std::vector<Item> list;
            for (const std::string& item : Split(text))
                if (!read(item, list))
                    return "bad " + std::string(what) + " \"" + item + "\"";
            if (list.empty())
                return std::string("an empty list");
            items = list;
            return std::string();
        },
        "", "LIST");
}

bool ReadPort(const std::string& port, std::vector<std::string>& ports) {
    if (!PortNameFits(port.c_str()))
        return false;
    ports.push_back(port);
    return true;
}

bool ReadBaud(const std::string& text, std::vector<std::uint32_t>& bauds) {
    long baud = 0;
    if (!command_line::ParseDecimal(text, 1, 4000000, baud) || !IsLineRate(static_cast<std::uint32_t>(baud)))
        return false; // a rate the port does not take
    bauds.push_back(static_cast<std::uint32_t>(baud));
    return true;
}

bool ReadParity(const std::string& text, std::vector<std::string>& parities) {
    if (text != "none" && text != "even" && text != "odd")
        return false;
    parities.push_back(text);
    return true;
}

bool ReadStop(const std::string& text, std::vector<std::int32_t>& stops) {
    long stop = 0;
    if (!command_line::ParseDecimal(text, 1, 2, stop))
        return false;
    stops.push_back(static_cast<std::int32_t>(stop));
    return true;
}

// An address or a range of them ("1-32").
bool ReadAddresses(const std::string& text, std::vector<int>& addresses) {
    const std::size_t dash = text.find('-');
    long first = 0, last = 0;
    if (!command_line::ParseDecimal(text.substr(0, dash), 0, 255, first))
        return false;
    last = first;
    if (dash != std::string::npos && !command_line::ParseDecimal(text.substr(dash + 1), first, 255, last))
        return false;
    for (long address = first; address <= last; ++address)
        addresses.push_back(static_cast<int>(address));
    return true;
}

// A text inside JSON quotes: quotes, backslashes and control characters left out.
std::string JsonSafe(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x20 && c != '"' && c != '\\')
            out += static_cast<char>(c);
    return out;
}

const char* ParityName(std::int32_t code) {
    return code == 1 ? "even" : code == 4 ? "odd" : "none";
}

// Prints each instrument as it is found; the ports run side by side, each on a thread of its own.
class Printer : public ScanObserver {
  public:
    explicit Printer(bool json) : json_(json) {}

    void OnFound(const FoundInstrument& f) override {
        char text[256];
        const char* parity = ParityName(f.parity_code);
        if (json_)
            std::snprintf(text, sizeof text,
                          "{\"port\":\"%s\",\"baud\":%u,\"parity\":\"%s\",\"stop\":%d,\"addr\":%d,\"dev\":\"%"
                          "s\"%s%s%s}",
                          JsonSafe(f.port).c_str(), f.baud, parity, f.stop_bits, f.address,
                          JsonSafe(f.dev).c_str(), f.woken ? ",\"woken\":\"" : "", f.woken ? f.woken : "",
                          f.woken ? "\"" : "");
        else
            std::snprintf(text, sizeof text, "%s baud=%u parity=%s stop=%d addr=%d dev=%s%s%s",
                          f.port.c_str(), f.baud, parity, f.stop_bits, f.address, f.dev.c_str(),
                          f.woken ? " woken=" : "", f.woken ? f.woken : "");
        Report(std::string(text) + "\n", false);
    }

    void OnPortUnusable(const std::string& port, const std::string& why) override {
        Report("tulm: cannot open port " + port + (why.empty() ? "" : ": " + why) + "\n", true);
    }

    std::size_t count() const { return count_; }

  private:
    void Report(const std::string& text, bool error) {
        std::lock_guard<std::mutex> lock(mutex_);
        (error ? std::cerr : std::cout) << text << std::flush;
        if (!error)
            ++count_;
    }

    bool json_;
    std::mutex mutex_;
    std::size_t count_ = 0;
};

// One port's search: every combination of the lists, addresses changing fastest.
ScanPlan PortPlan(const Plan& plan, const std::string& port) {
    ScanPlan scan;
    scan.answer_latency_ms = kScanLatencyMs;
    for (const Combination& c : plan.combinations)
        scan.passes.push_back(ScanPass{
            {port}, {8}, {c.baud}, {ParityCodeOf(c.parity)}, {c.stop}, plan.addresses, true, plan.wake});
    // The user named this port with --wake: its line may get the wake frames.
    if (plan.wake)
        scan.wake_ports.push_back(port);
    return scan;
}

} // namespace

Command AddScan(CLI::App& tool) {
    CLI::App* command =
        tool.add_subcommand("scan", "finds instruments on the ports")->footer(kScanDescription);
    auto plan = std::make_shared<Plan>();
    const std::string offered = ListedRatesText(',', kFirstOfferedLoaderCode);
    CLI::Option* ports = command->add_option("--ports", "the ports (every port of the computer)")
                             ->type_name("LIST")
                             ->check(ListOf(plan->ports, "port name", ReadPort));
    const std::string bauds_help = "the rates (those the settings page offers: " + offered + ")";
    command->add_option("--bauds", bauds_help)
        ->type_name("LIST")
        ->check(ListOf(plan->bauds, "rate", ReadBaud));
    command->add_option("--parity", "parities: none, even, odd (none)")
        ->type_name("LIST")
        ->check(ListOf(plan->parities, "parity", ReadParity));
    command->add_option("--stop", "stop bits: 1, 2 (1)")
        ->type_name("LIST")
        ->check(ListOf(plan->stops, "stop setting", ReadStop));
    command->add_option("--addr", "addresses and ranges of them, 1-32 (16)")
        ->type_name("LIST")
        ->check(ListOf(plan->addresses, "address", ReadAddresses));
    command->add_flag("--wake", plan->wake,
                      "on silence also the three wake frames (writes every device on the line receives); "
                      "needs --ports");
    command->add_flag("--json", plan->json, "one JSON object per instrument");
    return [plan, ports, command] {
        // The wake frames go only to lines the user named, never to every port of the computer.
        if (plan->wake && ports->count() == 0)
            return UsageError(*command, "--wake needs --ports: the wake frames are writes that every device "
                                        "on a line receives, so they go only to the ports named");
        if (ports->count() == 0) {
            std::string names;
            EnumerateComPorts(names);
            std::size_t from = 0;
            for (std::size_t colon; (colon = names.find(':', from)) != std::string::npos; from = colon + 1)
                plan->ports.push_back(names.substr(from, colon - from));
            if (plan->ports.empty()) {
                std::cout << "no serial ports\n";
                return kExitProtocol;
            }
        }
        if (plan->bauds.empty()) {
            const std::vector<std::uint32_t> listed = ListedRates();
            plan->bauds.assign(listed.begin() + kFirstOfferedLoaderCode, listed.end());
        }
        for (std::uint32_t baud : plan->bauds)
            for (const std::string& parity : plan->parities)
                for (std::int32_t stop : plan->stops)
                    plan->combinations.push_back({baud, parity, stop});

        const auto start = std::chrono::steady_clock::now();
        Printer scanner(plan->json);
        std::vector<std::thread> threads;
        for (const std::string& port : plan->ports)
            threads.emplace_back([&scanner, &plan, port] {
                InstrumentScan scan(PortPlan(*plan, port));
                scan.Run(scanner);
            });
        for (std::thread& thread : threads)
            thread.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char summary[96];
        std::snprintf(summary, sizeof summary, "%zu found in %.1f s\n", scanner.count(), seconds);
        (plan->json ? std::cerr : std::cout) << summary;
        return scanner.count() > 0 ? kExitOk : kExitProtocol;
    };
}

} // namespace tulm
