// tulm scan: finds instruments by trying every port, rate, parity, stop setting and address in the
// lists with the wizard's search (one short "dev" read each and, when asked, the three wake frames).
// Ports are scanned side by side, each on a link of its own.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/line_rates.h"
#include "serial/com_ports.h"
#include "serial/sio.h"
#include "settings/scan.h"
#include "tools/tulm/commands.h"

namespace tulm {

namespace {

constexpr const char* kScanUsage =
    "usage: tulm scan [--ports LIST] [--bauds LIST] [--parity LIST] [--stop LIST] [--addr LIST] [--wake]\n"
    "                 [--json]\n"
    "Finds instruments: for every port, rate, parity, stop setting and address in the lists, one\n"
    "\"dev\" read with a short wait; with --wake, on silence also the Modbus RTU, Modbus ASCII and\n"
    "DCON-style wake frames (an instrument that answers one of them is switched to TULM, as the\n"
    "wizard switches it). Lists are comma-separated. Defaults: every port of the computer, the rates\n"
    "the settings page offers (9600 to 115200), parity none, stop 1, address 16 (--addr also takes\n"
    "ranges: 1-32).\n"
    "Prints one line per instrument found and the time the scan took. With --json each instrument is\n"
    "one JSON object on stdout (the time goes to stderr), a list that `zflash load --scan FILE` takes.\n"
    "Ports may be serial device servers (rfc2217://HOST:PORT, tcp://HOST:PORT). Exit status 0 when at\n"
    "least one instrument was found, 1 when none, 2 for a usage error.\n";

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
    std::vector<Combination> combinations;
    std::vector<int> addresses;
    bool wake = false;
    bool json = false;
};

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            items.push_back(item);
    return items;
}

std::int32_t parity_code(const std::string& parity) {
    // The settings page's items none, even, odd are the port's parity codes 3, 1, 4.
    return parity == "even" ? 1 : parity == "odd" ? 4 : 3;
}

bool make_plan(const CommandLine& line, bool wake, Plan& plan) {
    const auto list = [&](const char* name, const char* fallback) {
        const auto it = line.options.find(name);
        return split(it == line.options.end() ? std::string(fallback) : it->second);
    };
    if (auto it = line.options.find("ports"); it != line.options.end()) {
        plan.ports = split(it->second);
        for (const std::string& port : plan.ports) {
            if (!PortNameFits(port.c_str())) {
                std::cerr << "tulm: bad port name \"" << port << "\" in --ports\n";
                return false;
            }
        }
    } else {
        std::string names;
        EnumerateComPorts(names);
        std::size_t from = 0;
        for (std::size_t colon; (colon = names.find(':', from)) != std::string::npos; from = colon + 1)
            plan.ports.push_back(names.substr(from, colon - from));
    }
    std::vector<std::uint32_t> bauds;
    for (const std::string& text : list("bauds", ListedRatesText(',', kFirstOfferedLoaderCode).c_str())) {
        long baud = 0;
        if (!parse_number(text, 1, 1000000, "a rate of --bauds", baud))
            return false;
        if (!IsLineRate(static_cast<std::uint32_t>(baud))) {
            std::cerr << "tulm: the port does not take " << baud << " baud\n";
            return false;
        }
        bauds.push_back(static_cast<std::uint32_t>(baud));
    }
    const std::vector<std::string> parities = list("parity", "none");
    for (const std::string& parity : parities) {
        if (parity != "none" && parity != "even" && parity != "odd") {
            std::cerr << "tulm: --parity takes none, even and odd\n";
            return false;
        }
    }
    std::vector<std::int32_t> stops;
    for (const std::string& text : list("stop", "1")) {
        long stop = 0;
        if (!parse_number(text, 1, 2, "a stop setting of --stop", stop))
            return false;
        stops.push_back(static_cast<std::int32_t>(stop));
    }
    for (const std::string& text : list("addr", "16")) {
        // An address or a range of them ("1-32").
        const std::size_t dash = text.find('-');
        long first = 0, last = 0;
        if (!parse_number(text.substr(0, dash), 0, 255, "an address of --addr", first))
            return false;
        last = first;
        if (dash != std::string::npos && !parse_number(text.substr(dash + 1), first, 255, "an address of --addr", last))
            return false;
        for (long address = first; address <= last; ++address)
            plan.addresses.push_back(static_cast<int>(address));
    }
    for (std::uint32_t baud : bauds)
        for (const std::string& parity : parities)
            for (std::int32_t stop : stops)
                plan.combinations.push_back({baud, parity, stop});
    plan.wake = wake;
    return !plan.ports.empty() && !plan.combinations.empty() && !plan.addresses.empty();
}

// A text inside JSON quotes: quotes, backslashes and control characters left out.
std::string JsonSafe(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x20 && c != '"' && c != '\\')
            out += static_cast<char>(c);
    return out;
}

const char* parity_name(std::int32_t code) {
    return code == 1 ? "even" : code == 4 ? "odd" : "none";
}

// Prints each instrument as it is found; the ports run side by side, each on a thread of its own.
class Printer : public ScanObserver {
  public:
    explicit Printer(bool json) : json_(json) {}

    void OnFound(const FoundInstrument& f) override {
        char text[256];
        const char* parity = parity_name(f.parity_code);
        if (json_)
            std::snprintf(text, sizeof text,
                          "{\"port\":\"%s\",\"baud\":%u,\"parity\":\"%s\",\"stop\":%d,\"addr\":%d,\"dev\":\"%s\"%s%s%s}",
                          JsonSafe(f.port).c_str(), f.baud, parity, f.stop_bits, f.address, JsonSafe(f.dev).c_str(),
                          f.woken ? ",\"woken\":\"" : "", f.woken ? f.woken : "", f.woken ? "\"" : "");
        else
            std::snprintf(text, sizeof text, "%s baud=%u parity=%s stop=%d addr=%d dev=%s%s%s", f.port.c_str(), f.baud,
                          parity, f.stop_bits, f.address, f.dev.c_str(), f.woken ? " woken=" : "",
                          f.woken ? f.woken : "");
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
        scan.passes.push_back(
            ScanPass{{port}, {8}, {c.baud}, {parity_code(c.parity)}, {c.stop}, plan.addresses, true, plan.wake});
    return scan;
}

} // namespace

int run_scan(const std::vector<std::string>& args) {
    std::vector<std::string> rest;
    bool wake_probes = false;
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--wake")
            wake_probes = true;
        else if (arg == "--json")
            json = true;
        else
            rest.push_back(arg);
    }
    CommandLine line;
    if (!parse_command_line(rest, {"ports", "bauds", "parity", "stop", "addr"}, line) ||
        !line.positional.empty()) {
        std::cerr << kScanUsage;
        return kExitUsage;
    }
    if (line.help) {
        std::cout << kScanUsage;
        return kExitOk;
    }
    Plan plan;
    plan.json = json;
    if (!make_plan(line, wake_probes, plan)) {
        if (plan.ports.empty() && line.options.count("ports") == 0) {
            std::cout << "no serial ports\n";
            return kExitProtocol;
        }
        std::cerr << kScanUsage;
        return kExitUsage;
    }
    const auto start = std::chrono::steady_clock::now();
    Printer scanner(plan.json);
    std::vector<std::thread> threads;
    for (const std::string& port : plan.ports)
        threads.emplace_back([&scanner, &plan, port] {
            InstrumentScan scan(PortPlan(plan, port));
            scan.Run(scanner);
        });
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char summary[96];
    std::snprintf(summary, sizeof summary, "%zu found in %.1f s\n", scanner.count(), seconds);
    (json ? std::cerr : std::cout) << summary;
    return scanner.count() > 0 ? kExitOk : kExitProtocol;
}

} // namespace tulm
