// tulm: the TULM bus tool for service engineers and scripted checks.
#include <iostream>
#include <string>
#include <vector>

#include "tools/tulm/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>& args);
    const char* summary;
};

// One row per command; `tulm CMD --help` prints the command's own usage.
constexpr Command kCommands[] = {
    {"hash", tulm::run_hash, "hash NAME...                          hashes of parameter names"},
    {"frame", tulm::run_frame, "frame [opts] read|write NAME ...      a request frame"},
    {"decode", tulm::run_decode, "decode [--name N] [--type T] FRAME    decodes a received answer"},
    {"packet", tulm::run_packet, "packet HEX                            a boot loader packet"},
};

void print_usage(std::ostream& out) {
    out << "usage: tulm COMMAND [ARGS]\n"
           "The TULM bus tool. Commands:\n";
    for (const Command& command : kCommands)
        out << "  tulm " << command.summary << "\n";
    out << "Exit status: 0 success, 1 protocol failure, 2 usage error.\n"
           "tulm COMMAND --help describes a command.\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        print_usage(std::cerr);
        return tulm::kExitUsage;
    }
    const std::string word = argv[1];
    if (word == "--help" || word == "-h" || word == "help") {
        print_usage(std::cout);
        return tulm::kExitOk;
    }
    for (const Command& command : kCommands) {
        if (word == command.name)
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::cerr << "tulm: unknown command \"" << word << "\"\n";
    print_usage(std::cerr);
    return tulm::kExitUsage;
}
