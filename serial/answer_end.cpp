#include "serial/answer_end.h"

#include <algorithm>
#include <cstring>

#include "serial/link_mode.h"
#include "serial/sio.h"

namespace {

constexpr std::uint8_t kFrameStart = '#';
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kLoaderAccepted = 'U';
// Noise a line may add to a reception beyond its echo and its answer before the reception counts
// as full: a line that streams bytes without ever forming an answer must still be given up.
constexpr unsigned kNoiseAllowance = 8;

// Whether a TULM request is a write: its request flag (0x10 of body byte 1, the frame's fourth and
// fifth characters, whatever the address length) is clear. The instrument answers a write with a
// frame that is the request's exact copy.
bool TulmWrite(const std::vector<std::uint8_t>& sent) {
    constexpr unsigned kRequestFlagHighNibble = 0x10 >> 4;
    if (sent.size() < 5 || sent[0] != kFrameStart)
        return false;
    const unsigned high = static_cast<unsigned>(sent[3]) - 'G';
    return high < 16 && (high & kRequestFlagHighNibble) == 0;
}

} // namespace

AnswerEnd::AnswerEnd(const Rules& rules, std::uint8_t* answer, Clock::time_point start)
    : rules_(rules), answer_(answer), start_(start), last_(start) {
    if (rules.sent != nullptr && rules.sent_length > 0)
        sent_.assign(rules.sent, rules.sent + rules.sent_length);
    echo_open_ = !sent_.empty();
}

void AnswerEnd::Feed(const std::uint8_t* bytes, unsigned length, Clock::time_point at) {
    if (length == 0)
        return;
    last_ = at;
    for (unsigned i = 0; i < length && !complete_; ++i) {
        ++notes_.heard;
        Take(bytes[i]);
    }
    const unsigned reception_limit = rules_.maximum + static_cast<unsigned>(sent_.size()) + kNoiseAllowance;
    if (!full_ && !complete_ && (count_ >= rules_.maximum || notes_.heard >= reception_limit)) {
        // The answer can no longer become complete: the line has two more waits to fall silent.
        full_ = true;
        full_deadline_ = at + std::chrono::milliseconds(2 * rules_.wait_ms);
    }
}

void AnswerEnd::Take(std::uint8_t byte) {
    // A TULM answer begins at its start character: what a line puts before it (a byte at each
    // turn of an unbiased line's direction) is noise.
    const bool tulm = rules_.link_mode == kLinkTulm;
    if (tulm && count_ == 0 && held_ == 0 && byte != kFrameStart) {
        ++notes_.stray;
        return;
    }
    if (echo_open_) {
        if (held_ < sent_.size() && byte == sent_[held_]) {
            ++held_;
            if (held_ < sent_.size())
                return;
            // The whole request has come back. A Modbus device answers a write of a single coil
            // with a copy of the request, so there the copy is the answer unless more follows it:
            // in Modbus RTU, which only silence ends, it is held until then; in Modbus ASCII it is
            // complete by its line feed, and an echoing converter's copy taken for the answer only
            // makes a silent instrument look awake for one more read.
            if (rules_.link_mode == kLinkModbusRtu)
                return;
            // A TULM write is answered by its own copy in the same way, complete by its carriage
            // return; a read's answer never equals the read.
            if (rules_.link_mode == kLinkModbusAscii || (tulm && TulmWrite(sent_))) {
                ReleaseHeld();
                return;
            }
            held_ = 0;
            echo_open_ = false;
            ++notes_.echoes;
            return;
        }
        // The reception leaves the request: the bytes held were the answer's own (a partial echo
        // is no echo), unless the whole request was held, which then was an echo after all.
        if (held_ == sent_.size()) {
            held_ = 0;
            ++notes_.echoes;
        }
        ReleaseHeld();
        if (tulm && count_ == 0 && byte != kFrameStart) {
            ++notes_.stray;
            return;
        }
    }
    Keep(byte);
}

void AnswerEnd::Keep(std::uint8_t byte) {
    // A start character inside a TULM answer begins a new one: what came before was noise.
    if (rules_.link_mode == kLinkTulm && byte == kFrameStart && count_ > 0) {
        notes_.stray += count_;
        std::memset(answer_, 0, count_);
        count_ = 0;
    }
    // Once the answer is full, further characters are read and dropped.
    if (count_ >= rules_.maximum)
        return;
    answer_[count_++] = byte;
    if (!kept_any_) {
        kept_any_ = true;
        first_kept_ = last_;
    }
    complete_ = EndRuleMet();
}

double AnswerEnd::FirstAnswerMs() const {
    if (!kept_any_)
        return -1.0;
    return std::chrono::duration<double, std::milli>(first_kept_ - start_).count();
}

void AnswerEnd::ReleaseHeld() {
    const unsigned held = held_;
    held_ = 0;
    echo_open_ = false;
    for (unsigned i = 0; i < held && !complete_; ++i)
        Keep(sent_[i]);
}

bool AnswerEnd::EndRuleMet() const {
    const std::uint8_t last = answer_[count_ - 1];
    switch (rules_.link_mode) {
    case kLinkTulm:
    case kLinkDcon:
        return last == kCarriageReturn;
    case kLinkModbusAscii:
        return last == kLineFeed;
    default:
        // The loader's answers end by a quiet pause (QuietEnds); Modbus RTU and unknown modes end
        // only by silence.
        return false;
    }
}

bool AnswerEnd::QuietEnds() const {
    // In the loader's link every "U" is a whole answer, but a reply is one answer only when
    // nothing follows it within the pause: a second "U", or the rest of an identity whose first
    // byte is 0x55, must be seen before the transfer returns. Anything else ends by silence.
    if (rules_.link_mode != kLinkLoader || full_ || count_ + held_ == 0)
        return false;
    const auto accepted = [](std::uint8_t b) { return b == kLoaderAccepted; };
    return std::all_of(answer_, answer_ + count_, accepted) &&
           std::all_of(sent_.begin(), sent_.begin() + held_, accepted);
}

AnswerEnd::Clock::time_point AnswerEnd::SilenceEnds() const {
    return last_ + std::chrono::milliseconds(rules_.wait_ms);
}

int AnswerEnd::Check(Clock::time_point now) {
    if (complete_)
        return kTransferDone;
    if (full_ && now >= full_deadline_) {
        // The line never fell silent: what arrived is no answer.
        std::memset(answer_, 0, std::max<unsigned>(rules_.maximum, kAnswerClearBytes));
        count_ = 0;
        held_ = 0;
        return kTransferTimeout;
    }
    const auto pause = std::chrono::duration<double, std::milli>(rules_.pause_ms);
    if (QuietEnds() && now - last_ >= pause) {
        ReleaseHeld();
        return kTransferDone;
    }
    if (now >= SilenceEnds()) {
        // Bytes still held were no echo: a part of the request only, or (Modbus RTU) the whole of
        // it with nothing after, which is the device's own copy.
        ReleaseHeld();
        return count_ > 0 ? kTransferDone : kTransferTimeout;
    }
    return kAnswerPending;
}

std::uint32_t AnswerEnd::WaitMs(Clock::time_point now) const {
    if (complete_)
        return 0;
    Clock::time_point until = SilenceEnds();
    if (QuietEnds())
        until = std::min(until, last_ + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double, std::milli>(rules_.pause_ms)));
    if (full_)
        until = std::min(until, full_deadline_);
    if (until <= now)
        return 0;
    // Rounded up, so that a wait never ends just short of the time.
    return static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
}

double AnswerEnd::PauseLeftMs(Clock::time_point now) const {
    if (complete_ || !QuietEnds())
        return -1.0;
    const double left = rules_.pause_ms - std::chrono::duration<double, std::milli>(now - last_).count();
    return left > 0.0 ? left : 0.0;
}
