// The bus tool's commands: hashes, request frames, answer decoding and loader packets, on the same
// codec and value types as the wizard, and reads and writes on a real line through its exchange
// engine. Portable: no operating-system calls of their own.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tulm {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProtocol = 1; // bad checksum, undecodable answer, failed exchange
inline constexpr int kExitUsage = 2;

// Command line after the command word: "--opt VALUE" or "--opt=VALUE" options anywhere among the
// positional arguments. Options not in `allowed` are usage errors.
struct CommandLine {
    std::map<std::string, std::string> options; // the last value of each option
    // Every option in the order given, repeats included (for options that may be given again).
    std::vector<std::pair<std::string, std::string>> sequence;
    std::vector<std::string> positional;
    bool help = false;
};

// The name messages begin with: "tulm", or the program that shares these helpers.
extern const char* program_name;

// Splits `args`; false (with a message on stderr) on an unknown option or one without its value.
bool parse_command_line(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                        CommandLine& line);

// A whole decimal number in [min, max]; false (with a message naming `what` on stderr) otherwise.
bool parse_number(const std::string& text, long min, long max, const char* what, long& value);

// The link options shared by every command that addresses an instrument.
struct LinkOptions {
    long address = 16;
    long address_length = 8;
    long offset = 0;
};
bool parse_link_options(const CommandLine& line, LinkOptions& link);

int run_hash(const std::vector<std::string>& args);
int run_frame(const std::vector<std::string>& args);
int run_decode(const std::vector<std::string>& args);
int run_packet(const std::vector<std::string>& args);
// On a real line (port_commands.cpp).
int run_read(const std::vector<std::string>& args);
int run_write(const std::vector<std::string>& args);
int run_ports(const std::vector<std::string>& args);
int run_scan(const std::vector<std::string>& args);

} // namespace tulm
