// The tools' console on Linux: arguments and output are UTF-8 already; SIGINT and SIGTERM cancel.
#include "tools/console.h"

#include <csignal>
#include <unistd.h>

namespace {

std::atomic<bool>* g_cancel = nullptr;

extern "C" void OnInterrupt(int) {
    if (g_cancel != nullptr)
        g_cancel->store(true);
}

} // namespace

namespace console {

void CatchInterrupt(std::atomic<bool>& cancel) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    g_cancel = &cancel;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StderrIsTerminal() {
    return isatty(2) != 0;
}

} // namespace console

int main(int argc, char** argv) {
    return ToolMain(std::vector<std::string>(argv + 1, argv + argc));
}
