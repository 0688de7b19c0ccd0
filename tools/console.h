// The console side of the command-line tools (tulm, zflash): the program's entry point, which hands
// the arguments over as UTF-8 and makes the console show UTF-8, Ctrl-C, and the progress terminal.
// One implementation per operating system: console_win32.cpp, console_posix.cpp.
#pragma once

#include <atomic>
#include <string>
#include <vector>

// The tool's own body, defined by each tool: the arguments after the program's name, as UTF-8;
// returns the exit status.
int ToolMain(const std::vector<std::string>& args);

namespace console {

// From now on Ctrl-C (and, where there is one, SIGTERM) sets `cancel` instead of ending the program.
void CatchInterrupt(std::atomic<bool>& cancel);

// Whether stderr is a terminal that takes escape sequences (a Windows console is switched to them).
bool StderrIsTerminal();

} // namespace console
