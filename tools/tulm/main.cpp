// tulm: the TULM bus tool for service engineers and scripted checks.
#include <iostream>
#include <string>
#include <vector>

#include "tools/console.h"
#include "tools/tulm/commands.h"

namespace {

// Registers every subcommand, parses the arguments and runs the closure of the one subcommand
// parsed.
int Run(const std::vector<std::string>& args) {
    CLI::App tool("The TULM bus tool. Exit status: 0 success, 1 protocol failure, 2 usage error.\n"
                  "tulm COMMAND --help describes a command.",
                  "tulm");
    command_line::Prepare(tool);
    tool.require_subcommand(1);
    using Add = tulm::Command (*)(CLI::App&);
    std::vector<std::pair<CLI::App*, tulm::Command>> commands;
    for (Add add : {tulm::AddHash, tulm::AddFrame, tulm::AddDecode, tulm::AddPacket, tulm::AddRead,
                    tulm::AddWrite, tulm::AddPorts, tulm::AddScan}) {
        tulm::Command command = add(tool);
        // The always-true filter returns all subcommands in the order they were added. back() is
        // therefore the one this add just created, which pairs it with its closure.
        commands.emplace_back(tool.get_subcommands([](const CLI::App*) { return true; }).back(),
                              std::move(command));
    }

    std::vector<std::string> words = args;
    // Lets "tulm help" print the tool's help.
    if (!words.empty() && words[0] == "help")
        words[0] = "--help";
    const auto known = [&](const std::string& word) {
        for (const auto& command : commands)
            if (command.first->get_name() == word)
                return true;
        return false;
    };
    // An unknown first word that is not an option gets the tool's full help and exit status 2
    // before CLI11 parses anything.
    if (!words.empty() && !words[0].starts_with("-") && !known(words[0])) {
        std::cerr << "tulm: unknown command \"" << words[0] << "\"\n" << tool.help();
        return tulm::kExitUsage;
    }
    // Any status other than kRun, such as help shown or a parse error, is returned without running
    // a command.
    if (const int status = command_line::Parse(tool, words, "tulm"); status != command_line::kRun)
        return status;
    for (auto& [subcommand, command] : commands)
        if (subcommand->parsed())
            return command();
    // Reached only when no subcommand reports being parsed.
    return tulm::kExitUsage;
}

} // namespace

int ToolMain(const std::vector<std::string>& args) {
    return Run(args);
}
