// The far end of a pseudo-terminal for serial tests: the test plays the instrument byte by byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "serial/sio.h"

class PtyPeer {
  public:
    PtyPeer() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path_ = ptsname(master_);
    }
    ~PtyPeer() { Hangup(); }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return master_ >= 0 && !path_.empty(); }
    // "/dev/pts/N"; Sio takes the part after /dev/.
    const std::string& path() const { return path_; }
    std::string port_name() const { return path_.substr(5); }
    int master() const { return master_; }
    int number() const { return std::stoi(path_.substr(9)); }

    void Write(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0)
                break;
        }
    }

    // Reads until `stop` has arrived as the last character, `count` characters have arrived, or
    // nothing arrives for `silence_ms`.
    std::string Read(std::size_t count, char stop = '\0', int silence_ms = 1000) {
        std::string got;
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, silence_ms) <= 0 || !(p.revents & POLLIN))
                break;
            char c;
            if (::read(master_, &c, 1) != 1)
                break;
            got += c;
            if (stop != '\0' && c == stop)
                break;
        }
        return got;
    }

    // Closes the master: the port's side sees the line hung up.
    void Hangup() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string path_;
};

// Points `sio` at `name`: a pseudo-terminal's port name, a simulator's path or a gateway.
inline void NamePort(Sio& sio, const std::string& name) {
    std::snprintf(sio.settings.port_name, sizeof sio.settings.port_name, "%s", name.c_str());
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A Sio whose transfers the test answers from the far end of a pseudo-terminal, with what the last
// transfer sent, received and took.
class PtyExchange {
  public:
    // Names the port Sio opens: the pseudo-terminal itself, or a gateway in front of it.
    void Use(const std::string& name) { NamePort(sio, name); }

    // One transfer with the peer answering `reply_groups` (one after the other, `gap_ms` apart)
    // once the request has arrived; returns the transfer's result.
    int Exchange(const std::string& request, const std::vector<std::string>& reply_groups, unsigned maximum,
                 int gap_ms = 0) {
        std::thread instrument([&] {
            received = peer.Read(request.size());
            for (const std::string& group : reply_groups) {
                if (gap_ms && &group != &reply_groups.front())
                    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
                peer.Write(group);
            }
        });
        // Bytes the transfer did not write stand out from what it did.
        std::memset(answer, 'x', sizeof answer);
        count = maximum;
        const auto start = std::chrono::steady_clock::now();
        const int result = sio.Transfer(reinterpret_cast<const std::uint8_t*>(request.data()),
                                        static_cast<unsigned>(request.size()), answer, count);
        elapsed_ms = MillisecondsSince(start);
        instrument.join();
        return result;
    }

    std::string Answer() const { return std::string(reinterpret_cast<const char*>(answer), count); }

    PtyPeer peer;
    Sio sio;
    std::uint8_t answer[256] = {};
    unsigned count = 0;
    std::string received;
    double elapsed_ms = 0;
};
