#include "tools/tulm/commands.h"

#include <cstdio>
#include <iostream>

#include "protocol/frame_codec.h"
#include "protocol/parameter.h"
#include "protocol/value_texts.h"
#include "protocol/value_types.h"
#include "text/hex.h"

namespace tulm {

const char* program_name = "tulm";

namespace {

constexpr const char* kHashUsage = "usage: tulm hash NAME...\n"
                                   "Prints the TULM hash of each parameter name, one line each, as 0xHHHH.\n";

constexpr const char* kFrameUsage =
    "usage: tulm frame [--addr A] [--alen 8|11] [--offset K] read NAME\n"
    "       tulm frame [--addr A] [--alen 8|11] [--offset K] write NAME VALUE --type TYPE\n"
    "Prints the request frame for a read or write of NAME, without its closing carriage return.\n"
    "A is the instrument's base address (16), K the parameter's address offset (0; -1 addresses\n"
    "255), TYPE the value type that encodes VALUE (uint, intb, float, a:b:c list, ...).\n";

constexpr const char* kDecodeUsage =
    "usage: tulm decode [--name NAME] [--type TYPE] FRAME\n"
    "Decodes the received characters of an answer; a closing carriage return may be written as \\r\n"
    "or left out. Prints addr=A flags=0xFF len=L hash=0xHHHH crc=ok|bad and, for a good answer\n"
    "and a NAME, value=TEXT, error=TEXT (an error answer) or undecodable.\n"
    "Exit status 1 on a bad checksum or an answer that does not decode.\n";

constexpr const char* kPacketUsage =
    "usage: tulm packet HEX\n"
    "Prints the boot loader packet (letters, without the line feed) for the bytes given in hex.\n";

std::string hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// Prints the command's usage for --help; true when that was asked for.
bool show_help(const CommandLine& line, const char* usage) {
    if (line.help)
        std::cout << usage;
    return line.help;
}

int usage_error(const char* usage, const std::string& message) {
    std::cerr << "tulm: " << message << "\n" << usage;
    return kExitUsage;
}

} // namespace

bool parse_command_line(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                        CommandLine& line) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            continue;
        }
        // A lone "-" or a negative number is a positional argument (a value to write).
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            line.positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::string value;
        bool has_value = false;
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        bool known = false;
        for (const std::string& option : allowed)
            known = known || option == name;
        if (!known) {
            std::cerr << program_name << ": unknown option --" << name << "\n";
            return false;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                std::cerr << program_name << ": option --" << name << " needs a value\n";
                return false;
            }
            value = args[++i];
        }
        line.options[name] = value;
        line.sequence.emplace_back(name, value);
    }
    return true;
}

bool parse_number(const std::string& text, long min, long max, const char* what, long& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long magnitude = 0;
    const std::size_t digits_from = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 1000000)
            break;
    }
    const long number = negative ? -magnitude : magnitude;
    if (i == digits_from || i != text.size() || number < min || number > max) {
        std::cerr << program_name << ": " << what << " must be a number from " << min << " to " << max
                  << ", not \"" << text << "\"\n";
        return false;
    }
    value = number;
    return true;
}

bool parse_link_options(const CommandLine& line, LinkOptions& link) {
    if (auto it = line.options.find("addr"); it != line.options.end()) {
        if (!parse_number(it->second, 0, 2047, "--addr", link.address))
            return false;
    }
    if (auto it = line.options.find("alen"); it != line.options.end()) {
        if (!parse_number(it->second, 8, 11, "--alen", link.address_length))
            return false;
        if (link.address_length != 8 && link.address_length != 11) {
            std::cerr << "tulm: --alen must be 8 or 11\n";
            return false;
        }
    }
    if (auto it = line.options.find("offset"); it != line.options.end()) {
        if (!parse_number(it->second, -1, 2047, "--offset", link.offset))
            return false;
    }
    return true;
}

int run_hash(const std::vector<std::string>& args) {
    CommandLine line;
    if (!parse_command_line(args, {}, line))
        return usage_error(kHashUsage, "bad option");
    if (show_help(line, kHashUsage))
        return kExitOk;
    if (line.positional.empty())
        return usage_error(kHashUsage, "no name given");
    for (const std::string& name : line.positional)
        std::cout << hex16(hash_name(name)) << "\n";
    return kExitOk;
}

int run_frame(const std::vector<std::string>& args) {
    CommandLine line;
    if (!parse_command_line(args, {"addr", "alen", "offset", "type"}, line))
        return usage_error(kFrameUsage, "bad option");
    if (show_help(line, kFrameUsage))
        return kExitOk;
    LinkOptions link;
    if (!parse_link_options(line, link))
        return kExitUsage;

    const std::vector<std::string>& pos = line.positional;
    const bool read = !pos.empty() && pos[0] == "read";
    const bool write = !pos.empty() && pos[0] == "write";
    if (!(read && pos.size() == 2) && !(write && pos.size() == 3))
        return usage_error(kFrameUsage, "expected read NAME or write NAME VALUE");
    if (write && line.options.count("type") == 0)
        return usage_error(kFrameUsage, "write needs --type TYPE");

    Parameter parameter(pos[1], 0);
    std::vector<std::uint8_t> data;
    if (write) {
        parameter.set_type_name(line.options["type"]);
        data = encode_value(parameter, pos[2]);
        // The exchange sends such a write without data; say so, as the frame alone does not.
        if (data.empty() && !carries_no_value(parameter.name()))
            std::cerr << "tulm: \"" << pos[2] << "\" does not encode as " << line.options["type"]
                      << "; the write carries no data\n";
    }
    const int address = device_address(static_cast<int>(link.address), static_cast<int>(link.offset));
    std::string frame =
        build_request_frame(address, static_cast<int>(link.address_length), read, parameter.hash(), data);
    frame.pop_back(); // the carriage return
    std::cout << frame << "\n";
    return kExitOk;
}

int run_decode(const std::vector<std::string>& args) {
    CommandLine line;
    if (!parse_command_line(args, {"name", "type"}, line))
        return usage_error(kDecodeUsage, "bad option");
    if (show_help(line, kDecodeUsage))
        return kExitOk;
    if (line.positional.size() != 1 || line.positional[0].empty())
        return usage_error(kDecodeUsage, "expected one FRAME");

    std::string received = line.positional[0];
    if (received.size() >= 2 && received.compare(received.size() - 2, 2, "\\r") == 0)
        received.replace(received.size() - 2, 2, "\r");
    if (received.back() != '\r')
        received += '\r';

    const FrameAnswer answer = parse_answer_frame(received);
    char header[96];
    std::snprintf(header, sizeof header, "addr=%u flags=0x%02X len=%u hash=%s crc=%s", answer.address,
                  answer.flags_length, answer.length, hex16(answer.hash).c_str(),
                  answer.checksum_ok ? "ok" : "bad");
    std::cout << header << "\n";
    if (!answer.checksum_ok)
        return kExitProtocol;

    const auto name = line.options.find("name");
    if (name == line.options.end())
        return kExitOk;
    Parameter parameter(name->second, 0);
    if (const auto type = line.options.find("type"); type != line.options.end())
        parameter.set_type_name(type->second);

    if (answer.hash == wire::kHashNErr) {
        // The instrument refused the request; its error code is the first data byte.
        std::cout << "error=" << (answer.length >= 1 ? describe_error_code(answer.data[0]) : "") << "\n";
        return kExitOk;
    }
    if (answer.hash != parameter.hash())
        std::cerr << "tulm: the answer is for hash " << hex16(answer.hash) << ", not " << name->second << " ("
                  << hex16(parameter.hash()) << ")\n";
    const DecodedValue value = decode_value(parameter, answer.payload());
    if (value.failed()) {
        std::cout << "undecodable\n";
        return kExitProtocol;
    }
    std::cout << "value=" << value.text << "\n";
    return kExitOk;
}

int run_packet(const std::vector<std::string>& args) {
    CommandLine line;
    if (!parse_command_line(args, {}, line))
        return usage_error(kPacketUsage, "bad option");
    if (show_help(line, kPacketUsage))
        return kExitOk;
    if (line.positional.size() != 1)
        return usage_error(kPacketUsage, "expected one HEX argument");
    const std::string& hex = line.positional[0];
    if (hex.size() % 2 != 0)
        return usage_error(kPacketUsage, "HEX must have an even number of digits");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int byte = text::HexByte(hex[i], hex[i + 1]);
        if (byte < 0)
            return usage_error(kPacketUsage, "HEX must hold hexadecimal digits only");
        bytes.push_back(static_cast<std::uint8_t>(byte));
    }
    std::string packet = build_raw_packet(bytes);
    packet.pop_back(); // the line feed
    std::cout << packet << "\n";
    return kExitOk;
}

} // namespace tulm
