// The state an upload worker shares with its window.
#include "loader/upload_run.h"

namespace {

// Each run takes the next id, from 1 on; fetch_add keeps runs made at once apart.
std::atomic<std::uint32_t> next_run_id{1};

} // namespace

UploadRun::UploadRun() : id_(next_run_id.fetch_add(1)) {}

void UploadRun::RequestStop(Stop why) {
    int none = static_cast<int>(Stop::None);
    // Stores only while the request is still None, so a later request leaves the first in place.
    stop_.compare_exchange_strong(none, static_cast<int>(why));
}

bool UploadRun::WaitEnded(std::chrono::milliseconds wait) const {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate outlasts spurious wakeups; on timeout the result is ended_ as it then stands.
    return ended_changed_.wait_for(guard, wait, [this] { return ended_; });
}

bool UploadRun::Ended() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_;
}

int UploadRun::Result() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ended_ ? result_ : kUploadKilled;
}

void UploadRun::End(int result) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A second End is dropped: the first result stays.
        if (ended_)
            return;
        ended_ = true;
        result_ = result;
    }
    ended_changed_.notify_all();
}

int UploadRun::OutcomeCode() const {
    const int result = Result();
    if (Left())
        return kUploadKilled;
    // A failed or unfinished result during sleep reads as interrupted; loaded and cancelled
    // results stand.
    if (StopRequested() == Stop::Interrupt && !UploadLoaded(result) && result != kUploadCancelled &&
        result != kUploadKilled)
        return kUploadInterrupted;
    return result;
}
