// The port labels of com_ports.h, the same on every system.
#include "serial/com_ports.h"

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string ComPortLabel(std::string_view name, std::string_view friendly_name) {
    std::string_view friendly = Trimmed(friendly_name);
    // "USB-SERIAL CH340 (COM3)": the device name is said once, in front.
    const std::string own = "(" + std::string(name) + ")";
    if (friendly.size() >= own.size() && friendly.substr(friendly.size() - own.size()) == own)
        friendly = Trimmed(friendly.substr(0, friendly.size() - own.size()));
    if (friendly.empty() || friendly == name)
        return std::string(name);
    return std::string(name) + " — " + std::string(friendly);
}
