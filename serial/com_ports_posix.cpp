// The serial ports of a Linux machine, from the kernel's tty class in sysfs.
#include "serial/com_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A tty is a serial port when a device with a driver stands behind it (virtual consoles and
// pseudo-terminals have none). Legacy 8250 ports are listed by the kernel whether or not a UART
// answers at their address; those report the port type 0 (unknown) and are left out.
bool IsSerialPort(const fs::path& tty) {
    std::error_code ec;
    if (!fs::exists(tty / "device" / "driver", ec))
        return false;
    std::ifstream type_file(tty / "type");
    int type = -1;
    if (type_file >> type && type == 0)
        return false;
    return true;
}

// ttyS2 before ttyS10: names compare by their letters, then by their number.
bool NaturalLess(const std::string& a, const std::string& b) {
    const auto split = [](const std::string& s) {
        std::size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
            --i;
        return std::make_pair(s.substr(0, i), i < s.size() ? std::stol(s.substr(i)) : -1L);
    };
    return split(a) < split(b);
}

} // namespace

void EnumerateComPorts(std::string& list) {
    std::vector<std::string> ports;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/sys/class/tty", ec)) {
        if (IsSerialPort(entry.path()))
            ports.push_back(entry.path().filename().string());
    }
    // The kernel lists its entries in no particular order; a stable one is offered instead.
    std::sort(ports.begin(), ports.end(), NaturalLess);
    for (const std::string& port : ports)
        list += port + ":";
}

std::map<std::string, std::string> ComPortFriendlyNames() {
    return {};
}
