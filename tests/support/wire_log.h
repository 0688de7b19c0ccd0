// Fields of the simulated instrument's wire log, one JSON object a line, as the tests read them:
// the native tests that run the simulator on a thread and the tests under Wine that start it.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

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

// Whether a packet entry is a copy of a record the loader had taken already (sent again because
// its "U" came late): acknowledged again or refused as a repeat, never taken twice.
inline bool TakenBefore(const std::string& packet_entry) {
    return LogText(packet_entry, "verdict").rfind("taken before", 0) == 0;
}

// The records the boot loader took, in the order they arrived, from its "packet" entries.
inline std::vector<long> RecordsTaken(const std::vector<std::string>& packet_entries) {
    std::vector<long> taken;
    for (const auto& entry : packet_entries)
        if (LogText(entry, "kind") == "record" && LogText(entry, "answer") == "U" && !TakenBefore(entry))
            taken.push_back(static_cast<long>(LogNumber(entry, "record")));
    return taken;
}

} // namespace wire_log
