// The simulated instrument for tests under Wine: the native qx470-sim started from the Windows
// test on a pseudo-terminal of its own, published as a COM port of this Wine prefix.
//
// Wine starts a Linux program with CreateProcess but neither waits for it nor reports its exit
// status, so everything travels through files: the simulator's pid file, its first line of
// output (the pseudo-terminal's path), its wire log and its exit status file. It is stopped by
// running the system's kill with its pid.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/utf16.h"
#include "tests/support/wire_log.h"

namespace winsim {

using text::Widen;

// "Z:\path\to\file" for a Linux path.
inline std::wstring DosPath(const std::string& unix_path) {
    std::wstring w = L"Z:" + Widen(unix_path);
    for (wchar_t& c : w)
        if (c == L'/')
            c = L'\\';
    return w;
}

inline std::string ReadUnixFile(const std::string& unix_path) {
    HANDLE h = CreateFileW(DosPath(unix_path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(h);
    return text;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether a directory entry exists. Unlike GetFileAttributes, this also sees a link to a
// character device (which Wine refuses to stat through the DOS name).
inline bool EntryExists(const std::string& unix_path) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(DosPath(unix_path).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

inline std::string Prefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix ? prefix : std::string(ZORVANE_BINARY_DIR) + "/wineprefix";
}

// Runs a Linux program and lets it go (Wine does not wait for it).
inline bool RunUnix(const std::string& program, const std::string& arguments, HANDLE output = nullptr) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (output) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = output;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + DosPath(program) + L"\" " + Widen(arguments);
    // For a Linux program Wine fills the process information with values that are no handles of
    // ours: they are left alone, for closing them could close anything.
    return CreateProcessW(DosPath(program).c_str(), command.data(), nullptr, nullptr, output != nullptr, 0,
                          nullptr, nullptr, &si, &pi) != FALSE;
}

class WineSim {
  public:
    // `options`: further qx470-sim options (faults, protocol). `program`: another native program
    // that serves a line the same way (--link, --pidfile, --status, the path on its first line).
    // `com_number`: this COM port number only (0: the first free one from 100 on).
    explicit WineSim(const std::string& options = "",
                     const std::string& program = std::string(ZORVANE_NATIVE_DIR) + "/qx470-sim",
                     int com_number = 0) {
        // A COM number of our own: the lock file is held (and deleted) for this object's life,
        // and parallel tests of the same prefix skip numbers that are taken.
        const std::string dosdevices = Prefix() + "/dosdevices";
        const int first = com_number ? com_number : 100, last = com_number ? com_number + 1 : 250;
        for (int n = first; n < last && lock_ == INVALID_HANDLE_VALUE; ++n) {
            const std::string link = dosdevices + "/com" + std::to_string(n);
            lock_ = CreateFileW(DosPath(link + ".serial-test-lock").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (lock_ == INVALID_HANDLE_VALUE)
                continue;
            if (EntryExists(link)) {
                CloseHandle(lock_); // a link someone else made
                lock_ = INVALID_HANDLE_VALUE;
                continue;
            }
            com_ = "COM" + std::to_string(n);
            link_ = link;
        }
        if (com_.empty())
            return;
        dir_ = link_ + ".serial-test";
        CreateDirectoryW(DosPath(dir_).c_str(), nullptr);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileW(DosPath(dir_ + "/out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        const std::string arguments = "--link " + link_ + " --pidfile " + dir_ + "/pid --status " + dir_ +
                                      "/status --log " + dir_ + "/wire.jsonl " + options;
        const bool started = RunUnix(program, arguments, out);
        CloseHandle(out);
        if (!started)
            return;
        // The link appears once the line is served.
        for (int i = 0; i < 500 && !ok_; ++i) {
            ok_ = EntryExists(link_) && !ReadUnixFile(dir_ + "/out").empty();
            if (!ok_)
                Sleep(10);
        }
        const std::string out_text = ReadUnixFile(dir_ + "/out");
        tty_ = out_text.substr(0, out_text.find('\n'));
        // A held line (--held) cannot be opened by anyone, so nobody can take it either.
        if (ok_ && options.find("--held") == std::string::npos)
            ok_ = HoldTerminal();
    }

    ~WineSim() {
        Stop();
        for (const char* name : {"/out", "/pid", "/status", "/wire.jsonl", "/held"})
            DeleteFileW(DosPath(dir_ + name).c_str());
        RemoveDirectoryW(DosPath(dir_).c_str());
        if (lock_ != INVALID_HANDLE_VALUE)
            CloseHandle(lock_);
    }

    bool ok() const { return ok_; }
    const std::string& com() const { return com_; }
    // "/dev/pts/N": the line as the test shim sees it.
    const std::string& tty() const { return tty_; }
    // The exit status line ("records=N verified=yes|no version=TEXT state=..."), once stopped.
    std::string StatusLine() const {
        const std::string text = ReadUnixFile(dir_ + "/status");
        return text.substr(0, text.find('\n'));
    }

    // The wineserver runs in a session of its own without a controlling terminal, and it opens
    // ports without O_NOCTTY: the first pseudo-terminal it opens would become its controlling
    // terminal, and when the simulator closes its end the server gets SIGHUP and dumps all its
    // objects on stderr. A small session of ours takes the line as its controlling terminal first
    // (and ends with the line's hang-up).
    bool HoldTerminal() {
        const std::string held = dir_ + "/held";
        RunUnix("/usr/bin/setsid", "/bin/sh -c \"exec 3<>" + tty_ + " && echo $$ > " + held + ".tmp && mv " +
                                       held + ".tmp " + held +
                                       " && exec /bin/sleep 3600 </dev/null >/dev/null 2>&1\"");
        for (int i = 0; i < 300; ++i) {
            holder_ = ReadUnixFile(held);
            if (!holder_.empty())
                return true;
            Sleep(10);
        }
        return false;
    }

    // Ends the simulator and waits for its exit status line.
    void Stop() {
        if (stopped_ || dir_.empty())
            return;
        stopped_ = true;
        std::string pid;
        for (int i = 0; i < 100 && (pid = ReadUnixFile(dir_ + "/pid")).empty(); ++i)
            Sleep(10);
        if (!pid.empty()) {
            RunUnix("/bin/kill", pid.substr(0, pid.find('\n')));
            for (int i = 0; i < 300 && ReadUnixFile(dir_ + "/status").empty(); ++i)
                Sleep(10);
        }
        // The terminal's holder goes whatever became of the simulator: it inherited the test run's
        // output, and a test runner waits for that output to close.
        if (!holder_.empty())
            RunUnix("/bin/kill", holder_.substr(0, holder_.find('\n')));
    }

    // The wire log's entries of one kind ("frame", "wake", "packet"), in order.
    std::vector<std::string> Entries(const std::string& event) const {
        std::vector<std::string> found;
        for (const std::string& line : Lines(ReadUnixFile(dir_ + "/wire.jsonl")))
            if (line.find("\"event\":\"" + event + "\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

    // The wire log's last `count` entries of any kind, for a failure's message.
    std::string Tail(std::size_t count) const {
        const std::vector<std::string> lines = Lines(ReadUnixFile(dir_ + "/wire.jsonl"));
        std::string tail;
        for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
            tail += lines[i] + "\n";
        return tail;
    }

  private:
    HANDLE lock_ = INVALID_HANDLE_VALUE;
    std::string com_, link_, dir_, tty_;
    std::string holder_; // pid of the session holding the line as its controlling terminal
    bool ok_ = false;
    bool stopped_ = false;
};

using wire_log::LogNumber;
using wire_log::LogText;

} // namespace winsim
