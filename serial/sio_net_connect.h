// The part of the network backend's connect that every operating system shares: the host's
// addresses resolved, and each tried in turn until one connects, all within one time limit. Only
// sio_net_posix.cpp and sio_net_win32.cpp include it, after their own socket headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "serial/sio_net.h"

namespace netio {

using Clock = std::chrono::steady_clock;

// Milliseconds until `deadline`, 0 once it has passed.
inline int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The first address of `host` that `try_address(address, ms_left, refused)` connects to, as its
// socket; SioNet::kNoSocket when the name does not resolve or no address connects in time, with the
// reason in `failure` (refused when every address tried refused). `try_address` returns
// SioNet::kNoSocket for an address that did not connect, its socket closed, and sets `refused`
// when nothing listened there.
template <typename TryAddress>
std::intptr_t ConnectFirst(const std::string& host, const std::string& service, int timeout_ms,
                           ConnectFailure& failure, TryAddress try_address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        failure = kNotResolved;
        return SioNet::kNoSocket;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::intptr_t connected = SioNet::kNoSocket;
    bool all_refused = true;
    for (const addrinfo* a = found; a != nullptr && connected == SioNet::kNoSocket && MsLeft(deadline) > 0;
         a = a->ai_next) {
        bool refused = false;
        connected = try_address(*a, MsLeft(deadline), refused);
        all_refused = all_refused && refused;
    }
    freeaddrinfo(found);
    failure = connected != SioNet::kNoSocket ? kConnected : all_refused ? kRefused : kNoAnswer;
    return connected;
}

} // namespace netio
