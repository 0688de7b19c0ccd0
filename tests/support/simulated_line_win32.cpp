// The simulated line of the Win32 port's tests under Wine: the native qx470-sim on a
// pseudo-terminal of its own, published as a COM port of this Wine prefix (tests/support/wine_sim.h).
#include "tests/support/simulated_line.h"

#include <windows.h>

#include "tests/support/wine_sim.h"

namespace {

class WineLine : public SimulatedLine {
  public:
    explicit WineLine(const std::string& options) : sim_(options) {}

    bool ok() const override { return sim_.ok(); }
    std::string port() const override { return sim_.com(); }
    std::string tty() const override { return sim_.tty(); }
    std::vector<std::string> Entries(const std::string& event) const override { return sim_.Entries(event); }

  private:
    winsim::WineSim sim_;
};

} // namespace

std::unique_ptr<SimulatedLine> ServeSimulatedLine(const std::string& options) {
    return std::make_unique<WineLine>(options);
}

// Above the numbers the simulators take (from 100 to 249), and linked by nobody.
std::string MissingPortName() {
    return "COM251";
}

std::string ReadHostFile(const std::string& path) {
    return winsim::ReadUnixFile(path);
}

void RemoveHostFile(const std::string& path) {
    DeleteFileW(winsim::DosPath(path).c_str());
}
