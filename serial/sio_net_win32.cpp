// The network backend's socket calls over Winsock.
#include "serial/sio_net.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "serial/sio_net_connect.h"

namespace netio {

namespace {

// The stop event is looked at between waits of this length: a stop ends a wait this late at most.
constexpr int kSliceMs = 10;

// This looks at the stop event without waiting. A nullptr is kNoStopEvent, which never stops.
bool Stopped(Sio::Handle stop) {
    return stop != nullptr && WaitForSingleObject(static_cast<HANDLE>(stop), 0) == WAIT_OBJECT_0;
}

// Waits until the socket is readable (or writable): 1 ready, 0 time-out, -1 stopped, -2 failure.
int WaitFor(SOCKET s, bool write, Sio::Handle stop, int timeout_ms) {
    // For example, a 25 ms timeout runs selects of 10, 10 and 5 ms, looking at the stop event
    // before each, then returns 0 once MsLeft reaches 0.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (Stopped(stop))
            return -1;
        // Once the deadline has passed the slice is 0, so select only polls; a timeout_ms of 0
        // still looks once.
        const int slice = std::min(MsLeft(deadline), kSliceMs);
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        timeval tv{0, slice * 1000};
        // Winsock ignores select's first argument. The socket goes into the read or the write set
        // by `write`, and always into the failed set.
        const int r = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
        if (r == SOCKET_ERROR)
            return -2;
        if (r > 0)
            return FD_ISSET(s, &failed) && !FD_ISSET(s, &ready) ? -2 : 1;
        if (MsLeft(deadline) == 0)
            return 0;
    }
}

// WSAStartup runs once per process, at the first Connect. Its failure is remembered, and every
// later Connect returns no socket.
bool StartWinsock() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

} // namespace

std::intptr_t Connect(const std::string& host, const std::string& service, int timeout_ms, Sio::Handle stop,
                      ConnectFailure& failure) {
    // This is preset so that a Winsock that fails to start reports no answer; ConnectFirst
    // overwrites it otherwise.
    failure = kNoAnswer;
    if (!StartWinsock())
        return SioNet::kNoSocket;
    return ConnectFirst(
        host, service, timeout_ms, failure,
        [&](const addrinfo& a, int ms_left, bool& refused) -> std::intptr_t {
            SOCKET s = socket(a.ai_family, a.ai_socktype, a.ai_protocol);
            if (s == INVALID_SOCKET)
                return SioNet::kNoSocket;
            u_long nonblocking = 1;
            // The socket is made non-blocking so that connect returns WSAEWOULDBLOCK and the wait
            // below is bounded by ms_left and the stop event. Receive and SendAll rely on it
            // staying so.
            ioctlsocket(s, FIONBIO, &nonblocking);
            bool ok = ::connect(s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0;
            int error = ok ? 0 : WSAGetLastError();
            // A stop (-1) or a time-out (0) leaves error at WSAEWOULDBLOCK, so the address counts
            // as unanswered, not refused.
            const int waited = !ok && error == WSAEWOULDBLOCK ? WaitFor(s, true, stop, ms_left) : 0;
            if (waited == 1 || waited == -2) {
                // A refused connection shows in the failed set; its reason is the socket's error.
                int length = sizeof error;
                // After -2 the connect has failed even if SO_ERROR reads 0, so success needs
                // waited == 1.
                ok = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
                     error == 0 && waited == 1;
            }
            refused = error == WSAECONNREFUSED;
            if (!ok) {
                closesocket(s);
                return SioNet::kNoSocket;
            }
            // Requests are a few dozen bytes that must leave at once, not wait for more.
            const BOOL one = TRUE;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
            return static_cast<std::intptr_t>(s);
        });
}

Wait WaitReadable(std::intptr_t socket, Sio::Handle stop, int timeout_ms) {
    switch (WaitFor(static_cast<SOCKET>(socket), false, stop, timeout_ms)) {
    case 1:
        return kReadable;
    case 0:
        return kTimedOut;
    case -1:
        return kStopped;
    default:
        return kFailed;
    }
}

// On the non-blocking socket an empty buffer gives WSAEWOULDBLOCK (-1). A 0 is the gateway's
// orderly close.
long Receive(std::intptr_t socket, std::uint8_t* buffer, std::size_t size) {
    const int n =
        recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (n >= 0)
        return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? -1 : -2;
}

bool SendAll(std::intptr_t socket, const std::uint8_t* bytes, std::size_t length, Sio::Handle stop,
             int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const SOCKET s = static_cast<SOCKET>(socket);
    for (std::size_t done = 0; done < length;) {
        const int n =
            send(s, reinterpret_cast<const char*>(bytes + done), static_cast<int>(length - done), 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A full buffer or a zero-byte send waits for writability within what is left of the one
        // deadline that all pieces share.
        if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        // A stop, a time-out or a failed socket each end the send as failed.
        if (WaitFor(s, true, stop, MsLeft(deadline)) != 1)
            return false;
    }
    return true;
}

void ShutdownSend(std::intptr_t socket) {
    // SD_SEND closes only the sending direction; the socket can still be read until CloseSocket.
    shutdown(static_cast<SOCKET>(socket), SD_SEND);
}

void CloseSocket(std::intptr_t socket) {
    closesocket(static_cast<SOCKET>(socket));
}

} // namespace netio
