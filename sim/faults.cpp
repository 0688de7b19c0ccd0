// The bad days of the simulated instrument: answers spoilt, delayed or withheld as the options say,
// and the record faults of its boot loader.
#include "sim/instrument.h"

#include <algorithm>
#include <cstdio>

#include "sim/instrument_detail.h"

using namespace sim_detail;

void Instrument::Answer(std::string answer, int link_mode, std::size_t request_chars, double now,
                        JsonLine& entry, std::vector<Reply>& out) {
    Reply reply;
    std::string faults;
    auto fault = [&](const char* name) {
        if (!faults.empty())
            faults += ",";
        faults += name;
    };
    ++answers_;
    if (options_.bad_checksum) {
        answer = SpoilChecksum(std::move(answer), link_mode);
        fault("bad-checksum");
    }
    if (options_.garbage) {
        const std::string_view end = TerminatorOf(link_mode);
        answer = garbage(answer.size() - end.size(), end, answers_);
        fault("garbage");
    }
    if (options_.line_error) {
        reply.kind = Reply::Kind::Break;
        answer.clear();
        fault("line-error");
    }
    if (options_.slow_gap_ms > 0) {
        reply.gap_ms = options_.slow_gap_ms;
        fault("slow");
    }
    if (options_.pace) {
        // The request took its characters' time to arrive; the answer takes its own to leave.
        reply.char_us = Listening().CharacterMicroseconds();
        reply.not_before = frame_start_ + static_cast<double>(request_chars) * reply.char_us / 1e6;
    } else {
        reply.not_before = now;
    }
    reply.bytes = answer;
    entry.Text("answer", answer);
    if (!faults.empty())
        entry.Text("fault", faults);
    out.push_back(std::move(reply));
}

void Instrument::LoaderReply(std::string bytes, std::size_t request_chars, double now, bool flash_write,
                             std::vector<Reply>& out) {
    Reply reply;
    reply.bytes = std::move(bytes);
    if (options_.pace) {
        reply.char_us = Listening().CharacterMicroseconds();
        reply.not_before = frame_start_ + static_cast<double>(request_chars) * reply.char_us / 1e6;
    } else {
        reply.not_before = now;
    }
    if (flash_write)
        reply.not_before += options_.flash_ms / 1000.0;
    out.push_back(std::move(reply));
}

Instrument::RuleState* Instrument::StrikingRule(const std::vector<std::uint8_t>& packet, long position) {
    for (auto& state : rules_) {
        // A fault strikes the first upload that reaches its record, resends of that packet
        // included; anything else that arrives afterwards means that upload is over.
        if (state.struck && !options_.faults_every_upload && packet != state.struck_packet) {
            state.struck = false;
            state.armed = false;
        }
    }
    if (position < 0)
        return nullptr;
    for (auto& state : rules_) {
        if (state.armed && state.rule.record == position) {
            state.struck = true;
            state.struck_packet = packet;
            return &state;
        }
    }
    return nullptr;
}

bool Instrument::StreamsAfter(std::string_view request) {
    if (streaming_)
        return true;
    if (options_.stream_after.empty() || request != options_.stream_after)
        return false;
    streaming_ = true;
    JsonLine entry("stream");
    entry.Text("after", request).Number("every_ms", options_.stream_ms);
    log_.Write(entry);
    return true;
}
