// Fields of the simulated instrument's wire log, one JSON object a line, as the tests read them:
// the native tests that run the simulator on a thread and the tests under Wine that start it.
#pragma once

#include <cstdlib>
#include <string>

namespace wire_log {

// The number after "key": in the entry; -1 when the entry has no such field.
inline double LogNumber(const std::string& entry, const std::string& key) {
    const std::size_t at = entry.find("\"" + key + "\":");
    return at == std::string::npos ? -1.0 : std::atof(entry.c_str() + at + key.size() + 3);
}

// The raw text of the JSON string after "key": in the entry; empty when there is none.
inline std::string LogText(const std::string& entry, const std::string& key) {
    const std::size_t at = entry.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size() + 4;
    return entry.substr(start, entry.find('"', start) - start);
}

} // namespace wire_log
