// Running zflash and tulm as the production line runs them: as programs with their output and exit
// status, beside simulated instruments served in this process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_runner.h"

namespace zflashtest {

struct ProgramRun {
    // The exit code when the program ended by exit; -1 when a signal ended it or it was never
    // waited for.
    int status = -1;
    std::string out;
    std::string err;
    // Only parts ended by a newline count: "a\nb" gives {"a"}, and empty output gives no lines.
    std::vector<std::string> OutLines() const {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
            lines.push_back(out.substr(from, end - from));
        return lines;
    }
};

// A program started with its stdout and stderr in files; `preload` goes into LD_PRELOAD.
class Program {
  public:
    Program(const std::string& path, const std::vector<std::string>& args, const std::string& preload = {}) {
        out_ = dir_.path() + "/out";
        err_ = dir_.path() + "/err";
        // The child sends stdout and stderr to fresh files in its own temporary folder, then
        // replaces itself with `path`; the parent only keeps the process id.
        pid_ = fork();
        if (pid_ == 0) {
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            if (!preload.empty()) {
                setenv("LD_PRELOAD", preload.c_str(), 1);
                // The shim gets the same temporary folder, and ASan's check that its runtime loads
                // first is turned off, since the preloaded library comes ahead of it.
                setenv("ZORVANE_SHIM_DIR", dir_.path().c_str(), 1);
                setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            }
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            // Reached only when execv fails, so Wait reports 127.
            _exit(127);
        }
    }
    // A program never waited for is killed and reaped, so none outlives the test.
    ~Program() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Interrupt() { kill(pid_, SIGINT); }
    // Readable while the program runs: whatever it has written so far.
    std::string Err() const { return simtest::read_text(err_); }

    // Blocks until the program ends; the files are read only after that, so they hold all of its
    // output.
    ProgramRun Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        ProgramRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = simtest::read_text(out_);
        run.err = simtest::read_text(err_);
        return run;
    }

  private:
    simtest::TempDir dir_;
    std::string out_, err_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

inline ProgramRun run(const std::string& path, const std::vector<std::string>& args,
                      const std::string& preload = {}) {
    // The temporary is waited for before it is destroyed, so its destructor kills nothing.
    return Program(path, args, preload).Wait();
}

inline std::string package_dir() {
    return std::string(ZORVANE_NATIVE_DIR) + "/package";
}

} // namespace zflashtest
