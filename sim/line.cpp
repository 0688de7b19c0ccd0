#include "sim/line.h"

#include "serial/termios_speed.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

unsigned CustomLineSpeed(int fd); // line_speed.cpp

namespace {

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

} // namespace

const char* ParityName(Parity parity) {
    switch (parity) {
    case Parity::None:
        return "none";
    case Parity::Odd:
        return "odd";
    case Parity::Even:
        return "even";
    case Parity::Mark:
        return "mark";
    case Parity::Space:
        return "space";
    }
    return "none";
}

double LineSettings::CharacterMicroseconds() const {
    const int bits = 1 + 8 + (parity == Parity::None ? 0 : 1) + stop_bits;
    return baud ? bits * 1e6 / baud : 0.0;
}

bool SettingsMatch(const LineSettings& own, const LineSettings& sent, bool pseudo_terminal) {
    if (own.baud != sent.baud || own.stop_bits != sent.stop_bits)
        return false;
    if (!pseudo_terminal)
        return own.parity == sent.parity;
    auto visible = [](Parity p) { return p == Parity::Even ? Parity::None : p; };
    return visible(own.parity) == visible(sent.parity);
}

SimLine::~SimLine() {
    RemoveLink();
    Cut();
}

bool SimLine::OpenPseudoTerminal(std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        error = ErrnoText("posix_openpt");
        return false;
    }
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        error = ErrnoText("unlockpt");
        close(master);
        return false;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = ErrnoText("ptsname");
        close(master);
        return false;
    }
    int keeper = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (keeper < 0) {
        error = ErrnoText(name);
        close(master);
        return false;
    }
    // A raw line: no echo of what we send, no translation of carriage returns. The speed stays at
    // the kernel's default until the program sets its own.
    MakeRaw(keeper);
    fd_ = master;
    keeper_fd_ = keeper;
    pseudo_terminal_ = true;
    path_ = name;
    HoldAsControllingTerminal(name);
    return true;
}

bool SimLine::LockSlave(std::string& error) {
    int lock = 1;
    if (!pseudo_terminal_ || ioctl(fd_, TIOCSPTLCK, &lock) != 0) {
        error = pseudo_terminal_ ? ErrnoText("TIOCSPTLCK") : "only a pseudo-terminal can be held";
        return false;
    }
    return true;
}

// A terminal that is nobody's controlling terminal becomes the controlling terminal of the first
// session leader that opens it without O_NOCTTY. Wine's server opens serial ports that way and runs
// in a session of its own: it would take our line, and when the line closes the kernel would hang
// the server up (it then dumps its state and the other Wine programs lose it). So a small child
// process, leader of a session of its own, holds the line as its controlling terminal for as long
// as the line lives. It ends when the line is cut (hang-up) or when its pipe closes.
void SimLine::HoldAsControllingTerminal(const char* name) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return;
    long max_fd = sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536)
        max_fd = 65536;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls here: the simulator may run in a threaded test program.
        // Every descriptor but the pipe's reading end goes: a line or pipe of another simulator
        // in the same process must not be kept open by this one's holder.
        const int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            if (null_fd >= 0)
                dup2(null_fd, fd);
        for (int fd = 3; fd < max_fd; ++fd)
            if (fd != pipe_fds[0])
                close(fd);
        if (setsid() >= 0) {
            const int tty = open(name, O_RDWR);
            if (tty >= 0)
                ioctl(tty, TIOCSCTTY, 0);
        }
        char c;
        while (read(pipe_fds[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(pipe_fds[0]);
    if (pid < 0) {
        close(pipe_fds[1]);
        return;
    }
    fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
    holder_pid_ = pid;
    holder_pipe_ = pipe_fds[1];
}

bool SimLine::OpenPort(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = ErrnoText(path.c_str());
        return false;
    }
    if (!isatty(fd)) {
        error = path + ": not a terminal";
        close(fd);
        return false;
    }
    MakeRaw(fd);
    fd_ = fd;
    pseudo_terminal_ = false;
    path_ = path;
    return true;
}

LineSettings SimLine::Seen() const {
    LineSettings seen;
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0)
        return seen;
    seen.baud = BaudOfTermiosSpeed(cfgetospeed(&t));
    if (seen.baud == 0)
        seen.baud = CustomLineSpeed(fd_);
    seen.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    const bool odd = t.c_cflag & PARODD;
    const bool stick = t.c_cflag & CMSPAR;
    if (t.c_cflag & PARENB)
        seen.parity = stick ? (odd ? Parity::Mark : Parity::Space) : (odd ? Parity::Odd : Parity::Even);
    else if (pseudo_terminal_ && stick) // the kernel dropped PARENB but kept the rest
        seen.parity = odd ? Parity::Mark : Parity::Space;
    else if (pseudo_terminal_ && odd)
        seen.parity = Parity::Odd;
    else
        seen.parity = Parity::None;
    return seen;
}

void SimLine::Configure(const LineSettings& settings) {
    if (fd_ < 0 || pseudo_terminal_)
        return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return;
    const speed_t speed = TermiosSpeed(settings.baud);
    if (speed) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    t.c_cflag &= ~(CSTOPB | PARENB | PARODD | CMSPAR | CSIZE);
    t.c_cflag |= CS8;
    if (settings.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    switch (settings.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        t.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    tcsetattr(fd_, TCSADRAIN, &t);
}

long SimLine::Read(char* buffer, std::size_t size) {
    if (fd_ < 0)
        return -1;
    const ssize_t n = read(fd_, buffer, size);
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1;
}

bool SimLine::Write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (fd_ < 0)
            return false;
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // Nobody reads the program's end: wait a little for room, then give up.
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
            return false;
    }
    return true;
}

bool SimLine::SendBreak() {
    if (fd_ < 0 || pseudo_terminal_)
        return false;
    return tcsendbreak(fd_, 0) == 0;
}

void SimLine::Drain(double max_seconds) {
    const int fd = pseudo_terminal_ ? keeper_fd_ : fd_;
    if (fd < 0)
        return;
    if (!pseudo_terminal_) {
        tcdrain(fd);
        return;
    }
    // Our own descriptor of the slave sees the characters its reader has not taken yet. They reach
    // its queue a moment after we write them, so an empty queue counts only once something was
    // seen in it, or after a while.
    bool seen = false;
    for (double waited = 0; waited < max_seconds; waited += 0.001) {
        int pending = 0;
        if (ioctl(fd, FIONREAD, &pending) != 0)
            return;
        if (pending > 0)
            seen = true;
        else if (seen || waited >= 0.05)
            return;
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
}

void SimLine::Cut() {
    if (keeper_fd_ >= 0) {
        close(keeper_fd_);
        keeper_fd_ = -1;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (holder_pipe_ >= 0) {
        close(holder_pipe_);
        holder_pipe_ = -1;
    }
    if (holder_pid_ > 0) {
        waitpid(holder_pid_, nullptr, 0);
        holder_pid_ = -1;
    }
}

bool SimLine::PublishLink(const std::string& link_path, std::string& error) {
    const std::string temp = link_path + ".tmp." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(path_.c_str(), temp.c_str()) != 0) {
        error = ErrnoText(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), link_path.c_str()) != 0) {
        error = ErrnoText(link_path.c_str());
        unlink(temp.c_str());
        return false;
    }
    link_path_ = link_path;
    return true;
}

void SimLine::RemoveLink() {
    if (link_path_.empty())
        return;
    char target[512];
    const ssize_t n = readlink(link_path_.c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        if (path_ == target)
            unlink(link_path_.c_str());
    }
    link_path_.clear();
}
