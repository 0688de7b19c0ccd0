// One upload worker's run: the state the worker shares with the window that started it, held by
// both (std::shared_ptr), so that either may go first. The window asks the run to stop, waits for
// its end and reads its result; the worker polls the stop request before every record and ends the
// run with its result. A window that leaves the run (its page left, or gone) drops whatever the
// worker reports after that.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "loader/upload.h"

class UploadRun {
  public:
    // Why the worker is to stop before its next record.
    enum class Stop : int {
        None = 0,
        Cancel,    // the user interrupted the load, or the window is going away
        Interrupt, // the computer goes to sleep or its session ends
    };

    UploadRun();
    UploadRun(const UploadRun&) = delete;
    UploadRun& operator=(const UploadRun&) = delete;

    // Tells one run's reports from another's (a finished notice that arrives late).
    std::uint32_t Id() const { return id_; }

    // The window side.
    // The first request stands: a cancel is not turned into an interruption, nor the reverse.
    void RequestStop(Stop why);
    // Waits at most `wait` for the worker's end; true once it has ended.
    bool WaitEnded(std::chrono::milliseconds wait) const;
    bool Ended() const;
    // The worker's result; kUploadKilled while it has not ended.
    int Result() const;
    // The result the window acts on: kUploadKilled (no page follows) while the run has not ended or
    // once the window has left it; a failure that came while the computer was going to sleep came
    // for that reason (the user's cancel and a finished load stand).
    int OutcomeCode() const;
    // The window no longer wants the result: it is dropped whenever it comes.
    void Leave() { left_.store(true); }
    bool Left() const { return left_.load(); }
    // The port's stop event was signalled for this run (a worker that did not stop in time): the
    // window resets it once the run has ended.
    void NotePortStopped() { port_stopped_.store(true); }
    bool PortStopped() const { return port_stopped_.load(); }

    // The worker side.
    Stop StopRequested() const { return static_cast<Stop>(stop_.load()); }
    // Once, when the upload has returned.
    void End(int result);

  private:
    const std::uint32_t id_;
    std::atomic<int> stop_{static_cast<int>(Stop::None)};
    std::atomic<bool> left_{false};
    std::atomic<bool> port_stopped_{false};
    mutable std::mutex lock_;
    mutable std::condition_variable ended_changed_;
    bool ended_ = false;
    int result_ = kUploadKilled;
};

// The upload's sink on the worker's side of a run: the stop requests come from the run, and the
// reports go to Report* of the window side's own kind (posted messages, a test's records). It holds
// the run, never the window.
class UploadRunSink : public UploadSink {
  public:
    explicit UploadRunSink(std::shared_ptr<UploadRun> run) : run_(std::move(run)) {}

    bool CancelRequested() override { return run_->StopRequested() == UploadRun::Stop::Cancel; }
    bool InterruptRequested() override { return run_->StopRequested() == UploadRun::Stop::Interrupt; }
    // The end is told by the run itself (RunUploadWorker), once the result is in it.
    void Finished() override {}

    const std::shared_ptr<UploadRun>& run() const { return run_; }

  private:
    std::shared_ptr<UploadRun> run_;
};

// The worker's body: runs `upload` with `sink`, ends the run with its result and returns it. Runs
// on the worker's own thread; `sink` holds its share of the run for as long as it lives.
template <typename Upload> int RunUploadWorker(UploadRunSink& sink, Upload&& upload) {
    const int result = upload(static_cast<UploadSink&>(sink));
    sink.run()->End(result);
    return result;
}
