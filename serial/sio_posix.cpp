// Sio over termios and poll: the port of the native build and of the Linux tools.
#include "serial/sio.h"
#include "serial/sio_net.h"
#include "serial/termios_speed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

bool SetCustomBaudRate(int fd, unsigned baud); // sio_baud_posix.cpp

namespace {

// A wait for the line that keeps failing for another reason is restarted this many times, then
// the transfer reports a line error.
constexpr int kMaxFailedWaits = 8;

// The errors of a port whose device has gone: a USB converter pulled out, the far side of a
// pseudo-terminal closed. Every later call fails the same way until the port is opened again.
bool DeviceGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

void SetModemLine(int fd, int line, bool on) {
    // A port without modem lines (a pseudo-terminal) refuses; the exchange goes on regardless.
    (void)ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// Line errors counted by the driver so far; false when the port keeps no counts.
bool LineErrorCounts(int fd, serial_icounter_struct& counts) {
    return ioctl(fd, TIOCGICOUNT, &counts) == 0;
}

bool LineErrorsSince(const serial_icounter_struct& before, const serial_icounter_struct& now) {
    return now.brk != before.brk || now.frame != before.frame || now.parity != before.parity ||
           now.overrun != before.overrun || now.buf_overrun != before.buf_overrun;
}

// Waits until the driver's output queue is empty, for at most `limit_ms`; false when it is not
// by then. Unlike tcdrain, a driver that never sends cannot hold the transfer for ever.
bool DrainWithin(int fd, std::uint32_t limit_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string DevicePath(const char* name) {
    // Names are given as the system lists them (ttyUSB0, pts/3); a full path is taken as it is.
    if (name[0] == '/')
        return name;
    return std::string("/dev/") + name;
}

} // namespace

Sio::Sio() : port_(-1), stop_event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Sio::~Sio() {
    // The descriptor is released even when the queues cannot be discarded: a descriptor kept
    // would hold the port's lock until the process ends.
    if (port_ >= 0) {
        (void)tcflush(port_, TCIOFLUSH);
        ::close(port_);
    }
    if (stop_event_ >= 0)
        ::close(stop_event_);
}

bool Sio::IsOpen() const {
    return net_ ? net_->IsOpen() : port_ >= 0;
}

void Sio::SignalStop() {
    if (stop_event_ >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(stop_event_, &one, sizeof one);
    }
}

void Sio::ResetStop() {
    if (stop_event_ >= 0) {
        std::uint64_t value;
        (void)!::read(stop_event_, &value, sizeof value);
    }
}

int Sio::Open() {
    if (int result; OpenNetwork(result))
        return result;
    try {
        // A descriptor still held after a failed Close is released, not leaked.
        if (port_ >= 0) {
            ::close(port_);
            port_ = -1;
        }
        settings.port_name[sizeof settings.port_name - 1] = '\0';
        // A name longer than any port the system lists names none, as in the Win32 backend.
        const std::size_t length = std::strlen(settings.port_name);
        if (length == 0 || length > kMaxLocalPortName) {
            missing = true;
            throw PortException{-1, "Ошибка открытия порта"};
        }
        const std::string path = DevicePath(settings.port_name);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        missing = fd < 0 && (errno == ENOENT || errno == ENXIO || errno == ENODEV);
        if (fd < 0)
            throw PortException{-1, "Ошибка открытия порта"};
        // Two programs never share a port: the advisory lock keeps out other users of this
        // backend (and a second Sio of this process), TIOCEXCL every other opener but root.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
            ::close(fd);
            throw PortException{-1, "Ошибка открытия порта"};
        }
        port_ = fd;

        termios tio;
        if (tcgetattr(fd, &tio) != 0)
            throw PortException{-2, "Ошибка открытия порта"};
        CheckLineSettings(settings, char_time_ms);

        // Raw binary line: no flow control, no translation, no echo, reads never block.
        tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                         INPCK | IGNPAR);
        tio.c_oflag &= ~OPOST;
        tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
        tio.c_cflag |= CREAD | CLOCAL;
        switch (settings.ParityCode) {
        case 1:
            tio.c_cflag |= PARENB;
            break; // even
        case 2:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break; // mark
        case 4:
            tio.c_cflag |= PARENB | PARODD;
            break; // odd
        case 5:
            tio.c_cflag |= PARENB | CMSPAR;
            break; // space
        default:
            break; // 0 and 3: none
        }
        if (settings.ParityCode != 0)
            tio.c_iflag |= INPCK;
        static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
        tio.c_cflag |= kSizes[settings.data_bits - 5];
        if (settings.stop_bits == 2)
            tio.c_cflag |= CSTOPB;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        const speed_t speed = TermiosSpeed(settings.baud_rate);
        cfsetispeed(&tio, speed != B0 ? speed : B38400);
        cfsetospeed(&tio, speed != B0 ? speed : B38400);
        if (tcsetattr(fd, TCSANOW, &tio) != 0)
            throw PortException{-4, "Не удалось установить параметры порта"};
        if (speed == B0 && !SetCustomBaudRate(fd, settings.baud_rate))
            throw PortException{-4, "Не удалось установить параметры порта"};

        receive_mask = 0xC1; // characters, break, line error
        SetModemLine(fd, TIOCM_DTR, false);
        SetModemLine(fd, TIOCM_RTS, false); // the line is left in receive direction
        // Reads never block here (poll and O_NONBLOCK); the values are kept for the record.
        ComputeTimeouts(char_time_ms, timeouts);
        (void)tcflush(fd, TCIOFLUSH);
        return 0;
    } catch (const PortException& e) {
        return e.code;
    }
}

int Sio::Close() {
    if (int result; CloseNetwork(result))
        return result;
    if (port_ < 0)
        return -2;
    if (tcflush(port_, TCIOFLUSH) != 0)
        return -1;
    ::close(port_); // releases the lock as well
    port_ = -1;
    return 0;
}

int Sio::Purge() {
    if (int result; PurgeNetwork(result))
        return result;
    if (port_ < 0)
        return -2;
    return tcflush(port_, TCIOFLUSH) == 0 ? 0 : -1;
}

bool Sio::PauseCharTimes(float ms) {
    timespec res;
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0)
        return false;
    const std::int64_t ticks_per_ms = 1000000; // the monotonic clock counts nanoseconds
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t start = now.tv_sec * 1000000000LL + now.tv_nsec;
    const std::int64_t target = start + static_cast<std::int64_t>(ms * static_cast<float>(ticks_per_ms));
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec * 1000000000LL + now.tv_nsec >= target)
            return true;
    }
}

void Sio::SleepExactly(double ms) {
    // The sleep ends this long before the time; nanosleep's own lateness (the timer slack of 50 µs
    // and the wake-up) stays inside it.
    constexpr std::int64_t kBusyNs = 200000;
    auto nanoseconds = [](const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t target = nanoseconds(now) + static_cast<std::int64_t>(ms * 1e6);
    if (target - nanoseconds(now) > kBusyNs) {
        const std::int64_t wake = target - kBusyNs;
        const timespec at{static_cast<time_t>(wake / 1000000000LL), static_cast<long>(wake % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (nanoseconds(now) < target);
}

int Sio::Transfer(const std::uint8_t* send, unsigned send_length, std::uint8_t* answer, unsigned& count) {
    if (int result; TransferNetwork(send, send_length, answer, count, result))
        return result;
    if (port_ < 0) {
        // Nothing was received: the caller must never take the buffer for an answer.
        count = 0;
        return kTransferStopped;
    }
    last_timing = {};
    const auto started = std::chrono::steady_clock::now();
    const unsigned maximum = count & 0xFF;
    count = 0;
    std::memset(answer, 0, kAnswerClearBytes);
    // A stopped port sends nothing: a worker that was stopped puts no more requests on the line.
    pollfd stopped{stop_event_, POLLIN, 0};
    if (poll(&stopped, 1, 0) > 0)
        return kTransferStopped;
    int result = kTransferDone;
    last_line = {};
    const std::uint8_t mode = link_mode.load(std::memory_order_relaxed);
    // A transfer that sends nothing goes on listening: what has arrived meanwhile is kept. In the
    // loader's link nothing is discarded at all: a byte that came between two packets is one of
    // the loader's answers, and the exchange reads and counts it.
    if (send_length > 0 && mode != kLinkLoader)
        (void)tcflush(port_, TCIOFLUSH);
    // Line errors are counted from here on: what the driver counted before belongs to the past.
    serial_icounter_struct base_counts{};
    const bool counts = LineErrorCounts(port_, base_counts);

    const bool semi = settings.ConverterMode == kConverterSemiAutomatic;
    if (semi)
        SetModemLine(port_, TIOCM_RTS, true);
    // With the converter switching by itself the request goes to the driver in one piece: the
    // bytes leave in the same order, and a write per byte would cost a system call each. For a
    // semi-automatic converter every byte is written alone and followed by its pause, so that
    // RTS falls only after the last one has left.
    const unsigned chunk = semi ? 1 : send_length;
    for (unsigned done = 0; done < send_length;) {
        const unsigned wanted = std::min(chunk, send_length - done);
        const ssize_t n = ::write(port_, send + done, wanted);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && DeviceGone(errno)) {
            result = kTransferPortGone;
            break;
        }
        if (n < 0 && errno == EAGAIN) {
            // The driver's queue is full: wait for room or for the stop event, but not longer than
            // the driver may take for one character. A driver that takes nothing in that time is
            // stuck (a wedged converter, a line held by flow control): the request cannot go out.
            pollfd fds[2] = {{stop_event_, POLLIN, 0}, {port_, POLLOUT, 0}};
            const int r = poll(fds, 2, static_cast<int>(WriteWaitMs(timeouts, 1, char_time_ms)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r > 0 && (fds[0].revents & POLLIN)) {
                result = kTransferStopped;
                break;
            }
            if (r == 0) {
                result = kTransferLineError;
                break;
            }
            if (r > 0 && (fds[1].revents & (POLLHUP | POLLNVAL))) {
                result = kTransferPortGone;
                break;
            }
            if (r > 0 && !(fds[1].revents & POLLERR))
                continue;
        }
        // Bytes whose write fails at once are passed over.
        const unsigned sent = n > 0 ? static_cast<unsigned>(n) : wanted;
        done += sent;
        if (semi) {
            // The direction may turn only once the last byte has left the transmitter.
            if (done == send_length &&
                !DrainWithin(port_, WriteWaitMs(timeouts, send_length, char_time_ms))) {
                result = kTransferLineError;
                break;
            }
            PauseCharTimes(char_time_ms);
        }
    }
    if (semi)
        SetModemLine(port_, TIOCM_RTS, false);
    if (result != kTransferDone)
        return result;

    AnswerEnd end(AnswerRules(send, send_length, maximum), answer, std::chrono::steady_clock::now());
    int failed_waits = 0;
    std::uint8_t bytes[256];
    last_timing.send_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The line is looked at once before the end rules have their say: a listen with no time to
    // wait still takes what has arrived.
    for (bool looked = false;; looked = true) {
        const auto now = std::chrono::steady_clock::now();
        int wait_ms = 0;
        if (looked) {
            if (const int verdict = end.Check(now); verdict != kAnswerPending) {
                result = verdict;
                break;
            }
            // The quiet pause after a loader's "U" is slept exactly; the line is then looked at once.
            wait_ms = static_cast<int>(end.WaitMs(now));
            if (const double pause = end.PauseLeftMs(now); pause >= 0.0) {
                SleepExactly(pause);
                wait_ms = 0;
            }
        }
        pollfd fds[2] = {{stop_event_, POLLIN, 0}, {port_, POLLIN, 0}};
        const int r = poll(fds, 2, wait_ms);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (++failed_waits > kMaxFailedWaits) {
                result = kTransferLineError;
                break;
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            result = kTransferStopped;
            break;
        }
        if (r == 0)
            continue; // the machine decides what the time that passed means
        // A hang-up: the device has gone (a hung-up line also reads as readable, and every read
        // of it then gives nothing), and no wait can be started on it again.
        if (fds[1].revents & (POLLHUP | POLLNVAL)) {
            result = kTransferPortGone;
            break;
        }
        if (!(fds[1].revents & POLLIN)) {
            if (++failed_waits > kMaxFailedWaits) {
                result = kTransferLineError;
                break;
            }
            continue;
        }
        // What arrived is read before the line's error counts are looked at, as the Windows
        // backend reads the characters of an event before its error flags: an answer that is
        // complete by the end rule stands even if the line counted an error while the request
        // went out; only an answer still unfinished is spoilt by one.
        const ssize_t n = ::read(port_, bytes, sizeof bytes);
        const int read_error = n < 0 ? errno : 0;
        if (read_error == EINTR)
            continue;
        if (DeviceGone(read_error)) {
            result = kTransferPortGone;
            break;
        }
        if (n > 0)
            end.Feed(bytes, static_cast<unsigned>(n), std::chrono::steady_clock::now());
        serial_icounter_struct now_counts{};
        if (!end.Complete() && counts && LineErrorCounts(port_, now_counts) &&
            LineErrorsSince(base_counts, now_counts)) {
            result = kTransferLineError;
            break;
        }
        if (n == 0 || (n < 0 && read_error != EAGAIN)) {
            if (++failed_waits > kMaxFailedWaits) {
                result = kTransferLineError;
                break;
            }
        }
    }
    count = end.count();
    last_line = end.notes();
    line_seen += last_line;
    last_timing.answer_ms = end.FirstAnswerMs();
    return result;
}
