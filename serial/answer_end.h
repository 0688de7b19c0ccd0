// The end of an answer: where what the line brings becomes a whole answer, in every link mode.
//
// Every backend of Sio (termios, Win32, a gateway's socket) only moves bytes: it sends the request,
// then feeds this machine each read's bytes with the time they were read, and waits for the line as
// long as the machine says. The machine keeps the answer, drops what is no part of it (the
// program's own request echoed by a converter, noise before a TULM frame's start character) and
// tells when the answer is complete, when the line has fallen silent and when a line that never
// falls silent has to be given up.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// What the line did besides answering, over one or more transfers.
struct LineNotes {
    unsigned heard = 0;  // bytes read from the line, kept or not
    unsigned echoes = 0; // receptions that began with the request just sent, which was dropped
    unsigned stray = 0;  // bytes before a TULM frame's start character, dropped as noise

    LineNotes& operator+=(const LineNotes& other) {
        heard += other.heard;
        echoes += other.echoes;
        stray += other.stray;
        return *this;
    }
};

// What Check says while the answer is still awaited (the transfer results proper are those of
// Sio::Transfer: kTransferDone, kTransferTimeout).
inline constexpr int kAnswerPending = 1;

class AnswerEnd {
  public:
    using Clock = std::chrono::steady_clock;

    struct Rules {
        std::uint8_t link_mode = 0;
        // The request just sent; none when the transfer only listens.
        const std::uint8_t* sent = nullptr;
        unsigned sent_length = 0;
        // The most answer bytes kept.
        unsigned maximum = 0;
        // The longest silence accepted while the answer is awaited.
        std::uint16_t wait_ms = 400;
        // How long the line must stay quiet after the loader's "U" before it is an answer.
        double pause_ms = 0.0;
    };

    // `answer` holds at least `rules.maximum` bytes; `start` is when the request had gone out.
    AnswerEnd(const Rules& rules, std::uint8_t* answer, Clock::time_point start);

    // Bytes read from the line at `at`.
    void Feed(const std::uint8_t* bytes, unsigned length, Clock::time_point at);
    // kAnswerPending while the answer is awaited; kTransferDone when it is complete by its end
    // rule or the line fell silent after some of it; kTransferTimeout when it fell silent before
    // any, or never fell silent (then nothing is kept).
    int Check(Clock::time_point now);
    // How long the backend may wait for the line before Check has something new to say, in whole
    // milliseconds rounded up.
    std::uint32_t WaitMs(Clock::time_point now) const;
    // While only the quiet pause after a loader's "U" is left to run: what is left of it in
    // milliseconds, so that a backend can sleep it exactly and then look at the line once without
    // waiting; a negative value otherwise.
    double PauseLeftMs(Clock::time_point now) const;

    // Whether the answer is complete by its end rule (a carriage return or line feed in the modes
    // that end on one): a line error that follows no longer spoils it.
    bool Complete() const { return complete_; }
    unsigned count() const { return count_; }
    // Milliseconds from the request's going out to the read that brought the answer's first kept
    // byte; negative when none came.
    double FirstAnswerMs() const;
    const LineNotes& notes() const { return notes_; }

  private:
    void Take(std::uint8_t byte);
    void Keep(std::uint8_t byte);
    void ReleaseHeld();
    bool EndRuleMet() const;
    bool QuietEnds() const;
    Clock::time_point SilenceEnds() const;

    Rules rules_;
    std::uint8_t* answer_;
    std::vector<std::uint8_t> sent_;
    unsigned count_ = 0;
    // The reception so far matches the first `held_` bytes of the request; they are held back
    // until it is known whether the request comes back whole (an echo) or not (an answer).
    unsigned held_ = 0;
    bool echo_open_ = true;
    bool full_ = false;
    bool complete_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
    Clock::time_point first_kept_{};
    bool kept_any_ = false;
    Clock::time_point full_deadline_{};
    LineNotes notes_;
};
