/*
 * Holds outgoing bytes, each stamped with the time it may leave, and hands them to the line when
 * due. Put keeps the queue ordered by that time. Pump moves due bytes either straight out or, with
 * a latency set, into a held batch that leaves when it is full or at the next latency tick after
 * its first byte. Flush repeats Pump until the queue and the batch are empty or `stop` is set.
 */
#include "sim/line_output.h"

#include <algorithm>
#include <cmath>

#include "serial/sio.h"
#include "sim/event_log.h"

void LineOutput::SetBatching(int latency_ms, std::size_t size, double epoch) {
    latency_ = latency_ms / 1000.0;
    size_ = std::max<std::size_t>(size, 1);
    epoch_ = epoch;
}

void LineOutput::Put(std::string_view bytes, double first, double step) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const Timed timed{first + static_cast<double>(i) * step, bytes[i]};
        // Upper bound, so bytes due at the same moment keep the order they were put in.
        const auto at = std::upper_bound(queue_.begin(), queue_.end(), timed.at,
                                         [](double t, const Timed& queued) { return t < queued.at; });
        queue_.insert(at, timed);
    }
}

double LineOutput::Release(double arrived) const {
    // The first tick after arrival. With epoch 0 and latency 0.010, a byte held at 0.023 leaves at
    // 0.030, and so does one held at exactly 0.020.
    return epoch_ + (std::floor((arrived - epoch_) / latency_) + 1) * latency_;
}

bool LineOutput::Hand(std::string& bytes) {
    if (bytes.empty())
        return true;
    const bool written = line_.Write(bytes);
    bytes.clear();
    return written;
}

bool LineOutput::Pump(double now) {
    std::string due;
    bool written = true;
    while (!queue_.empty() && queue_.front().at <= now) {
        if (latency_ <= 0) {
            due += queue_.front().byte;
        } else {
            if (held_.empty())
                held_since_ = queue_.front().at;
            held_ += queue_.front().byte;
            // A full batch leaves at once.
            if (held_.size() >= size_)
                written = Hand(held_) && written;
        }
        queue_.pop_front();
    }
    if (!held_.empty() && now >= Release(held_since_))
        written = Hand(held_) && written;
    return Hand(due) && written;
}

double LineOutput::NextDue() const {
    double next = queue_.empty() ? 0 : queue_.front().at;
    if (!held_.empty()) {
        // Zero stands for an empty queue, so the held batch's release time replaces it.
        const double release = Release(held_since_);
        next = next == 0 ? release : std::min(next, release);
    }
    return next;
}

void LineOutput::Flush(const std::atomic<bool>& stop) {
    while (!Idle() && !stop) {
        const double left_ms = (NextDue() - MonotonicSeconds()) * 1000.0;
        if (left_ms > 0)
            Sio::SleepExactly(left_ms);
        if (!Pump(MonotonicSeconds()))
            break;
    }
}

void LineOutput::Drop() {
    queue_.clear();
    held_.clear();
}
