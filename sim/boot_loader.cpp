// The simulated boot loader: its identity, the records it checks and takes, and the start of the
// new image.
#include "sim/instrument.h"

#include <algorithm>
#include <cstdio>

#include "sim/instrument_detail.h"

using namespace sim_detail;

std::string Instrument::Identity(std::uint16_t firmware_id) const {
    return {static_cast<char>(firmware_id >> 8), static_cast<char>(firmware_id & 0xFF),
            static_cast<char>(loader_version_ >> 8), static_cast<char>(loader_version_ & 0xFF)};
}

void Instrument::HandlePacket(const std::string& raw, double now, std::vector<Reply>& out) {
    JsonLine entry("packet");
    entry.Settings("line", seen_).Text("raw", raw + "\n");
    const std::vector<std::uint8_t> packet = decode_buffer(raw);
    const std::size_t chars = raw.size() + 1;
    if (StreamsAfter("packet")) {
        entry.Text("verdict", "not answered").Text("fault", "stream");
        return log_.Write(entry);
    }
    if (raw.empty() || raw.size() % 2 != 0) {
        StrikingRule(packet, -1);
        const std::string reply(1, kRefusal);
        entry.Text("kind", "malformed").Text("verdict", "refused").Text("answer", reply);
        LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }
    if (!package_.loader_query.empty() && packet == package_.loader_query) {
        StrikingRule(packet, -1);
        std::string reply = options_.loader_identity ? Identity(loader_firmware_id_) : std::string(1, 'U');
        switch (options_.query_fault) {
        case QueryFault::None:
            break;
        case QueryFault::Refuse:
            reply.assign(1, static_cast<char>(options_.query_fault_value));
            entry.Text("fault", "query-refuse");
            break;
        case QueryFault::ShortReply:
            reply =
                Identity(loader_firmware_id_).substr(0, static_cast<std::size_t>(options_.query_fault_value));
            entry.Text("fault", "query-short");
            break;
        case QueryFault::Silent:
            reply.clear();
            entry.Text("fault", "query-silent");
            break;
        }
        entry.Text("kind", "query").Text("answer", reply);
        if (!reply.empty())
            LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }

    // A program that missed the "U" for a record, or had it too late, sends the record again. The
    // loader, which has taken it, does not take it twice: it acknowledges the copy again or, strict,
    // refuses it as a repeat. Either way it reads and checks the copy as it would a new record
    // first, so its answer comes no sooner than the copy's characters take on the line.
    if (!last_taken_.empty() && packet == last_taken_) {
        const bool refused = options_.copy_refusal.has_value();
        const std::string reply = refused ? std::string(1, static_cast<char>(*options_.copy_refusal)) : "U";
        entry.Text("kind", "record")
            .Number("record", static_cast<long>(checker_.RecordsTaken()))
            .Number("size", static_cast<long long>(packet.size()))
            .Text("verdict",
                  refused ? "taken before, refused as a repeat" : "taken before, acknowledged again")
            .Text("answer", reply);
        if (refused)
            entry.Text("fault", "copy-refused");
        LoaderReply(reply, chars, now, false, out);
        Reply& answer = out.back();
        answer.not_before = std::max(answer.not_before, now + static_cast<double>(chars) *
                                                                  Listening().CharacterMicroseconds() / 1e6);
        return log_.Write(entry);
    }

    // The record the loader expects: 0 for an announcement (which always starts a new upload),
    // else the data record after the last one taken.
    const long position = checker_.Announced() && packet.size() != kAnnounceRecordSize
                              ? static_cast<long>(checker_.RecordsTaken()) + 1
                              : 0;
    entry.Text("kind", "record")
        .Number("record", position)
        .Number("size", static_cast<long long>(packet.size()));
    if (position == options_.lose_packet_record && !packet_lost_) {
        // Noise on the line: the loader never recognises the packet, so it neither takes nor
        // answers it.
        packet_lost_ = true;
        entry.Text("fault", "lost-packet").Text("verdict", "not received");
        return log_.Write(entry);
    }
    if (RuleState* rule = StrikingRule(packet, position)) {
        std::string reply;
        switch (rule->rule.fault) {
        case RecordFault::Refuse:
            reply.assign(1, static_cast<char>(rule->rule.value));
            entry.Text("fault", "refuse");
            break;
        case RecordFault::Silent:
            entry.Text("fault", "silent");
            break;
        case RecordFault::ShortReply:
            reply = Identity(loader_firmware_id_).substr(0, static_cast<std::size_t>(rule->rule.value));
            entry.Text("fault", "short-reply");
            break;
        case RecordFault::Identity:
            reply = Identity(loader_firmware_id_);
            entry.Text("fault", "identity");
            break;
        case RecordFault::WrongIdentity:
            reply = Identity(static_cast<std::uint16_t>(loader_firmware_id_ ^ 0xA5A5));
            entry.Text("fault", "wrong-identity");
            break;
        case RecordFault::Cut:
            entry.Text("fault", "cut").Text("verdict", "line cut");
            log_.Write(entry);
            Reply cut;
            cut.kind = Reply::Kind::Cut;
            out.push_back(std::move(cut));
            return;
        }
        entry.Text("verdict", "not taken").Text("answer", reply);
        if (!reply.empty())
            LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }

    const RecordVerdict verdict = checker_.Take(packet);
    // The whole image arrived but the loader's own check of it fails.
    const bool final_check_failed =
        verdict == RecordVerdict::Accepted && checker_.ImageVerified() && options_.final_check_fails;
    entry.Text("verdict", final_check_failed ? "image check failed" : RecordVerdictName(verdict));
    if (verdict == RecordVerdict::ImageCorrupt) {
        JsonLine verify("verify");
        verify.Flag("ok", false).Number("records", static_cast<long long>(records_));
        log_.Write(verify);
    }
    if (verdict != RecordVerdict::Accepted) {
        const std::string reply(1, kRefusal);
        entry.Text("answer", reply);
        LoaderReply(reply, chars, now, false, out);
        return log_.Write(entry);
    }
    // A sector erase before this record: its answer comes later than the program waits for it.
    const bool late = position == options_.late_ack_record;
    if (late || final_check_failed)
        entry.Text("fault", late && final_check_failed ? "late-ack,final-check"
                            : late                     ? "late-ack"
                                                       : "final-check");
    if (final_check_failed) {
        // The last record is refused, and the loader stays where it is instead of starting the
        // image.
        JsonLine verify("verify");
        verify.Flag("ok", false)
            .Number("records", static_cast<long long>(records_ + 1))
            .Text("fault", "final-check");
        log_.Write(verify);
        const std::string reply(1, kRefusal);
        entry.Text("answer", reply);
        LoaderReply(reply, chars, now, true, out);
        if (late)
            out.back().not_before += options_.late_ack_ms / 1000.0;
        return log_.Write(entry);
    }
    if (packet.size() == kAnnounceRecordSize) {
        records_ = 1;
        verified_ = false;
        last_taken_.clear();
    } else {
        ++records_;
        last_taken_ = packet;
    }
    const bool lose_answer = position == options_.lose_answer_record && !answer_lost_;
    const bool double_ack = position == options_.double_ack_record && !ack_doubled_;
    answer_lost_ = answer_lost_ || lose_answer;
    ack_doubled_ = ack_doubled_ || double_ack;
    if (lose_answer) {
        // Taken, but the "U" never reaches the program.
        entry.Text("answer", "").Text("fault", "lost-answer");
    } else {
        if (double_ack)
            entry.Text("fault", "double-ack");
        entry.Text("answer", double_ack ? "UU" : "U");
        LoaderReply(double_ack ? "UU" : "U", chars, now, true, out);
        if (late)
            out.back().not_before += options_.late_ack_ms / 1000.0;
    }
    log_.Write(entry);
    if (checker_.ImageVerified())
        Boot();
}

void Instrument::Idle(double seconds) {
    if (in_loader_ && checker_.ImageComplete() && !checker_.ImageVerified() && seconds >= 1.0)
        Boot();
}

void Instrument::EnterLoader(const char* why) {
    in_loader_ = true;
    buffer_.clear();
    checker_.Reset();
    records_ = 0;
    last_taken_.clear();
    verified_ = false;
    JsonLine state("state");
    state.Text("state", "loader").Text("why", why).Settings("listening", package_.loader_link);
    log_.Write(state);
}

void Instrument::Boot() {
    const ImageIdentity& identity = checker_.Identity();
    JsonLine verify("verify");
    verify.Flag("ok", true)
        .Number("records", static_cast<long long>(records_))
        .Text("version", identity.version_text);
    log_.Write(verify);
    in_loader_ = false;
    buffer_.clear();
    protocol_ = BusProtocol::Tulm;
    // An image that started but still reports the old version (a bad build of the firmware).
    if (!options_.keep_version)
        version_ = identity.version_text;
    verified_ = true;
    ++boots_;
    JsonLine state("state");
    state.Text("state", "instrument")
        .Text("why", "image started")
        .Text("version", version_)
        .Settings("listening", options_.link);
    log_.Write(state);
}
