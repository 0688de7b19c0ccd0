// The upload worker's thread against a window that goes away while the worker has not stopped:
// the worker holds its own share of the run and only the window's handles, so it ends on its own,
// posting into nothing, and the process lives on. One process for all rounds: a Wine process start
// costs more than a round.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ids_wizard.h"
#include "wizard/upload_worker.h"

namespace {

using namespace std::chrono_literals;

// The page's side of UM_UPLOAD: it frees the text blocks it is given and notes the finished run.
std::atomic<std::uint32_t> finished_run{0};
std::atomic<int> texts_taken{0};

LRESULT CALLBACK PageProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == UM_UPLOAD) {
        if (wParam == Wizard::kUploadFinished) {
            finished_run = static_cast<std::uint32_t>(lParam);
        } else if (lParam != 0) {
            std::free(reinterpret_cast<void*>(lParam));
            ++texts_taken;
        }
        return 0;
    }
    return DefWindowProcW(window, msg, wParam, lParam);
}

// A window standing for the loading page, with its progress bar.
struct PageWindow {
    PageWindow() {
        static const bool registered = [] {
            INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
            InitCommonControlsEx(&controls);
            WNDCLASSW cls{};
            cls.lpfnWndProc = PageProc;
            cls.hInstance = GetModuleHandleW(nullptr);
            cls.lpszClassName = L"ZorvaneUploadWorkerPage";
            return RegisterClassW(&cls) != 0;
        }();
        EXPECT_TRUE(registered);
        window = CreateWindowExW(0, L"ZorvaneUploadWorkerPage", L"", WS_OVERLAPPED, 0, 0, 200, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        progress = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 100, 10, window, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        SendMessageW(progress, PBM_SETSTEP, 1, 0);
    }
    ~PageWindow() {
        if (window != nullptr)
            DestroyWindow(window);
    }
    HWND window = nullptr;
    HWND progress = nullptr;
};

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

template <typename Condition> bool PumpUntil(Condition condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Pump();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// An upload whose first record takes until the test lets it go; it finds a stop request only
// between records, as the upload does, and reports on every record.
int SlowUpload(UploadSink& sink, HANDLE inside_record, HANDLE record_done) {
    for (int record = 0;; ++record) {
        if (sink.CancelRequested())
            return kUploadCancelled;
        sink.TimeText("Прошло:     0:00\nОсталось:     4:59");
        sink.StageText("Записывается 'Флеш Память'...");
        if (record == 0) {
            SetEvent(inside_record);
            WaitForSingleObject(record_done, INFINITE);
        }
        sink.Step();
    }
}

TEST(UploadWorker, AWorkerThatDoesNotStopInTimeEndsOnItsOwnAfterItsPageHasGone) {
    HANDLE inside_record = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE record_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ResetEvent(inside_record);
        ResetEvent(record_done);
        auto page = std::make_unique<PageWindow>();
        ASSERT_NE(page->progress, nullptr);
        auto run = std::make_shared<UploadRun>();
        ASSERT_TRUE(Wizard::StartUploadWorker(run, page->window, page->progress, [=](UploadSink& sink) {
            return SlowUpload(sink, inside_record, record_done);
        }));
        ASSERT_EQ(WaitForSingleObject(inside_record, 5000), WAIT_OBJECT_0);
        run->RequestStop(UploadRun::Stop::Cancel);
        EXPECT_FALSE(run->WaitEnded(2ms)); // it does not stop in time
        run->Leave();
        const std::weak_ptr<UploadRun> watch = run;
        // The page goes away, with its window, its texts in the queue and its share of the run.
        page.reset();
        run.reset();
        SetEvent(record_done);
        // The worker reports into windows that are gone, finds the stop request and ends, letting go
        // of the last share of its run.
        EXPECT_TRUE(PumpUntil([&] { return watch.expired(); }, 5s));
    }
    CloseHandle(inside_record);
    CloseHandle(record_done);
}

TEST(UploadWorker, TheFinishedNoticeNamesItsRunAndComesWithTheResultInTheRun) {
    PageWindow page;
    auto run = std::make_shared<UploadRun>();
    finished_run = 0;
    texts_taken = 0;
    ASSERT_TRUE(Wizard::StartUploadWorker(run, page.window, page.progress, [](UploadSink& sink) {
        sink.TimeText("Прошло:     0:00\nОсталось:     0:01");
        sink.Step();
        return kUploadDone;
    }));
    ASSERT_TRUE(PumpUntil([&] { return finished_run.load() == run->Id(); }, 5s));
    EXPECT_TRUE(run->Ended());
    EXPECT_EQ(run->OutcomeCode(), kUploadDone);
    EXPECT_EQ(texts_taken.load(), 1);
    EXPECT_EQ(SendMessageW(page.progress, PBM_GETPOS, 0, 0), 1);
}

} // namespace
