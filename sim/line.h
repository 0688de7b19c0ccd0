// The simulated instrument's end of the serial line: a pseudo-terminal it creates, or a tty it is
// given, with the line settings that the program on the other end has chosen.
#pragma once

#include <string>
#include <string_view>

enum class Parity { None, Odd, Even, Mark, Space };

const char* ParityName(Parity parity);

// What a receiver can tell about a character: the rate, the stop bits and the parity it was sent
// with. On a pseudo-terminal the program's data bits are not visible, and even parity cannot be
// told from none (the kernel clears PARENB but keeps PARODD and CMSPAR).
struct LineSettings {
    unsigned baud = 9600;
    int stop_bits = 1;
    Parity parity = Parity::None;

    bool operator==(const LineSettings&) const = default;
    // Microseconds one character takes on the wire: start bit, 8 data bits, parity, stop bits.
    double CharacterMicroseconds() const;
};

// Whether characters sent with `sent` reach a receiver set to `own`. On a pseudo-terminal even
// parity and no parity look alike and are both accepted.
bool SettingsMatch(const LineSettings& own, const LineSettings& sent, bool pseudo_terminal);

class SimLine {
  public:
    SimLine() = default;
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;
    ~SimLine();

    // A new pseudo-terminal pair, raw; the slave stays open on our side too, so that the program
    // may close and reopen it without hanging the line up and without losing its settings.
    bool OpenPseudoTerminal(std::string& error);
    // An existing tty: the simulator sets its own link settings on it (see Configure).
    bool OpenPort(const std::string& path, std::string& error);
    // Locks the pseudo-terminal's slave again: every later open of its path fails (EIO), as a port
    // that another program holds does. What is already open stays usable.
    bool LockSlave(std::string& error);

    // The path the program opens: the pseudo-terminal's slave or the given port.
    const std::string& Path() const { return path_; }
    bool IsPseudoTerminal() const { return pseudo_terminal_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // The settings characters now arrive with: on a pseudo-terminal those the program set on its
    // side; on a real port our own.
    LineSettings Seen() const;
    // Puts our own link settings on a real port (no effect on a pseudo-terminal, whose settings
    // belong to the program).
    void Configure(const LineSettings& settings);

    // Reads what has arrived (non-blocking). Returns the count, 0 for nothing, -1 when the line is
    // gone.
    long Read(char* buffer, std::size_t size);
    // Writes all of `bytes`, waiting for room at most a second. False if the line refused them.
    bool Write(std::string_view bytes);
    // Sends a break where the line can carry one. False on a pseudo-terminal, which cannot.
    bool SendBreak();
    // Waits (at most `max_seconds`) until the program has read what we sent: closing a
    // pseudo-terminal throws away whatever its other end has not read yet.
    void Drain(double max_seconds);
    // Closes our side: the program's end then sees the line gone.
    void Cut();

    // Publishes the slave under `link_path`: a symbolic link made under a temporary name and
    // renamed into place, so that whoever waits for the link finds a line that is already served.
    bool PublishLink(const std::string& link_path, std::string& error);
    // Removes the published link if it still points to this line.
    void RemoveLink();

  private:
    void HoldAsControllingTerminal(const char* name);

    int fd_ = -1;
    int keeper_fd_ = -1;
    // The process that holds the pseudo-terminal as its controlling terminal, and the pipe whose
    // closing tells it to end.
    int holder_pid_ = -1;
    int holder_pipe_ = -1;
    bool pseudo_terminal_ = false;
    std::string path_;
    std::string link_path_;
};
