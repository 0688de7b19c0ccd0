// The run an upload worker shares with its window: the worker holds its own share, so a window
// that goes away while a worker has not stopped leaves it nothing freed to touch (run under
// AddressSanitizer in the sanitized tree), and a result that comes after the window left is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loader/upload_run.h"

namespace {

using namespace std::chrono_literals;

// The worker's side: what it reports is its own, as posted messages are once posted.
class RecordingSink : public UploadRunSink {
  public:
    using UploadRunSink::UploadRunSink;
    void TimeText(const std::string& text) override { texts.push_back(text); }
    void StageText(const std::string& text) override { texts.push_back(text); }
    void Step() override { ++steps; }
    std::vector<std::string> texts;
    int steps = 0;
};

// The window's side: its share of the run and what it shows.
struct Page {
    std::shared_ptr<UploadRun> run = std::make_shared<UploadRun>();
    std::string shown = "Загрузка прошивки...";
};

// A record that takes far longer than the window waits: the worker polls the stop request only
// between records, as the upload does.
int SlowUpload(UploadSink& sink, std::atomic<bool>& inside_record, const std::atomic<bool>& record_done,
               int records) {
    for (int i = 0; i < records; ++i) {
        if (sink.CancelRequested())
            return kUploadCancelled;
        if (sink.InterruptRequested())
            return kUploadInterrupted;
        sink.TimeText("Прошло: " + std::to_string(i));
        inside_record = true;
        while (!record_done.load())
            std::this_thread::sleep_for(1ms);
        sink.Step();
    }
    return kUploadRefused;
}

TEST(UploadRun, AWorkerThatDoesNotStopInTimeOutlivesItsWindowOnItsOwnShare) {
    for (int round = 0; round < 20; ++round) {
        auto page = std::make_unique<Page>();
        std::atomic<bool> inside_record{false};
        std::atomic<bool> record_done{false};
        std::thread worker([run = page->run, &inside_record, &record_done] {
            RecordingSink sink(run);
            RunUploadWorker(sink,
                            [&](UploadSink& s) { return SlowUpload(s, inside_record, record_done, 3); });
        });
        while (!inside_record.load())
            std::this_thread::sleep_for(1ms);
        page->run->RequestStop(UploadRun::Stop::Cancel);
        EXPECT_FALSE(page->run->WaitEnded(2ms)); // it did not stop in time
        page->run->Leave();
        const std::weak_ptr<UploadRun> watch = page->run;
        page.reset(); // the window goes away with the worker still inside its record
        record_done = true;
        worker.join();
        // The worker found the cancel before its next record and let go of the last share.
        EXPECT_TRUE(watch.expired());
    }
}

TEST(UploadRun, TheResultIsActedOnOnlyWhileTheWindowHasNotLeft) {
    const struct {
        const char* what;
        UploadRun::Stop stop;
        bool leave;
        int result;
        int outcome;
    } cases[] = {
        {"loaded", UploadRun::Stop::None, false, kUploadDone, kUploadDone},
        {"no reply", UploadRun::Stop::None, false, kUploadNoReply, kUploadNoReply},
        {"cancelled", UploadRun::Stop::Cancel, false, kUploadCancelled, kUploadCancelled},
        // The user reached the cancelled page: a failure that came after it shows nothing.
        {"failed after the window left", UploadRun::Stop::Cancel, true, kUploadNoReply, kUploadKilled},
        {"loaded after the window left", UploadRun::Stop::None, true, kUploadDone, kUploadKilled},
        // A record that failed while the computer went to sleep failed for that reason.
        {"failed while going to sleep", UploadRun::Stop::Interrupt, false, kUploadNoReply,
         kUploadInterrupted},
        {"loaded while going to sleep", UploadRun::Stop::Interrupt, false, kUploadDone, kUploadDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = std::make_shared<UploadRun>();
        EXPECT_EQ(run->OutcomeCode(), kUploadKilled); // not ended yet
        if (c.stop != UploadRun::Stop::None)
            run->RequestStop(c.stop);
        if (c.leave)
            run->Leave();
        std::thread worker([run, result = c.result] {
            RecordingSink sink(run);
            RunUploadWorker(sink, [&](UploadSink&) { return result; });
        });
        EXPECT_TRUE(run->WaitEnded(10s));
        worker.join();
        EXPECT_EQ(run->Result(), c.result);
        EXPECT_EQ(run->OutcomeCode(), c.outcome);
    }
}

TEST(UploadRun, TheFirstStopRequestStandsAndEachRunHasItsOwnId) {
    UploadRun run;
    RecordingSink sink(std::shared_ptr<UploadRun>(&run, [](UploadRun*) {}));
    EXPECT_FALSE(sink.CancelRequested());
    EXPECT_FALSE(sink.InterruptRequested());
    run.RequestStop(UploadRun::Stop::Interrupt);
    run.RequestStop(UploadRun::Stop::Cancel);
    EXPECT_TRUE(sink.InterruptRequested());
    EXPECT_FALSE(sink.CancelRequested());
    run.End(kUploadInterrupted);
    run.End(kUploadDone); // a run ends once
    EXPECT_EQ(run.Result(), kUploadInterrupted);
    EXPECT_NE(UploadRun().Id(), run.Id());
}

} // namespace
