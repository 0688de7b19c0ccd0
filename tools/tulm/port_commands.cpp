// The bus tool's commands on a real line: reading and writing a parameter of the instrument through
// the same device link and exchange engine as the wizard, and listing the computer's serial ports.
// Only the serial backend and the port list differ between Windows and Linux.
#include <cstring>
#include <iostream>
#include <string>

#include "protocol/exchange.h"
#include "protocol/parameter.h"
#include "serial/com_ports.h"
#include "serial/sio.h"
#include "serial/sio_net.h"
#include "tools/tulm/commands.h"

namespace tulm {

namespace {

constexpr const char* kReadUsage =
    "usage: tulm read NAME --port PORT [link options] [--type TYPE]\n"
    "       tulm write NAME VALUE --type TYPE --port PORT [link options]\n"
    "Reads or writes a parameter of the instrument, exactly as the wizard does: 400 ms waits, three\n"
    "sends on silence. Prints the value text; on a failure the parameter's error text on stderr and\n"
    "exit status 1.\n"
    "Link options: --baud B (9600) --parity none|even|odd (none) --stop 1|2 (1) --data 5..8 (8)\n"
    "              --addr A (16) --alen 8|11 (8) --offset K (0) --converter auto|semi (auto)\n"
    "PORT is a COM port name on Windows (COM3), a device under /dev or a full path on Linux, or a\n"
    "serial device server's line: rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw socket).\n";

constexpr const char* kPortsUsage = "usage: tulm ports\n"
                                    "Lists the computer's serial ports, one per line.\n";

const std::vector<std::string> kLinkOptionNames = {"port", "baud", "parity", "stop", "data", "addr",
                                                   "alen", "offset", "converter", "type"};

int usage_error(const char* usage, const std::string& message) {
    std::cerr << "tulm: " << message << "\n" << usage;
    return kExitUsage;
}

// Fills the port's settings from the command line; false (message on stderr) on a bad value.
bool parse_serial_options(const CommandLine& line, const LinkOptions& link, SerialSettings& settings) {
    const auto port = line.options.find("port");
    if (port == line.options.end() || port->second.empty()) {
        std::cerr << "tulm: --port is required\n";
        return false;
    }
    if (!PortNameFits(port->second.c_str())) {
        std::cerr << "tulm: the port name is too long\n";
        return false;
    }
    std::strncpy(settings.port_name, port->second.c_str(), sizeof settings.port_name - 1);

    long number = 0;
    if (auto it = line.options.find("baud"); it != line.options.end()) {
        if (!parse_number(it->second, 1, 1000000, "--baud", number))
            return false;
        settings.baud_rate = static_cast<std::uint32_t>(number);
    }
    if (auto it = line.options.find("stop"); it != line.options.end()) {
        if (!parse_number(it->second, 1, 2, "--stop", number))
            return false;
        settings.stop_bits = static_cast<std::int32_t>(number);
    }
    if (auto it = line.options.find("data"); it != line.options.end()) {
        if (!parse_number(it->second, 5, 8, "--data", number))
            return false;
        settings.data_bits = static_cast<std::int32_t>(number);
    }
    // The settings page's parity items none, even, odd select the port's parity codes 3, 1, 4.
    if (auto it = line.options.find("parity"); it != line.options.end()) {
        if (it->second == "none")
            settings.ParityCode = 3;
        else if (it->second == "even")
            settings.ParityCode = 1;
        else if (it->second == "odd")
            settings.ParityCode = 4;
        else {
            std::cerr << "tulm: --parity must be none, even or odd\n";
            return false;
        }
    }
    if (auto it = line.options.find("converter"); it != line.options.end()) {
        if (it->second == "auto")
            settings.ConverterMode = kConverterAutomatic;
        else if (it->second == "semi" && IsNetworkPortName(settings.port_name)) {
            std::cerr << "tulm: --converter semi: " << NetworkFailureText(NetworkFailure::SemiAutomatic) << "\n";
            return false;
        } else if (it->second == "semi")
            settings.ConverterMode = kConverterSemiAutomatic;
        else {
            std::cerr << "tulm: --converter must be auto or semi\n";
            return false;
        }
    }
    settings.device_address = static_cast<std::int32_t>(link.address);
    settings.address_length = static_cast<std::int32_t>(link.address_length);
    return true;
}

// One read (request flag 1) or write (0) of a parameter on the line the options name.
int exchange(const std::vector<std::string>& args, int request_flag) {
    CommandLine line;
    if (!parse_command_line(args, kLinkOptionNames, line))
        return usage_error(kReadUsage, "bad option");
    if (line.help) {
        std::cout << kReadUsage;
        return kExitOk;
    }
    const std::size_t positional = request_flag == 1 ? 1 : 2;
    if (line.positional.size() != positional)
        return usage_error(kReadUsage, request_flag == 1 ? "expected NAME" : "expected NAME VALUE");
    const auto type = line.options.find("type");
    if (request_flag == 0 && type == line.options.end())
        return usage_error(kReadUsage, "a write needs --type TYPE");

    LinkOptions link;
    if (!parse_link_options(line, link))
        return kExitUsage;
    Device device;
    if (!parse_serial_options(line, link, device.port.settings))
        return kExitUsage;

    Parameter parameter(line.positional[0], 0);
    parameter.address_offset = static_cast<std::int32_t>(link.offset);
    if (type != line.options.end())
        parameter.set_type_name(type->second);
    if (request_flag == 0)
        parameter.set_value_text(line.positional[1]);

    // The wizard opens the port with the chosen settings before it talks to the instrument; a port
    // that cannot be opened is reported as such rather than as a silent line.
    const int opened = device.port.Open();
    if (opened != 0) {
        std::cerr << "tulm: cannot open port " << device.port.settings.port_name << " (code " << opened << ")";
        if (*device.port.OpenFailureText() != '\0')
            std::cerr << ": " << device.port.OpenFailureText();
        std::cerr << "\n";
        device.port.Close();
        return kExitProtocol;
    }
    device.port.link_mode.store(kLinkTulm, std::memory_order_relaxed);
    const int result = exchange_parameter(device, parameter, request_flag);
    device.port.Close();
    if (result != kExchangeOk) {
        std::cerr << (parameter.error_text.empty() ? "tulm: the exchange failed" : parameter.error_text)
                  << "\n";
        return kExitProtocol;
    }
    std::cout << parameter.value_text << "\n";
    return kExitOk;
}

} // namespace

int run_read(const std::vector<std::string>& args) { return exchange(args, 1); }

int run_write(const std::vector<std::string>& args) { return exchange(args, 0); }

int run_ports(const std::vector<std::string>& args) {
    CommandLine line;
    if (!parse_command_line(args, {}, line))
        return usage_error(kPortsUsage, "bad option");
    if (line.help) {
        std::cout << kPortsUsage;
        return kExitOk;
    }
    if (!line.positional.empty())
        return usage_error(kPortsUsage, "no arguments expected");
    // The list comes as "NAME:" items, one per port.
    std::string list;
    EnumerateComPorts(list);
    std::size_t from = 0;
    for (std::size_t colon; (colon = list.find(':', from)) != std::string::npos; from = colon + 1)
        std::cout << list.substr(from, colon - from) << "\n";
    return kExitOk;
}

} // namespace tulm
