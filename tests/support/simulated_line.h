// The simulated instrument on a line that this build's serial port opens, for the serial cases
// both backends must pass alike: qx470-sim on a pseudo-terminal that the POSIX port opens by its
// name, or the same program published as a COM port of the Wine prefix for the Win32 port. Each
// backend's test program links the one definition of these functions that fits it
// (simulated_line_posix.cpp, simulated_line_win32.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

class SimulatedLine {
  public:
    virtual ~SimulatedLine() = default;

    // Whether the simulator serves its line.
    virtual bool ok() const = 0;
    // The name the port opens ("pts/N", "COM105").
    virtual std::string port() const = 0;
    // "/dev/pts/N": the line as the pseudo-terminal shim names it.
    virtual std::string tty() const = 0;
    // The wire log's entries of one kind ("start", "frame", "wake", "packet", ...), in order.
    virtual std::vector<std::string> Entries(const std::string& event) const = 0;
};

// qx470-sim started with `options` (its command-line options) on a line of its own.
std::unique_ptr<SimulatedLine> ServeSimulatedLine(const std::string& options);

// A port name that no device of this machine has.
std::string MissingPortName();

// A file of this machine by its path, as the test program reaches it (under Wine through Z:).
std::string ReadHostFile(const std::string& path);
void RemoveHostFile(const std::string& path);
