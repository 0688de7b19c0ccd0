// The simulated line of the POSIX port's tests: qx470-sim run as a program of its own on a fresh
// pseudo-terminal, as the line's far end is run under Wine, its first line of output the
// terminal's path, its wire log in a temporary folder, ended by SIGTERM.
#include "tests/support/simulated_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

class SimProcess : public SimulatedLine {
  public:
    explicit SimProcess(const std::string& options) {
        char dir[] = "/tmp/zorvane-line-XXXXXX";
        if (!mkdtemp(dir))
            return;
        dir_ = dir;
        const std::string program = std::string(ZORVANE_NATIVE_DIR) + "/qx470-sim";
        std::vector<std::string> args = {program, "--log", dir_ + "/wire.jsonl"};
        std::istringstream words(options);
        for (std::string word; words >> word;)
            args.push_back(word);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = dir_ + "/out";
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // The path comes once the line is served; a simulator that refuses its options ends.
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            const std::string text = ReadHostFile(out);
            if (text.starts_with("/dev/") && text.find('\n') != std::string::npos) {
                tty_ = text.substr(0, text.find('\n'));
                break;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SimProcess() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ok() const override { return pid_ > 0 && !tty_.empty(); }
    std::string port() const override { return tty_.substr(5); }
    std::string tty() const override { return tty_; }

    std::vector<std::string> Entries(const std::string& event) const override {
        std::vector<std::string> found;
        std::ifstream in(dir_ + "/wire.jsonl");
        for (std::string line; std::getline(in, line);)
            if (line.find("\"event\":\"" + event + "\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

  private:
    std::string dir_;
    std::string tty_;
    pid_t pid_ = -1;
};

} // namespace

std::unique_ptr<SimulatedLine> ServeSimulatedLine(const std::string& options) {
    return std::make_unique<SimProcess>(options);
}

std::string MissingPortName() {
    return "ttyNoSuchPort9";
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveHostFile(const std::string& path) {
    std::remove(path.c_str());
}
