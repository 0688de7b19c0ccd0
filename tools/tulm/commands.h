// The bus tool's commands: hashes, request frames, answer decoding and loader packets, on the same
// codec and value types as the wizard, and reads and writes on a real line through its exchange
// engine. Portable: no operating-system calls of their own.
#pragma once

#include <functional>
#include <string>

#include "tools/command_line.h"

namespace tulm {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProtocol = 1; // bad checksum, undecodable answer, failed exchange
inline constexpr int kExitUsage = 2;

// Each command declares its subcommand of the tool's command line, its options bound to values of
// its own, and returns what runs the command once the line has been parsed into them.
using Command = std::function<int()>;

// The command's usage error: the message and the command's usage on stderr; kExitUsage.
int UsageError(const CLI::App& command, const std::string& message);

// The link options shared by every command that addresses an instrument.
struct LinkOptions {
    long address = 16;
    long address_length = 8;
    long offset = 0;
};
void AddLinkOptions(CLI::App& command, LinkOptions& link);

Command AddHash(CLI::App& tool);
Command AddFrame(CLI::App& tool);
Command AddDecode(CLI::App& tool);
Command AddPacket(CLI::App& tool);
// On a real line (port_commands.cpp, scan_command.cpp).
Command AddRead(CLI::App& tool);
Command AddWrite(CLI::App& tool);
Command AddPorts(CLI::App& tool);
Command AddScan(CLI::App& tool);

} // namespace tulm
