// serial-bench-peer: an instrument that answers at once, for the serial benchmarks. On a fresh
// pseudo-terminal it answers every loader packet (ended by a line feed) with "U" and every TULM
// frame (ended by a carriage return) with the answer to a read of "dev", so that a round trip
// measures the host's side and the line, not an instrument. Prints the line's path first; takes
// --link PATH, --pidfile FILE and --status FILE like the simulator; ends on SIGTERM.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "protocol/frame_codec.h"
#include "protocol/wire_constants.h"

namespace {

std::atomic<bool> stop{false};

void on_signal(int) {
    stop = true;
}

void write_file(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(temp.c_str(), path.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string link, pidfile, status;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--link")
            link = argv[i + 1];
        else if (option == "--pidfile")
            pidfile = argv[i + 1];
        else if (option == "--status")
            status = argv[i + 1];
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return 1;
    const std::string slave = ptsname(master);
    // Kept open, so that the program may close and reopen its end without hanging the line up.
    const int keeper = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (!pidfile.empty())
        write_file(pidfile, std::to_string(getpid()) + "\n");
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);
    if (!link.empty()) {
        const std::string temp = link + ".tmp";
        unlink(temp.c_str());
        if (symlink(slave.c_str(), temp.c_str()) != 0 || std::rename(temp.c_str(), link.c_str()) != 0)
            return 1;
    }

    const std::string id = "074XQ"; // "QX470", sent last character first
    const std::string dev_answer = build_request_frame(
        16, 8, false, wire::kHashDev, ByteSpan(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
    while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n')
                (void)!write(master, "U", 1);
            else if (buffer[i] == '\r')
                (void)!write(master, dev_answer.data(), dev_answer.size());
        }
    }
    if (!link.empty())
        unlink(link.c_str());
    if (keeper >= 0)
        close(keeper);
    close(master);
    if (!status.empty())
        write_file(status, "stopped\n");
    return 0;
}
