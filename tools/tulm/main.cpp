// tulm: the TULM bus tool for service engineers and scripted checks.
#include <iostream>
#include <string>
#include <vector>

#include "tools/tulm/commands.h"
#include "tools/tulm/utf8_arguments.h"

#if defined(_WIN32)
#include <windows.h>
#endif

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
    {"read", tulm::run_read, "read NAME --port PORT [opts]          reads a parameter of the instrument"},
    {"write", tulm::run_write, "write NAME VALUE --type T --port PORT  writes a parameter"},
    {"ports", tulm::run_ports, "ports                                 lists the computer's serial ports"},
    {"scan", tulm::run_scan, "scan [--ports L] [--bauds L] [--wake]  finds instruments on the ports"},
};

void print_usage(std::ostream& out) {
    out << "usage: tulm COMMAND [ARGS]\n"
           "The TULM bus tool. Commands:\n";
    for (const Command& command : kCommands)
        out << "  tulm " << command.summary << "\n";
    out << "Exit status: 0 success, 1 protocol failure, 2 usage error.\n"
           "tulm COMMAND --help describes a command.\n";
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) {
        print_usage(std::cerr);
        return tulm::kExitUsage;
    }
    const std::string& word = args[0];
    if (word == "--help" || word == "-h" || word == "help") {
        print_usage(std::cout);
        return tulm::kExitOk;
    }
    for (const Command& command : kCommands) {
        if (word == command.name)
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    std::cerr << "tulm: unknown command \"" << word << "\"\n";
    print_usage(std::cerr);
    return tulm::kExitUsage;
}

} // namespace

#if defined(_WIN32)
// Windows hands over the command line in UTF-16; inside the tool every text is UTF-8, and so is
// what it writes, to a console (its output code page is set to UTF-8) and to a pipe alike.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    return run(tulm::Utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
