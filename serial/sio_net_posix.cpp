// The network backend's socket calls over POSIX sockets and poll.
#include "serial/sio_net.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serial/sio_net_connect.h"

namespace netio {

namespace {

// Waits for `events` on the socket or for the stop event: the poll result for the socket, 0 on
// time-out, -1 when stopped, -2 on failure.
int WaitFor(int fd, short events, Sio::Handle stop, int timeout_ms) {
    // A signal that interrupts poll restarts the wait with the whole timeout_ms again.
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
        // With kNoStopEvent (-1) only the socket is polled; otherwise the stop event's descriptor
        // is watched for readability alongside it.
        const int r = poll(fds, stop >= 0 ? 2 : 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -2;
        if (r == 0)
            return 0;
        // When the stop event and the socket are both ready in the same poll, the stop wins.
        if (stop >= 0 && (fds[1].revents & POLLIN))
            return -1;
        // The socket's revents may carry POLLERR or POLLHUP alongside or instead of the asked
        // event, so callers sort these out themselves.
        return fds[0].revents;
    }
}

} // namespace

std::intptr_t Connect(const std::string& host, const std::string& service, int timeout_ms, Sio::Handle stop,
                      ConnectFailure& failure) {
    return ConnectFirst(host, service, timeout_ms, failure,
                        [&](const addrinfo& a, int ms_left, bool& refused) -> std::intptr_t {
                            // The socket is non-blocking, so connect returns at once with
                            // EINPROGRESS and the wait is bounded by ms_left and the stop event.
                            // It stays non-blocking for Receive and SendAll. Close-on-exec keeps
                            // it out of child processes.
                            const int fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                                  a.ai_protocol);
                            if (fd < 0)
                                return SioNet::kNoSocket;
                            bool ok = ::connect(fd, a.ai_addr, a.ai_addrlen) == 0;
                            int error = ok ? 0 : errno;
                            // Writability ends the connect either way, and SO_ERROR then tells
                            // success from failure. A time-out or a stop leaves error at
                            // EINPROGRESS, so the address counts as unanswered, not refused.
                            if (!ok && error == EINPROGRESS && WaitFor(fd, POLLOUT, stop, ms_left) > 0) {
                                socklen_t length = sizeof error;
                                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                            }
                            refused = error == ECONNREFUSED;
                            if (!ok) {
                                ::close(fd);
                                return SioNet::kNoSocket;
                            }
                            // Requests are a few dozen bytes that must leave at once, not wait for more.
                            const int one = 1;
                            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                            return fd;
                        });
}

Wait WaitReadable(std::intptr_t socket, Sio::Handle stop, int timeout_ms) {
    const int r = WaitFor(static_cast<int>(socket), POLLIN, stop, timeout_ms);
    if (r == -1)
        return kStopped;
    if (r == -2)
        return kFailed;
    if (r == 0)
        return kTimedOut;
    // A hang-up or an error is read as such by Receive.
    return kReadable;
}

long Receive(std::intptr_t socket, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        // The socket is non-blocking, so an empty buffer gives EAGAIN (-1) instead of a wait. A 0
        // from recv is the gateway's orderly close.
        const ssize_t n = ::recv(static_cast<int>(socket), buffer, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
    }
}

bool SendAll(std::intptr_t socket, const std::uint8_t* bytes, std::size_t length, Sio::Handle stop,
             int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const int fd = static_cast<int>(socket);
    for (std::size_t done = 0; done < length;) {
        // MSG_NOSIGNAL makes a send on a connection the gateway has closed fail with EPIPE instead
        // of raising SIGPIPE.
        const ssize_t n = ::send(fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // A full send buffer or a zero-byte send gets here. All partial sends share one deadline,
        // so a 2000 ms budget covers the whole request, not each piece.
        const int r = WaitFor(fd, POLLOUT, stop, MsLeft(deadline));
        // A stop, a time-out, or an error or hang-up on the socket each end the send as failed.
        if (r <= 0 || (r & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
    }
    return true;
}

// Only the sending direction closes; the socket can still be read until CloseSocket.
void ShutdownSend(std::intptr_t socket) {
    ::shutdown(static_cast<int>(socket), SHUT_WR);
}

void CloseSocket(std::intptr_t socket) {
    ::close(static_cast<int>(socket));
}

} // namespace netio
