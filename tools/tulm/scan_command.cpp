// tulm scan: finds instruments by trying every port, rate, parity, stop setting and address in the
// lists with one short "dev" read each (and, when asked, the three wake probes). Ports are scanned
// side by side, each on a link of its own.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/exchange.h"
#include "protocol/frame_codec.h"
#include "protocol/value_types.h"
#include "protocol/wire_constants.h"
#include "serial/com_ports.h"
#include "serial/sio.h"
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
    "9600,14400,19200,28800,38400,57600,115200, parity none, stop 1, address 16 (--addr also takes\n"
    "ranges: 1-32).\n"
    "Prints one line per instrument found and the time the scan took. With --json each instrument is\n"
    "one JSON object on stdout (the time goes to stderr), a list that `zflash load --scan FILE` takes.\n"
    "Ports may be serial device servers (rfc2217://HOST:PORT, tcp://HOST:PORT). Exit status 0 when at\n"
    "least one instrument was found, 1 when none, 2 for a usage error.\n";

// The wait for the first character of an answer: a "dev" answer at 9600 baud is on the line within
// about 40 ms of the request, so a silent combination costs little more than this.
constexpr std::uint16_t kScanWaitMs = 150;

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
    for (const std::string& text : list("bauds", "9600,14400,19200,28800,38400,57600,115200")) {
        long baud = 0;
        if (!parse_number(text, 1, 1000000, "a rate of --bauds", baud))
            return false;
        if (!IsAllowedBaudRate(static_cast<std::uint32_t>(baud))) {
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

// One "dev" read with a single short wait; the value text when the instrument answered it.
bool read_dev(DeviceIO& link, int address, std::string& value) {
    link.port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
    const std::string frame = build_request_frame(address, 8, true, wire::kHashDev, {});
    std::uint8_t answer[64] = {};
    unsigned count = wire::kMaxAnswerChars;
    {
        std::lock_guard<std::mutex> lock(link.exchange_lock);
        link.port.wait_timeout_ms = kScanWaitMs;
        link.port.Transfer(reinterpret_cast<const std::uint8_t*>(frame.data()),
                           static_cast<unsigned>(frame.size()), answer, count);
    }
    if (count == 0)
        return false;
    const FrameAnswer parsed =
        parse_answer_frame(std::string_view(reinterpret_cast<const char*>(answer), count));
    if (!parsed.checksum_ok || parsed.hash != wire::kHashDev)
        return false;
    Parameter dev("dev", 0);
    dev.set_type_name("ASCI");
    const DecodedValue decoded = decode_value(dev, parsed.payload());
    value = decoded.failed() ? std::string("?") : decoded.text;
    return true;
}

// The wake frames in the wizard's order; the name of the one that was answered, or null.
const char* wake(DeviceIO& link, int address) {
    static constexpr std::pair<std::uint8_t, const char*> kWakes[] = {
        {kLinkModbusRtu, "modbus-rtu"}, {kLinkModbusAscii, "modbus-ascii"}, {kLinkDcon, "dcon"}};
    if (link.port.settings.address_length > 8)
        return nullptr;
    link.port.settings.device_address = address;
    for (const auto& [mode, name] : kWakes) {
        link.port.link_mode.store(mode, std::memory_order_relaxed);
        link.port.wait_timeout_ms = kScanWaitMs;
        Parameter probe;
        if (exchange_parameter(link, probe, 0) == kExchangeOk)
            return name;
    }
    return nullptr;
}

class Scanner {
  public:
    explicit Scanner(const Plan& plan) : plan_(plan) {}

    void ScanPort(const std::string& port) {
        DeviceIO link;
        std::vector<bool> found(plan_.addresses.size(), false);
        for (const Combination& c : plan_.combinations) {
            link.port.Close();
            SerialSettings& s = link.port.settings;
            std::snprintf(s.port_name, sizeof s.port_name, "%s", port.c_str());
            s.baud_rate = c.baud;
            s.ParityCode = parity_code(c.parity);
            s.stop_bits = c.stop;
            s.data_bits = 8;
            s.address_length = 8;
            const int opened = link.port.Open();
            if (opened == -1) {
                const std::string why = link.port.OpenFailureText();
                Report("tulm: cannot open port " + port + (why.empty() ? "" : ": " + why) + "\n", true);
                return;
            }
            if (opened != 0)
                continue; // the port refuses these line settings: no instrument can be reached by them
            for (std::size_t i = 0; i < plan_.addresses.size(); ++i) {
                // An instrument already found at an address is not reported again under settings
                // that also reach it.
                if (found[i])
                    continue;
                const int address = plan_.addresses[i];
                std::string dev;
                const char* woken = nullptr;
                bool answered = read_dev(link, address, dev);
                if (!answered && plan_.wake && (woken = wake(link, address)) != nullptr)
                    answered = read_dev(link, address, dev);
                if (!answered)
                    continue;
                found[i] = true;
                char text[256];
                if (plan_.json)
                    std::snprintf(text, sizeof text,
                                  "{\"port\":\"%s\",\"baud\":%u,\"parity\":\"%s\",\"stop\":%d,\"addr\":%d,\"dev\":\"%s\"%s%s%s}",
                                  JsonSafe(port).c_str(), c.baud, c.parity.c_str(), c.stop, address,
                                  JsonSafe(dev).c_str(), woken ? ",\"woken\":\"" : "", woken ? woken : "",
                                  woken ? "\"" : "");
                else
                    std::snprintf(text, sizeof text, "%s baud=%u parity=%s stop=%d addr=%d dev=%s%s%s", port.c_str(),
                                  c.baud, c.parity.c_str(), c.stop, address, dev.c_str(), woken ? " woken=" : "",
                                  woken ? woken : "");
                Report(std::string(text) + "\n", false);
            }
        }
        link.port.Close();
    }

    std::size_t count() const { return count_; }

  private:
    void Report(const std::string& text, bool error) {
        std::lock_guard<std::mutex> lock(mutex_);
        (error ? std::cerr : std::cout) << text << std::flush;
        if (!error)
            ++count_;
    }

    const Plan& plan_;
    std::mutex mutex_;
    std::size_t count_ = 0;
};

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
    Scanner scanner(plan);
    std::vector<std::thread> threads;
    for (const std::string& port : plan.ports)
        threads.emplace_back([&scanner, port] { scanner.ScanPort(port); });
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char summary[96];
    std::snprintf(summary, sizeof summary, "%zu found in %.1f s\n", scanner.count(), seconds);
    (json ? std::cerr : std::cout) << summary;
    return scanner.count() > 0 ? kExitOk : kExitProtocol;
}

} // namespace tulm
