// The simulated instrument as a whole: its state, what it hears, and its status line.
#include "sim/instrument.h"

#include <algorithm>
#include <cstdio>

#include "sim/instrument_detail.h"

using namespace sim_detail;

std::string StatusLine(const SimStatus& status) {
    return "records=" + std::to_string(status.records) + " verified=" + (status.verified ? "yes" : "no") +
           " version=" + status.version + " state=" + (status.in_loader ? "loader" : "instrument");
}

Instrument::Instrument(const SimOptions& options, const PackageInfo& package, EventLog& log,
                       bool pseudo_terminal)
    : options_(options), package_(package), log_(log), pseudo_terminal_(pseudo_terminal),
      protocol_(options.protocol), version_(options.version),
      loader_firmware_id_(options.loader_firmware_id.value_or(package.firmware_id)),
      loader_version_(options.loader_version.value_or(package.loader_version)),
      checker_(package.key, loader_firmware_id_, loader_version_) {
    for (const auto& rule : options.record_faults)
        rules_.push_back(RuleState{rule, true, false, {}});
    JsonLine start("start");
    start.Text("state", options.start_in_loader ? "loader" : "instrument")
        .Text("protocol", BusProtocolName(protocol_))
        .Number("address", options.address)
        .Number("address_length", options.address_length)
        .Settings("link", options.link)
        .Settings("loader_link", package.loader_link)
        .Text("version", version_);
    log_.Write(start);
    if (options.start_in_loader)
        EnterLoader("start");
}

LineSettings Instrument::Listening() const {
    return in_loader_ ? package_.loader_link : options_.link;
}

SimStatus Instrument::Status() const {
    return SimStatus{records_, verified_, version_, in_loader_};
}

std::vector<Reply> Instrument::Receive(std::string_view chars, const LineSettings& seen, double now) {
    std::vector<Reply> out;
    if (chars.empty())
        return out;
    // A boot loader whose image is complete starts it as soon as the program turns to anything but
    // records (its optional records, left out, will not come): the characters are then heard by
    // the new image.
    if (in_loader_ && checker_.ImageComplete() && !checker_.ImageVerified() && buffer_.empty() &&
        (!SettingsMatch(Listening(), seen, pseudo_terminal_) || chars.front() < 'G' || chars.front() > 'V'))
        Boot();
    if (!SettingsMatch(Listening(), seen, pseudo_terminal_)) {
        // Characters sent at another rate or framing arrive as noise: whatever was being collected
        // is spoilt with them.
        FlushJunk();
        JsonLine entry("noise");
        entry.Settings("line", seen).Settings("listening", Listening()).Text("raw", chars);
        if (!buffer_.empty())
            entry.Text("lost", buffer_);
        log_.Write(entry);
        buffer_.clear();
        return out;
    }
    seen_ = seen;
    for (const char c : chars) {
        Take(c, now, out);
        // A cut line hears nothing more.
        if (!out.empty() && out.back().kind == Reply::Kind::Cut)
            break;
    }
    return out;
}

void Instrument::Quiet() {
    if (!in_loader_ && protocol_ == BusProtocol::ModbusRtu && !buffer_.empty()) {
        Junk(buffer_);
        buffer_.clear();
    }
    FlushJunk();
}

void Instrument::LeaveLoader(const char* why) {
    if (!in_loader_)
        return;
    in_loader_ = false;
    buffer_.clear();
    JsonLine state("state");
    state.Text("state", "instrument")
        .Text("why", why)
        .Text("version", version_)
        .Settings("listening", options_.link);
    log_.Write(state);
}

void Instrument::Junk(std::string_view chars) {
    junk_ += chars;
}

void Instrument::FlushJunk() {
    if (junk_.empty())
        return;
    JsonLine entry("ignored");
    entry.Settings("line", seen_).Text("raw", junk_).Text("reason", "not a frame of the current protocol");
    log_.Write(entry);
    junk_.clear();
}
