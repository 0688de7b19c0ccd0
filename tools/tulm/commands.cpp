/*
 * Builds the offline subcommands of the tool with CLI11: each Add function registers a subcommand,
 * binds its options to values held by a shared_ptr, and returns a closure that reads those values
 * once the command line has been parsed into them. The shared_ptr keeps the bound storage alive
 * after the Add function returns, since the closure outlives it. AddLinkOptions supplies the base
 * address, address length and offset, and checks their combination after parsing. Usage problems
 * go through UsageError. The frame and packet commands strip the terminator their builders append,
 * while decode adds one back before parsing.
 */
#include "tools/tulm/commands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "protocol/frame_codec.h"
#include "protocol/parameter.h"
#include "protocol/value_texts.h"
#include "protocol/value_types.h"
#include "text/hex.h"

namespace tulm {

namespace {

// Masks to the low 16 bits, so the text is always "0x" plus four digits: 0x1ABCD prints as 0xABCD.
// Seven characters and the NUL fit the 8-byte buffer.
std::string Hex16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

} // namespace

// Returns kExitUsage (2), so a command's closure can simply return this call.
int UsageError(const CLI::App& command, const std::string& message) {
    std::cerr << "tulm: " << message << "\n" << command_line::Usage(command);
    return kExitUsage;
}

// The options and the callback keep references to link, so it must outlive parsing. The callers
// pass a member of a shared_ptr-owned struct.
void AddLinkOptions(CLI::App& command, LinkOptions& link) {
    const char* group = "Link";
    command.add_option("--addr", link.address, "the instrument's base address")
        ->type_name("A")
        ->transform(command_line::Decimal)
        ->check(CLI::Range(0, 2047))
        ->capture_default_str()
        ->group(group);
    command.add_option("--alen", link.address_length, "the address length of the frames")
        ->transform(command_line::Decimal)
        ->check(CLI::IsMember({8, 11}))
        ->capture_default_str()
        ->group(group);
    command.add_option("--offset", link.offset, "the parameter's address offset (-1 addresses 255)")
        ->type_name("K")
        ->transform(command_line::Decimal)
        ->check(CLI::Range(-1, 2047))
        ->capture_default_str()
        ->group(group);
    // The address the frames carry is the base plus the offset, and it must fit the address
    // length: a frame never carries an address cut to its low bits.
    command.parse_complete_callback([&link] {
        // The range checks above test each option alone. This callback runs once the whole command
        // line is parsed, so it sees the final or default values of all three and can test their
        // combination.
        const int address = device_address(static_cast<int>(link.address), static_cast<int>(link.offset));
        const int length = static_cast<int>(link.address_length);
        if (!address_fits(address, length))
            throw CLI::ValidationError(
                "--addr/--offset",
                "the address " + std::to_string(link.address) +
                    (link.offset != 0 ? " + " + std::to_string(link.offset) : std::string()) + " = " +
                    std::to_string(address) + " does not fit " + std::to_string(length) +
                    "-bit addressing (0 to " + std::to_string(max_address(length)) + ")");
    });
}

Command AddHash(CLI::App& tool) {
    CLI::App* command =
        tool.add_subcommand("hash", "hashes of parameter names")
            ->footer("Prints the TULM hash of each parameter name, one line each, as 0xHHHH.");
    auto names = std::make_shared<std::vector<std::string>>();
    command->add_option("NAME", *names, "parameter names")->required();
    // Prints one line per name, in the order given. The option is required, so there is at least
    // one.
    return [names] {
        for (const std::string& name : *names)
            std::cout << Hex16(hash_name(name)) << "\n";
        return kExitOk;
    };
}

Command AddFrame(CLI::App& tool) {
    CLI::App* command =
        tool.add_subcommand("frame", "a request frame")
            ->footer(
                "Prints the request frame for a read or write of NAME, without its closing carriage return.");
    // Lives in a shared_ptr so the option bindings stay valid inside the returned closure.
    struct Options {
        LinkOptions link;
        std::string action, name, value, type;
        bool has_value = false;
    };
    auto o = std::make_shared<Options>();
    AddLinkOptions(*command, o->link);
    command
        ->add_option("--type", o->type,
                     "the value type that encodes VALUE (uint, intb, float, a:b:c list, ...)")
        ->type_name("TYPE");
    command->add_option("ACTION", o->action, "read or write")
        ->required()
        ->check(CLI::IsMember({"read", "write"}));
    command->add_option("NAME", o->name, "the parameter's name")->required();
    CLI::Option* value = command->add_option("VALUE", o->value, "the value a write carries");
    // CLI11 owns command and value inside the tool, which outlives the closure.
    return [o, command, value] {
        const bool read = o->action == "read";
        // Whether VALUE may appear depends on ACTION's value, which CLI11 cannot express, so it is
        // checked here: a read with a value and a write without one both fail.
        if (read == (value->count() > 0))
            return UsageError(*command, read ? "a read carries no VALUE" : "a write needs NAME VALUE");
        if (!read && o->type.empty())
            return UsageError(*command, "write needs --type TYPE");

        // For a read no type is set, since the frame carries only the name's hash and no data.
        Parameter parameter(o->name, 0);
        std::vector<std::uint8_t> data;
        if (!read) {
            parameter.set_type_name(o->type);
            data = encode_value(parameter, o->value);
            // The exchange sends such a write without data; say so, as the frame alone does not.
            if (data.empty() && !carries_no_value(parameter.name()))
                std::cerr << "tulm: \"" << o->value << "\" does not encode as " << o->type
                          << "; the write carries no data\n";
        }
        const int address =
            device_address(static_cast<int>(o->link.address), static_cast<int>(o->link.offset));
        // The builder ends the frame with a carriage return, which the pop_back below relies on.
        std::string frame = build_request_frame(address, static_cast<int>(o->link.address_length), read,
                                                parameter.hash(), data);
        frame.pop_back(); // the carriage return
        std::cout << frame << "\n";
        return kExitOk;
    };
}

Command AddDecode(CLI::App& tool) {
    CLI::App* command =
        tool.add_subcommand("decode", "decodes a received answer")
            ->footer(
                "Decodes the received characters of an answer; a closing carriage return may be written as "
                "\\r\n"
                "or left out. Prints addr=A flags=0xFF len=L hash=0xHHHH crc=ok|bad and, for a good answer\n"
                "and a NAME, value=TEXT, error=TEXT (an error answer) or undecodable.\n"
                "Exit status 1 on a bad checksum or an answer that does not decode.");
    struct Options {
        std::string name, type, frame;
    };
    auto o = std::make_shared<Options>();
    CLI::Option* name =
        command->add_option("--name", o->name, "the parameter the answer is for")->type_name("NAME");
    CLI::Option* type = command->add_option("--type", o->type, "its value type")->type_name("TYPE");
    // The check runs on the raw text before the closure does. After any terminator is stripped,
    // the first character is skipped unchecked. What remains must be G to V letters in pairs:
    // "xGHIJ\r" leaves "GHIJ", which is two bytes.
    command->add_option("FRAME", o->frame, "the answer's characters")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // The start character, then two letters G to V a byte, and the carriage return
                // (written \r) or nothing.
                std::string_view letters = text;
                // "\\r" is a literal backslash and r, the form a shell passes when the user types
                // \r.
                if (letters.ends_with("\\r"))
                    letters.remove_suffix(2);
                else if (letters.ends_with('\r'))
                    letters.remove_suffix(1);
                if (letters.empty())
                    return "an empty FRAME";
                letters.remove_prefix(1);
                for (std::size_t i = 0; i < letters.size(); ++i)
                    if (letters[i] < 'G' || letters[i] > 'V')
                        return "FRAME holds \"" + std::string(1, letters[i]) +
                               "\" after its start character: " + "an answer's letters are G to V";
                if (letters.size() % 2 != 0)
                    return "FRAME ends in a letter without its pair: a byte is two letters";
                return "";
            },
            "", ""));
    // The FRAME check has already ensured the text is non-empty, so back() always has a character.
    return [o, name, type] {
        std::string received = o->frame;
        // Turns a typed \r into a real carriage return and appends one when absent, so
        // parse_answer_frame always sees a terminated answer.
        if (received.size() >= 2 && received.compare(received.size() - 2, 2, "\\r") == 0)
            received.replace(received.size() - 2, 2, "\r");
        if (received.back() != '\r')
            received += '\r';

        const FrameAnswer answer = parse_answer_frame(received);
        char header[96];
        std::snprintf(header, sizeof header, "addr=%u flags=0x%02X len=%u hash=%s crc=%s", answer.address,
                      answer.flags_length, answer.length, Hex16(answer.hash).c_str(),
                      answer.checksum_ok ? "ok" : "bad");
        std::cout << header << "\n";
        // A bad checksum stops before any value decoding, with exit status 1.
        if (!answer.checksum_ok)
            return kExitProtocol;
        // Without --name only the header line is printed.
        if (name->count() == 0)
            return kExitOk;
        Parameter parameter(o->name, 0);
        if (type->count() > 0)
            parameter.set_type_name(o->type);

        // An error answer is recognised by its hash before the name is compared, so it is reported
        // whatever NAME was given.
        if (answer.hash == wire::kHashNErr) {
            // The instrument refused the request; its error code is the first data byte.
            std::cout << "error=" << (answer.length >= 1 ? describe_error_code(answer.data[0]) : "") << "\n";
            return kExitOk;
        }
        // A hash mismatch only warns, and decoding still uses the named parameter and its type.
        if (answer.hash != parameter.hash())
            std::cerr << "tulm: the answer is for hash " << Hex16(answer.hash) << ", not " << o->name << " ("
                      << Hex16(parameter.hash()) << ")\n";
        const DecodedValue value = decode_value(parameter, answer.payload());
        if (value.failed()) {
            std::cout << "undecodable\n";
            return kExitProtocol;
        }
        std::cout << "value=" << value.text << "\n";
        return kExitOk;
    };
}

Command AddPacket(CLI::App& tool) {
    CLI::App* command =
        tool.add_subcommand("packet", "a boot loader packet")
            ->footer(
                "Prints the boot loader packet (letters, without the line feed) for the bytes given in hex.");
    auto hex = std::make_shared<std::string>();
    command->add_option("HEX", *hex, "the packet's bytes, two hexadecimal digits each")->required();
    return [hex, command] {
        // Checking the length first guarantees the pair loop below never reads past the end.
        if (hex->size() % 2 != 0)
            return UsageError(*command, "HEX must have an even number of digits");
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < hex->size(); i += 2) {
            // A negative result marks a character that is not a hexadecimal digit.
            const int byte = text::HexByte((*hex)[i], (*hex)[i + 1]);
            if (byte < 0)
                return UsageError(*command, "HEX must hold hexadecimal digits only");
            bytes.push_back(static_cast<std::uint8_t>(byte));
        }
        std::string packet = build_raw_packet(bytes);
        // The packet builder ends with a line feed, which is removed here.
        packet.pop_back(); // the line feed
        std::cout << packet << "\n";
        return kExitOk;
    };
}

} // namespace tulm
