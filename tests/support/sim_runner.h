// Test helpers for the simulated instrument: the program's end of the line as a raw termios
// client, an in-process simulator on its own thread (the instrument of the simulator's, exchange,
// loader and settings tests), and the supplied package's records.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "package/package.h"
#include "protocol/frame_codec.h"
#include "serial/termios_speed.h"
#include "sim/simulator.h"

namespace simtest {

using Clock = std::chrono::steady_clock;

// The program's end of the line, opened and set up the way a serial program does it.
class RawClient {
  public:
    explicit RawClient(const std::string& path, unsigned baud = 9600) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0)
            Set(baud);
    }
    ~RawClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Speed, stop bits and parity. On a pseudo-terminal glibc reports EINVAL for any parity even
    // though the kernel kept the speed, the stop bits and PARODD, so the result is not checked.
    void Set(unsigned baud, int stop_bits = 1, bool odd_parity = false) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, TermiosSpeed(baud));
        cfsetospeed(&t, TermiosSpeed(baud));
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSTOPB | PARENB | PARODD);
        if (stop_bits == 2)
            t.c_cflag |= CSTOPB;
        if (odd_parity)
            t.c_cflag |= PARENB | PARODD;
        tcsetattr(fd_, TCSANOW, &t);
        tcflush(fd_, TCIOFLUSH);
    }

    void Send(std::string_view bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 1000) <= 0)
                    return;
            }
        }
    }

    // Collects characters until `end` has arrived, or nothing arrives for `silence_ms`.
    // With `times`, records when each character was read.
    std::string Receive(char end, int silence_ms = 1000, std::vector<Clock::time_point>* times = nullptr) {
        std::string got;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, silence_ms);
            if (ready <= 0 || !(p.revents & POLLIN)) {
                hung_up_ = ready > 0 && (p.revents & POLLHUP);
                return got;
            }
            char buffer[512];
            const ssize_t n = ::read(fd_, buffer, times ? 1 : sizeof buffer);
            if (n <= 0) {
                hung_up_ = n == 0 || errno == EIO;
                return got;
            }
            for (ssize_t i = 0; i < n; ++i) {
                got += buffer[i];
                if (times)
                    times->push_back(Clock::now());
            }
            if (end != '\0' && got.back() == end)
                return got;
        }
    }

    // Whatever arrives within `ms` milliseconds of silence (for checks that nothing comes).
    std::string Listen(int ms) { return Receive('\0', ms); }

    // A TULM request and its answer up to the carriage return.
    std::string Exchange(std::string_view request, int silence_ms = 1000) {
        Send(request);
        return Receive('\r', silence_ms);
    }

    // A loader packet and the loader's reply. The simulator writes a reply in one piece, so one
    // read after the first character arrives takes all of it.
    std::string Packet(std::span<const std::uint8_t> bytes, int silence_ms = 1000) {
        Send(build_raw_packet(bytes));
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, silence_ms) <= 0 || !(p.revents & POLLIN))
            return {};
        char buffer[64];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    bool HungUp() const { return hung_up_; }

  private:
    int fd_ = -1;
    bool hung_up_ = false;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A fresh directory for one test's files, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/qx470-sim-test-XXXXXX";
        if (mkdtemp(name))
            path_ = name;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The simulator served on its own thread, with its wire log in a temporary file.
class SimRunner {
  public:
    explicit SimRunner(SimOptions options = {}) {
        options.log_file = dir_.path() + "/wire.jsonl";
        log_path_ = options.log_file;
        simulator_ = std::make_unique<Simulator>(std::move(options));
        started_ = simulator_->Start(error_);
        if (started_)
            thread_ = std::thread([this] { simulator_->Run(stop_); });
    }
    ~SimRunner() { Stop(); }

    bool ok() const { return started_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return simulator_->LinePath(); }

    // Ends the simulator's loop; its status may be read afterwards.
    SimStatus Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return simulator_->Status();
    }

    // The wire log's entries of one kind ("frame", "wake", "packet", ...), in order.
    std::vector<std::string> Entries(const std::string& event) const {
        return Log({"\"event\":\"" + event + "\""});
    }

    // The wire log's lines that contain every one of `parts`.
    std::vector<std::string> Log(std::initializer_list<std::string_view> parts) const {
        std::vector<std::string> found;
        for (const auto& line : read_lines(log_path_)) {
            bool all = true;
            for (auto part : parts)
                all = all && line.find(part) != std::string::npos;
            if (all)
                found.push_back(line);
        }
        return found;
    }

  private:
    TempDir dir_;
    std::string log_path_;
    std::string error_;
    std::unique_ptr<Simulator> simulator_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    bool started_ = false;
};

// The supplied package's upload records, as the package builder wrote them.
inline std::deque<std::vector<std::uint8_t>> package_records() {
    const std::string bytes = read_text(std::string(ZORVANE_NATIVE_DIR) + "/package/package_records.bin");
    std::deque<std::vector<std::uint8_t>> records;
    ParsePackageRecords(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                        records);
    return records;
}

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A TULM request to address 16 with 8-bit addressing.
inline std::string read_request(std::string_view name, int address = 16, int address_length = 8) {
    return build_request_frame(address, address_length, true, hash_name(name), {});
}

inline std::string write_request(std::string_view name, std::vector<std::uint8_t> data, int address = 16) {
    return build_request_frame(address, 8, false, hash_name(name), data);
}

// The data of an answer, in the order the instrument sent it.
inline std::string answer_data(const FrameAnswer& answer) {
    return std::string(answer.data.begin(), answer.data.begin() + answer.length);
}

inline std::string reversed(std::string text) {
    return std::string(text.rbegin(), text.rend());
}

} // namespace simtest
