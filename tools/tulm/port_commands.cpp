// The bus tool's commands on a real line: reading and writing a parameter of the instrument through
// the same device link and exchange engine as the wizard, and listing the computer's serial ports.
// Only the serial backend and the port list differ between Windows and Linux.
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "protocol/exchange.h"
#include "serial/line_rates.h"
#include "protocol/parameter.h"
#include "serial/com_ports.h"
#include "serial/sio.h"
#include "serial/sio_net.h"
#include "tools/tulm/commands.h"

namespace tulm {

namespace {

constexpr const char* kReadDescription =
    "Reads or writes a parameter of the instrument, exactly as the wizard does: 400 ms waits, three\n"
    "sends on silence. Prints the value text; on a failure the parameter's error text on stderr and\n"
    "exit status 1.\n"
    "PORT is a COM port name on Windows (COM3), a device under /dev or a full path on Linux, or a\n"
    "serial device server's line: rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw socket).";

// What a read or a write is told.
struct ExchangeOptions {
    LinkOptions link;
    std::string port;
    std::uint32_t baud = 9600;
    std::int32_t stop = 1;
    std::int32_t data = 8;
    std::string parity = "none";
    std::string converter = "auto";
    std::string name, value, type;
    bool has_type = false;
};

// The port names the port list and the port take.
const CLI::Validator kPortName(
    [](std::string& name) {
        return PortNameFits(name.c_str()) ? std::string() : "the port name is too long";
    },
    "", "");

// The command's options: the port, the line's settings and the instrument's address.
void AddPortOptions(CLI::App& command, ExchangeOptions& o) {
    const char* group = "Link";
    command.add_option("--port", o.port, "the port")
        ->type_name("PORT")
        ->required()
        ->check(kPortName)
        ->group(group);
    command.add_option("--baud", o.baud, "the line's rate")
        ->type_name("B")
        ->transform(command_line::Decimal)
        ->check(CLI::Validator(
            [](std::string& text) {
                long baud = 0;
                return command_line::ParseDecimal(text, 1, 4000000, baud) &&
                               IsLineRate(static_cast<std::uint32_t>(baud))
                           ? std::string()
                           : "the port does not take " + text + " baud";
            },
            "", ""))
        ->capture_default_str()
        ->group(group);
    command.add_option("--parity", o.parity, "the line's parity")
        ->check(CLI::IsMember({"none", "even", "odd"}))
        ->capture_default_str()
        ->group(group);
    command.add_option("--stop", o.stop, "stop bits")
        ->transform(command_line::Decimal)
        ->check(CLI::IsMember({1, 2}))
        ->capture_default_str()
        ->group(group);
    command.add_option("--data", o.data, "data bits")
        ->transform(command_line::Decimal)
        ->check(CLI::Range(5, 8))
        ->capture_default_str()
        ->group(group);
    AddLinkOptions(command, o.link);
    command.add_option("--converter", o.converter, "how the converter's transmit direction is switched")
        ->check(CLI::IsMember({"auto", "semi"}))
        ->capture_default_str()
        ->group(group);
}

// The port's settings from the options; false (message on stderr) when they do not go together.
bool SerialSettingsOf(const ExchangeOptions& o, SerialSettings& settings) {
    std::strncpy(settings.port_name, o.port.c_str(), sizeof settings.port_name - 1);
    settings.baud_rate = o.baud;
    settings.stop_bits = o.stop;
    settings.data_bits = o.data;
    // The settings page's parity items none, even, odd select the port's parity codes 3, 1, 4.
    settings.ParityCode = o.parity == "even" ? 1 : o.parity == "odd" ? 4 : 3;
    if (o.converter == "semi" && IsNetworkPortName(settings.port_name)) {
        std::cerr << "tulm: --converter semi: " << NetworkFailureText(NetworkFailure::SemiAutomatic) << "\n";
        return false;
    }
    settings.ConverterMode = o.converter == "semi" ? kConverterSemiAutomatic : kConverterAutomatic;
    settings.device_address = static_cast<std::int32_t>(o.link.address);
    settings.address_length = static_cast<std::int32_t>(o.link.address_length);
    return true;
}

// One read (request flag 1) or write (0) of a parameter on the line the options name.
int RunExchange(const ExchangeOptions& o, int request_flag) {
    Device device;
    if (!SerialSettingsOf(o, device.port.settings))
        return kExitUsage;

    Parameter parameter(o.name, 0);
    parameter.address_offset = static_cast<std::int32_t>(o.link.offset);
    if (o.has_type)
        parameter.set_type_name(o.type);
    if (request_flag == 0)
        parameter.set_value_text(o.value);

    // The wizard opens the port with the chosen settings before it talks to the instrument; a port
    // that cannot be opened is reported as such rather than as a silent line.
    const int opened = device.port.Open();
    if (opened != 0) {
        std::cerr << "tulm: cannot open port " << device.port.settings.port_name << " (code " << opened
                  << ")";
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

Command AddRead(CLI::App& tool) {
    CLI::App* command =
        tool.add_subcommand("read", "reads a parameter of the instrument")->footer(kReadDescription);
    auto o = std::make_shared<ExchangeOptions>();
    AddPortOptions(*command, *o);
    command->add_option("--type", o->type, "the value type that decodes the value")->type_name("TYPE");
    command->add_option("NAME", o->name, "the parameter's name")->required();
    return [o] {
        o->has_type = !o->type.empty();
        return RunExchange(*o, 1);
    };
}

Command AddWrite(CLI::App& tool) {
    CLI::App* command = tool.add_subcommand("write", "writes a parameter")->footer(kReadDescription);
    auto o = std::make_shared<ExchangeOptions>();
    AddPortOptions(*command, *o);
    command->add_option("--type", o->type, "the value type that encodes VALUE")
        ->type_name("TYPE")
        ->required();
    command->add_option("NAME", o->name, "the parameter's name")->required();
    command->add_option("VALUE", o->value, "the value to write")->required();
    return [o] {
        o->has_type = true;
        return RunExchange(*o, 0);
    };
}

Command AddPorts(CLI::App& tool) {
    tool.add_subcommand("ports", "lists the computer's serial ports")
        ->footer("Lists the computer's serial ports, one per line.");
    return [] {
        // The list comes as "NAME:" items, one per port.
        std::string list;
        EnumerateComPorts(list);
        std::size_t from = 0;
        for (std::size_t colon; (colon = list.find(':', from)) != std::string::npos; from = colon + 1)
            std::cout << list.substr(from, colon - from) << "\n";
        return kExitOk;
    };
}

} // namespace tulm
