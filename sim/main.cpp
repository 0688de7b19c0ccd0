// qx470-sim: a simulated QX470 instrument with its boot loader on a pseudo-terminal or a tty.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "sim/options.h"
#include "sim/simulator.h"

namespace {

// Set by OnSignal and polled by Simulator::Run; main asserts it is lock-free because a signal
// handler writes it.
std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

// Written under a temporary name and renamed, so that a reader never sees half a file.
bool WriteTextFile(const std::string& path, const std::string& text) {
    // The process id in the temporary name keeps two processes that write the same path apart;
    // rename then replaces the target in one step.
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        if (!out.flush())
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    SimOptions options;
    // ParseOptions gives -1 to run and otherwise the exit status: 0 after --help, 2 after a usage
    // error.
    if (const int status = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
        status >= 0)
        return status;
    std::string error;

    // These signals only set the stop flag, so Run returns and the steps after it still run;
    // SIGPIPE is ignored, so a write to a closed reader fails instead of ending the process.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!options.pid_file.empty() && !WriteTextFile(options.pid_file, std::to_string(getpid()) + "\n")) {
        std::fprintf(stderr, "qx470-sim: cannot write %s\n", options.pid_file.c_str());
        return 1;
    }
    Simulator simulator(options);
    if (!simulator.Start(error) || !simulator.Publish(error)) {
        std::fprintf(stderr, "qx470-sim: %s\n", error.c_str());
        if (!options.pid_file.empty())
            unlink(options.pid_file.c_str());
        return 1;
    }
    // Printed and flushed at once, so a parent reading stdout through a pipe gets the line's path
    // before Run blocks.
    std::printf("%s\n", simulator.LinePath().c_str());
    std::fflush(stdout);

    simulator.Run(g_stop);

    const std::string status = simulator.StatusText();
    std::printf("%s\n", status.c_str());
    std::fflush(stdout);
    if (!options.status_file.empty() && !WriteTextFile(options.status_file, status + "\n"))
        std::fprintf(stderr, "qx470-sim: cannot write %s\n", options.status_file.c_str());
    if (!options.pid_file.empty())
        unlink(options.pid_file.c_str());
    return 0;
}
