// zflash's command line: the options of info and load, each declared once with what it accepts.
#include <algorithm>

#include "serial/line_rates.h"
#include "serial/sio.h"
#include "tools/command_line.h"
#include "tools/zflash/zflash.h"

namespace zflash {

namespace {

// An empty error text accepts the name. An empty name, or one that PortNameFits refuses, gets the
// error text instead.
const CLI::Validator kPortName(
    [](std::string& name) {
        return !name.empty() && PortNameFits(name.c_str()) ? std::string() : "bad port name \"" + name + "\"";
    },
    "", "");

// The form of --addr: addresses and ranges, comma-separated; their range is checked against the
// address length once every option is known.
const CLI::Validator kAddressList(
    [](std::string& list) {
        // The check uses the widest length, so "--addr 300" passes here even when --alen 8 is
        // given; RunLoad rejects it later with the real length.
        std::vector<std::string> addresses;
        std::string error;
        return ExpandAddresses(list, "11", addresses, error) ? std::string() : error;
    },
    "", "");

// The listed rates are turned into decimal texts for IsMember. The value given with --baud is
// first passed through command_line::Decimal.
std::vector<std::string> RateWords() {
    std::vector<std::string> words;
    for (std::uint32_t rate : ListedRates())
        words.push_back(std::to_string(rate));
    return words;
}

} // namespace

// Info needs only --package: it reads the package and opens no port.
void AddInfoOptions(CLI::App& info, CommandOptions& o) {
    info.add_option("--package", o.package,
                    "a wizard program (zorvane.exe) or the package builder's output folder")
        ->type_name("FILE")
        ->required();
}

void AddLoadOptions(CLI::App& load, CommandOptions& o) {
    load.add_option("--package", o.package,
                    "a wizard program (zorvane.exe) or the package builder's output folder")
        ->type_name("FILE")
        ->required();
    // Each --port takes one name, and repeating the option collects every name given into o.ports,
    // in order.
    CLI::Option* port =
        load.add_option(
                "--port", o.ports,
                "a local port (COM3, /dev/ttyUSB0) or a serial device server: rfc2217://HOST:PORT (the "
                "line settings follow the upload) or tcp://HOST:PORT (a raw socket; the line's settings "
                "are fixed, and an upload whose boot loader needs others is refused before \"LOAD\"); "
                "repeat it for more ports")
            ->type_name("PORT")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check(kPortName);
    // The parser refuses --scan together with --port, and RunLoad also requires exactly one of
    // them.
    load.add_option(
            "--scan", o.scan,
            "the instruments that `tulm scan --json` found (\"-\": standard input), each with the settings "
            "that reached it")
        ->type_name("FILE")
        ->excludes(port);

    const char* group = "The instruments' link settings";
    load.add_option("--baud", o.baud, "the line's rate, one of the settings page's list")
        ->type_name("B")
        ->transform(command_line::Decimal)
        ->check(CLI::IsMember(RateWords()))
        ->capture_default_str()
        ->group(group);
    load.add_option("--parity", o.parity, "the line's parity")
        ->check(CLI::IsMember({"none", "even", "odd"}))
        ->capture_default_str()
        ->group(group);
    load.add_option("--stop", o.stop, "stop bits")
        ->check(CLI::IsMember({"1", "2"}))
        ->capture_default_str()
        ->group(group);
    load.add_option("--data", o.data, "data bits")
        ->check(CLI::IsMember({"5", "6", "7", "8"}))
        ->capture_default_str()
        ->group(group);
    load.add_option(
            "--addr", o.addresses,
            "the address; several (A,B,C-D) are several instruments on each port's line, loaded one after "
            "another, each identified, loaded, booted and checked before the next")
        ->type_name("A")
        ->check(kAddressList)
        ->capture_default_str()
        ->group(group);
    load.add_option("--alen", o.address_length, "the address length of the frames")
        ->check(CLI::IsMember({"8", "11"}))
        ->capture_default_str()
        ->group(group);
    load.add_option("--converter", o.converter,
                    "who switches the converter's transmit direction: the converter, or the program with RTS")
        ->check(CLI::IsMember({"auto", "semi"}))
        ->capture_default_str()
        ->group(group);

    // With --from-loader the job goes straight to the boot loader's probe, and RunLoad allows only
    // one instrument per line.
    load.add_flag("--from-loader", o.from_loader,
                  "start at the boot loader (an instrument whose last upload broke off)");
    load.add_flag("--no-factory", o.no_factory,
                  "leave the regions of factory settings unwritten, where the package offers the choice (the "
                  "wizard writes them by default, and so does zflash)");
    // What zflash does anyway; still taken.
    load.add_flag("--factory")->group("");
    // The flag moves the readable summary to stderr, so that stdout holds nothing but the JSON
    // lines.
    load.add_flag("--json", o.json, "one JSON object per port on stdout (the summary goes to stderr)");
}

// Parity and converter words are mapped to the settings page's own item texts, so that the
// loader's link codes select the same items as in the wizard. Any parity other than even or odd
// becomes none, and any converter other than semi becomes automatic.
LinkTexts LinkTextsOf(const CommandOptions& o) {
    LinkTexts link;
    link.baud = o.baud;
    link.parity = o.parity == "even" ? "Чет" : o.parity == "odd" ? "Нечет" : "Отсутствует";
    link.stop = o.stop;
    link.data = o.data;
    link.address_length = o.address_length;
    link.converter = o.converter == "semi" ? "Полуавтоматический" : "Автоматический";
    return link;
}

bool ExpandAddresses(const std::string& list, const std::string& address_length,
                     std::vector<std::string>& addresses, std::string& error) {
    // Length "11" allows addresses 0 to 2047; any other length allows 0 to 255.
    const long highest = address_length == "11" ? 2047 : 255;
    std::size_t from = 0;
    for (;;) {
        // When no comma is left, find returns npos and the minimum clips it to the list's end,
        // making the rest of the list the last item.
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        long first = 0, last = 0;
        // The upper end of a range must be at least its lower end. Thus "3-5" gives 3, 4 and 5,
        // while "5-3" is refused.
        if (!command_line::ParseDecimal(item.substr(0, dash), 0, highest, first) ||
            (dash != std::string::npos &&
             !command_line::ParseDecimal(item.substr(dash + 1), first, highest, last))) {
            error = "\"" + item + "\" is not an address from 0 to " + std::to_string(highest) +
                    " or a rising range of them";
            return false;
        }
        if (dash == std::string::npos)
            last = first;
        for (long address = first; address <= last; ++address) {
            const std::string text = std::to_string(address);
            // Duplicates are checked against everything collected so far, including what the
            // vector held on entry. For example, "1-3,2" fails at 2.
            if (std::find(addresses.begin(), addresses.end(), text) != addresses.end()) {
                error = "address " + text + " is given twice";
                return false;
            }
            addresses.push_back(text);
        }
        // Only an item that reached the end of the list finishes with success, so "1,3-5" yields
        // 1, 3, 4, 5 after two passes.
        if (comma == list.size())
            return true;
        from = comma + 1;
    }
}

} // namespace zflash
