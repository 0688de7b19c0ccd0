// The bytes on their way from the instrument's side of the line to the program: each reaches the
// converter at its own time, and a USB converter hands them over in batches.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "sim/line.h"

class LineOutput {
  public:
    explicit LineOutput(SimLine& line) : line_(line) {}

    // A USB converter: what it has received waits until its latency timer strikes (every
    // `latency_ms` from `epoch`) or until `size` bytes are waiting, and then goes to the program in
    // one piece. A latency of 0 hands every byte over as it arrives.
    void SetBatching(int latency_ms, std::size_t size, double epoch);

    // Bytes for the program: byte i reaches the converter at `first` + i × `step` (monotonic
    // seconds). Bytes due at the same time keep the order they were put in.
    void Put(std::string_view bytes, double first, double step);

    // Hands over what is due at `now`. False when the line refused it (nobody reads the program's
    // end).
    bool Pump(double now);
    // When something is next due (0: nothing waits).
    double NextDue() const;
    bool Idle() const { return queue_.empty() && held_.empty(); }
    // Hands everything over at its time, waiting for it (stops early when `stop` is set).
    void Flush(const std::atomic<bool>& stop);
    // Forgets what has not been handed over (the line is cut).
    void Drop();

  private:
    struct Timed {
        double at;
        char byte;
    };
    // When a batch whose first byte arrived at `arrived` leaves: the latency timer's next stroke.
    double Release(double arrived) const;
    bool Hand(std::string& bytes);

    SimLine& line_;
    std::deque<Timed> queue_; // by time
    std::string held_;        // in the converter, waiting for its timer
    double held_since_ = 0;
    double latency_ = 0;
    std::size_t size_ = 0;
    double epoch_ = 0;
};
