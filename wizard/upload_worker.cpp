#include "wizard/upload_worker.h"

#include <commctrl.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "ids_wizard.h"
#include "ui/text.h"

namespace Wizard {

namespace {

// The upload's reports as messages: texts in heap blocks that the window frees after showing them,
// progress steps straight to its progress bar. A window that has gone takes no message, and the
// block of a text it did not take is freed here.
class WindowsUploadSink : public UploadRunSink {
  public:
    WindowsUploadSink(std::shared_ptr<UploadRun> run, HWND window, HWND progress)
        : UploadRunSink(std::move(run)), m_window(window), m_progress(progress) {}

    void TimeText(const std::string& text) override { PostText(kUploadTimeText, text); }
    void StageText(const std::string& text) override { PostText(kUploadStageText, text); }
    void Step() override { PostMessageW(m_progress, PBM_STEPIT, 0, 0); }
    void RaisePriority(bool raised) override {
        SetThreadPriority(GetCurrentThread(), raised ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL);
    }

  private:
    void PostText(WPARAM kind, const std::string& text) const {
        const std::wstring wide = ui::Widen(text);
        auto* block = static_cast<wchar_t*>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
        if (block == nullptr)
            return; // a refused block only drops this text
        std::wmemcpy(block, wide.c_str(), wide.size() + 1);
        if (!PostMessageW(m_window, UM_UPLOAD, kind, reinterpret_cast<LPARAM>(block)))
            std::free(block);
    }

    HWND m_window;
    HWND m_progress;
};

// What the thread is given; it owns it.
struct WorkerStart {
    std::shared_ptr<UploadRun> run;
    HWND window;
    HWND progress;
    UploadJob job;
};

DWORD WINAPI UploadThreadProc(LPVOID parameter) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
    int result = kUploadKilled;
    {
        WindowsUploadSink sink(start->run, start->window, start->progress);
        result = RunUploadWorker(sink, start->job);
    }
    // The result is in the run before the window hears of it.
    PostMessageW(start->window, UM_UPLOAD, kUploadFinished, static_cast<LPARAM>(start->run->Id()));
    return static_cast<DWORD>(result);
}

} // namespace

bool StartUploadWorker(const std::shared_ptr<UploadRun>& run, HWND window, HWND progress, UploadJob job) {
    auto* start = new WorkerStart{run, window, progress, std::move(job)};
    HANDLE thread = CreateThread(nullptr, 0, &UploadThreadProc, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    // The thread lives on its own: the run tells its end.
    CloseHandle(thread);
    return true;
}

} // namespace Wizard
