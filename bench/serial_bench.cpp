// Round trips through the serial port and the exchange engine, natively and under Wine:
//   - a TULM read of "dev" against the simulated instrument (port kept open);
//   - one 82-byte loader packet answered "U" by an instant peer;
//   - a load run of consecutive reads against the simulator, each opening and closing the port,
//     with the process's descriptors (handles under Windows) counted before and after.
// Prints median and 95th percentile in milliseconds. Usage: serial_bench [READS PACKETS LOAD]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "protocol/device_ops.h"
#include "protocol/exchange.h"

#if defined(_WIN32)
#include <windows.h>

#include "tests/support/wine_sim.h"
#else
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

using Clock = std::chrono::steady_clock;

#if defined(_WIN32)
// A native line server started from Wine, published as a COM port of the prefix.
class Line {
  public:
    explicit Line(const std::string& program, const std::string& options = "")
        : sim_(options, std::string(ZORVANE_NATIVE_DIR) + "/" + program) {}
    bool ok() const { return sim_.ok(); }
    std::string port() const { return sim_.com(); }

  private:
    winsim::WineSim sim_;
};

// Wine does not count a process's handles (GetProcessHandleCount gives 0), so the figure is the
// value of the next handle the process gets: handles are handed out lowest free slot first, so a
// leak moves it up.
std::size_t OpenHandles() {
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(probe);
    return reinterpret_cast<std::size_t>(probe);
}
#else
// A native line server as a child process, on a pseudo-terminal whose path it prints first.
class Line {
  public:
    explicit Line(const std::string& program, const std::string& options = "") {
        const std::string path = std::string(ZORVANE_NATIVE_DIR) + "/" + program;
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> words = {path};
        for (std::size_t at = 0; at < options.size();) {
            const std::size_t end = std::min(options.find(' ', at), options.size());
            if (end > at)
                words.push_back(options.substr(at, end - at));
            at = end + 1;
        }
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const bool spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned) {
            char c;
            while (read(out[0], &c, 1) == 1 && c != '\n')
                tty_ += c;
        }
        close(out[0]);
    }
    ~Line() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return !tty_.empty(); }
    std::string port() const { return tty_; }

  private:
    pid_t pid_ = -1;
    std::string tty_;
};

std::size_t OpenHandles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}
#endif

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    std::printf("%-34s n=%-6zu median %.3f ms   p95 %.3f ms\n", what, ms.size(), median, p95);
}

#if defined(_WIN32)
// Where a record's time goes under Wine: the Win32 calls of one loader packet's transfer, as the
// port makes them, each timed alone against the instant peer (164 hex characters and a line feed
// out, "U" back): the overlapped write to its completion, the event mask, the look at the queue,
// the wait for the answer's event, the read, the 1 ms pause after "U" (the port's own exact
// sleep) and the mask's reset.
void ProfileWin32Calls(const std::string& port, int packets) {
    const std::wstring path = L"\\\\.\\" + std::wstring(port.begin(), port.end());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::printf("win32 profile: %s does not open\n", port.c_str());
        return;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.fBinary = TRUE;
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(h, &dcb);
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    std::string packet;
    for (int i = 0; i < 82; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", (i * 37) & 0xFF);
        packet += hex;
    }
    packet += '\n';
    OVERLAPPED write_op{}, wait_op{};
    write_op.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wait_op.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const char* const names[] = {"write to completion",
                                 "SetCommMask",
                                 "ClearCommError (queue)",
                                 "WaitCommEvent to the event",
                                 "ClearCommError + ReadFile",
                                 "1 ms pause after U",
                                 "SetCommMask(0)",
                                 "whole transfer"};
    constexpr int kPhases = 8;
    std::vector<double> ms[kPhases];
    int missing = 0;
    for (int i = 0; i < packets; ++i) {
        auto t = Clock::now();
        const auto lap = [&](int phase) {
            const auto now = Clock::now();
            ms[phase].push_back(std::chrono::duration<double, std::milli>(now - t).count());
            t = now;
        };
        const auto begin = t;
        DWORD n = 0;
        ResetEvent(write_op.hEvent);
        if (!WriteFile(h, packet.data(), static_cast<DWORD>(packet.size()), nullptr, &write_op) &&
            GetLastError() == ERROR_IO_PENDING)
            GetOverlappedResult(h, &write_op, &n, TRUE);
        lap(0);
        SetCommMask(h, EV_RXCHAR | EV_BREAK | EV_ERR);
        lap(1);
        DWORD errors = 0;
        COMSTAT status{};
        ClearCommError(h, &errors, &status);
        lap(2);
        if (status.cbInQue == 0) {
            DWORD events = 0;
            ResetEvent(wait_op.hEvent);
            if (!WaitCommEvent(h, &events, &wait_op) && GetLastError() == ERROR_IO_PENDING) {
                if (WaitForSingleObject(wait_op.hEvent, 1000) != WAIT_OBJECT_0) {
                    CancelIoEx(h, &wait_op);
                    ++missing;
                }
                GetOverlappedResult(h, &wait_op, &n, TRUE);
            }
        }
        lap(3);
        ClearCommError(h, &errors, &status);
        char answer[16];
        ResetEvent(wait_op.hEvent);
        if (status.cbInQue > 0 &&
            (ReadFile(h, answer, std::min<DWORD>(status.cbInQue, sizeof answer), nullptr, &wait_op) ||
             GetLastError() == ERROR_IO_PENDING))
            GetOverlappedResult(h, &wait_op, &n, TRUE);
        lap(4);
        Sio::SleepExactly(1.0);
        lap(5);
        SetCommMask(h, 0);
        lap(6);
        ms[7].push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    CloseHandle(write_op.hEvent);
    CloseHandle(wait_op.hEvent);
    CloseHandle(h);
    std::printf("win32 calls of one loader packet (115200), %d with no answer:\n", missing);
    for (int phase = 0; phase < kPhases; ++phase) {
        const std::string label = std::string("  ") + names[phase];
        Report(label.c_str(), ms[phase]);
    }
}
#endif

void UsePort(Device& device, const std::string& port) {
    std::snprintf(device.port.settings.port_name, sizeof device.port.settings.port_name, "%s", port.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int packets = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int load = argc > 3 ? std::atoi(argv[3]) : 10000;
    int failures = 0;
    Device device;
    device.port.settings.baud_rate = 115200;
    Parameter dev("dev", 0);
    dev.set_type_name("ASCI");

    {
        Line sim("qx470-sim", "--baud 115200");
        if (!sim.ok()) {
            std::fprintf(stderr, "serial_bench: the simulator did not start\n");
            return 1;
        }
        UsePort(device, sim.port());
        device.port.link_mode = kLinkTulm;
        device.port.Open();
        std::vector<double> ms;
        for (int i = 0; i < reads; ++i) {
            const auto start = Clock::now();
            if (exchange_parameter(device, dev, 1) != kExchangeOk)
                ++failures;
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        device.port.Close();
        Report("TULM read of \"dev\" (115200)", ms);

        // Every read opens and closes the port, as a read on a closed port does.
        const std::size_t before = OpenHandles();
        int load_failures = 0;
        const auto start = Clock::now();
        for (int i = 0; i < load; ++i)
            if (read_parameter(dev) != kExchangeOk || dev.value_text != "QX470")
                ++load_failures;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t after = OpenHandles();
        std::printf("load: %d consecutive reads, each opening the port: %d failed, %.1f s, "
                    "open descriptors/handles %zu before, %zu after\n",
                    load, load_failures, seconds, before, after);
        failures += load_failures;
        if (after > before)
            ++failures;
    }
    {
        Line peer("serial-bench-peer");
        if (!peer.ok()) {
            std::fprintf(stderr, "serial_bench: the instant peer did not start\n");
            return 1;
        }
        UsePort(device, peer.port());
        device.port.Open();
        std::vector<std::uint8_t> packet(82);
        for (std::size_t i = 0; i < packet.size(); ++i)
            packet[i] = static_cast<std::uint8_t>(i * 37);
        std::vector<double> ms;
        for (int i = 0; i < packets; ++i) {
            std::uint8_t reply[37];
            unsigned length = 0;
            std::string text;
            const auto start = Clock::now();
            if (send_raw_packet(device, packet.data(), static_cast<std::uint16_t>(packet.size()), reply,
                                length, text) != kPacketReply ||
                length != 1 || reply[0] != 'U')
                ++failures;
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        // After the "U" the transfer pauses ceil(5 character times) ms, 1 ms at 115200: that
        // belongs to the protocol, the rest of the round trip to the host and the line.
        const double pause = device.port.LoaderReplyPauseMs();
        device.port.Close();
        Report("loader packet, 82 bytes (115200)", ms);
        for (double& m : ms)
            m -= pause;
        Report("  the same without the pause after U", ms);
#if defined(_WIN32)
        ProfileWin32Calls(peer.port(), packets);
#endif
    }
    std::printf("failures: %d\n", failures);
    return failures == 0 ? 0 : 1;
}
