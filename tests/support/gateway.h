// A serial device server in front of a simulated instrument: Debian's ser2net, run by the test on
// the loopback address with an RFC 2217 accepter and a raw TCP accepter on the simulator's line,
// and ended by its process id.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_runner.h"

namespace gatewaytest {

constexpr const char* kSer2net = "/usr/sbin/ser2net";

// A port on the loopback address that nothing listens on now.
inline int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

inline bool listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

class Gateway {
  public:
    // ser2net in front of `line` (the simulator's pseudo-terminal), its accepters on free ports.
    explicit Gateway(const std::string& line)
        : line_(line), rfc2217_port_(free_port()), raw_port_(free_port()), ipv6_port_(free_port()) {
        Start();
    }
    ~Gateway() { Kill(SIGTERM); }
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    bool ok() const { return pid_ > 0; }
    std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port_); }
    int rfc2217_port() const { return rfc2217_port_; }
    std::string raw() const { return "tcp://127.0.0.1:" + std::to_string(raw_port_); }
    // The RFC 2217 accepter on the IPv6 loopback address, by address and by the host's name.
    std::string rfc2217_ipv6() const { return "rfc2217://[::1]:" + std::to_string(ipv6_port_); }
    std::string rfc2217_name() const { return "rfc2217://localhost:" + std::to_string(rfc2217_port_); }

    // The gateway as a power cut ends it: at once, its connections torn down.
    void Kill(int signal = SIGKILL) {
        if (pid_ <= 0)
            return;
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Started again on the same accepters, as a gateway that was switched back on.
    bool Start() {
        const std::string config = dir_.path() + "/gateway.yaml";
        std::ofstream out(config);
        // No character delay: the gateway passes on what its line receives at once.
        out << "connection: &rfc2217\n"
            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217_port_ << "\n"
            << "  connector: serialdev," << line_ << ",9600n81,local\n"
            << "  options:\n    mdns: false\n    chardelay: false\n"
            << "connection: &raw\n"
            << "  accepter: tcp,127.0.0.1," << raw_port_ << "\n"
            << "  connector: serialdev," << line_ << ",9600n81,local\n"
            << "  options:\n    mdns: false\n    chardelay: false\n"
            << "connection: &ipv6\n"
            << "  accepter: telnet(rfc2217),tcp,::1," << ipv6_port_ << "\n"
            << "  connector: serialdev," << line_ << ",9600n81,local\n"
            << "  options:\n    mdns: false\n    chardelay: false\n";
        out.close();
        if (access(kSer2net, X_OK) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            const int log =
                ::open((dir_.path() + "/ser2net.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(log, 1);
            dup2(log, 2);
            execl(kSer2net, kSer2net, "-n", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready when both accepters listen.
        for (int i = 0; i < 200; ++i) {
            if (listening(rfc2217_port_) && listening(raw_port_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Kill();
        return false;
    }

  private:
    simtest::TempDir dir_;
    std::string line_;
    int rfc2217_port_;
    int raw_port_;
    int ipv6_port_;
    pid_t pid_ = -1;
};

// A helper of the tests in Debian's python3 (which has pyserial, python3-serial): a scripted gateway
// (rfc2217_server.py) or a relay that counts connections (counting_proxy.py). It prints the port it
// listens on and writes what it saw to a log, a line each; ended by its process id.
class Script {
  public:
    static constexpr const char* kPython = "/usr/bin/python3";

    Script(const std::string& script, const std::string& argument) {
        const std::string path = std::string(ZORVANE_SOURCE_DIR) + "/tests/support/" + script;
        log_ = dir_.path() + "/script.log";
        int out[2];
        if (access(kPython, X_OK) != 0 || pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(kPython, kPython, path.c_str(), argument.c_str(), log_.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* from = fdopen(out[0], "r");
        if (from == nullptr || std::fscanf(from, "%d", &port_) != 1)
            port_ = 0;
        if (from != nullptr)
            std::fclose(from);
    }
    ~Script() { Stop(); }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // How many lines of the log are `line`.
    std::size_t Count(const std::string& line) const {
        std::ifstream in(log_);
        std::size_t n = 0;
        for (std::string l; std::getline(in, l);)
            n += l == line ? 1 : 0;
        return n;
    }

  private:
    simtest::TempDir dir_;
    std::string log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace gatewaytest
