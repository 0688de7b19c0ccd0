// Test-only LD_PRELOAD library that gives Linux pseudo-terminals the modem lines of a serial port.
//
// A pseudo-terminal refuses TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC; Wine then fails RTS control and
// aborts every pending wait for a port event. This library answers those requests on
// pseudo-terminal descriptors from a kept DTR/RTS state, and lets tcsetattr succeed where the
// kernel silently kept CS8 and cleared PARENB.
//
// With ZORVANE_SHIM_DIR set, it also serves the tests, per pseudo-terminal N (/dev/pts/N):
// - DIR/pts-N.log gets a line "SECONDS rts 0|1" for every RTS change and "SECONDS write COUNT" for
//   every write, SECONDS on the monotonic clock;
// - TIOCGICOUNT reports as break count the size of DIR/pts-N.breaks (0 when missing), so that a
//   test puts a break on the line by appending a byte to that file.
//
// With ZORVANE_SLOW_HOST set, resolving that host name takes ZORVANE_SLOW_HOST_MS milliseconds
// (10000 when unset) and then fails: a serial device server whose name takes long to resolve, so
// that a port's open blocks in the program's own process (natively and under Wine alike).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int modem_lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;

// The pseudo-terminal number of a slave descriptor, or -1 for any other descriptor.
static int pty_number(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    unsigned m = major(st.st_rdev);
    if (m < 136 || m > 143)
        return -1;
    return (int)((m - 136) * 256 + minor(st.st_rdev));
}

static int test_file(int pty, const char* suffix, char* path, size_t size) {
    const char* dir = getenv("ZORVANE_SHIM_DIR");
    if (!dir || pty < 0)
        return 0;
    snprintf(path, size, "%s/pts-%d.%s", dir, pty, suffix);
    return 1;
}

static void log_line(int pty, const char* what, int value) {
    char path[4096];
    if (!test_file(pty, "log", path, sizeof path))
        return;
    static ssize_t (*real_write)(int, const void*, size_t);
    if (!real_write)
        real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[96];
    int n = snprintf(line, sizeof line, "%lld.%09ld %s %d\n", (long long)ts.tv_sec, ts.tv_nsec, what, value);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    real_write(fd, line, (size_t)n);
    close(fd);
}

static void set_lines(int pty, int lines) {
    int old = __atomic_exchange_n(&modem_lines, lines, __ATOMIC_SEQ_CST);
    if ((old ^ lines) & TIOCM_RTS)
        log_line(pty, "rts", (lines & TIOCM_RTS) != 0);
}

int ioctl(int fd, unsigned long request, ...) {
    static int (*real_ioctl)(int, unsigned long, void*);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int pty;
    switch (request) {
    case TIOCMGET:
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
        if ((pty = pty_number(fd)) < 0)
            break;
        if (request == TIOCMGET)
            *(int*)arg = __atomic_load_n(&modem_lines, __ATOMIC_SEQ_CST);
        else if (request == TIOCMSET)
            set_lines(pty, *(int*)arg);
        else if (request == TIOCMBIS)
            set_lines(pty, modem_lines | *(int*)arg);
        else
            set_lines(pty, modem_lines & ~*(int*)arg);
        return 0;
    case TIOCGICOUNT: {
        char path[4096];
        if (!test_file(pty_number(fd), "breaks", path, sizeof path))
            break;
        struct stat st;
        struct serial_icounter_struct* counts = arg;
        memset(counts, 0, sizeof *counts);
        if (stat(path, &st) == 0)
            counts->brk = (int)st.st_size;
        return 0;
    }
    default:
        break;
    }
    return real_ioctl(fd, request, arg);
}

int tcsetattr(int fd, int action, const struct termios* tio) {
    static int (*real_tcsetattr)(int, int, const struct termios*);
    if (!real_tcsetattr)
        real_tcsetattr = (int (*)(int, int, const struct termios*))dlsym(RTLD_NEXT, "tcsetattr");
    int r = real_tcsetattr(fd, action, tio);
    if (r != 0 && errno == EINVAL && pty_number(fd) >= 0)
        return 0; // parity or size dropped by the pty
    return r;
}

ssize_t write(int fd, const void* buf, size_t count) {
    static ssize_t (*real_write)(int, const void*, size_t);
    if (!real_write)
        real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    ssize_t r = real_write(fd, buf, count);
    if (r > 0 && getenv("ZORVANE_SHIM_DIR"))
        log_line(pty_number(fd), "write", (int)r);
    return r;
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    static int (*real_getaddrinfo)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    if (!real_getaddrinfo)
        real_getaddrinfo = (int (*)(const char*, const char*, const struct addrinfo*,
                                    struct addrinfo**))dlsym(RTLD_NEXT, "getaddrinfo");
    const char* slow = getenv("ZORVANE_SLOW_HOST");
    if (slow && *slow && node && strcmp(node, slow) == 0) {
        const char* ms_text = getenv("ZORVANE_SLOW_HOST_MS");
        const long ms = ms_text ? strtol(ms_text, NULL, 10) : 10000;
        struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        return EAI_NONAME;
    }
    return real_getaddrinfo(node, service, hints, res);
}
