#include "wizard/pages/loading_page.h"

#include "ids_texts.h"
#include "ids_wizard.h"
#include "loader/keep_awake.h"
#include "loader/upload.h"
#include "ui/message_box.h"
#include "ui/text.h"
#include "wizard/mirelo_app.h"
#include "wizard/show_outcome.h"

#include <cstdlib>
#include <cwchar>

namespace Wizard {

namespace {

// What the page waits for a worker after its cancel request, and after its finished message.
constexpr DWORD kCancelWaitMs = 10000;
constexpr DWORD kFinishedWaitMs = 5000;
// What it waits once more after stopping the port under a worker that did not stop by itself.
constexpr DWORD kStoppedWaitMs = 10000;
// What it waits for a worker before the computer sleeps: Windows gives a program about two seconds
// for its notice. A worker still inside a record then stops after it, once the computer is back.
constexpr DWORD kSuspendWaitMs = 1500;

// UM_UPLOAD's wParam.
enum : WPARAM { kUploadFinished = 1, kUploadTimeText = 2, kUploadStageText = 3 };

// The upload's reports as messages to the loading page: texts in heap blocks that the page frees
// after showing them, progress steps straight to the page's progress bar.
class WindowsUploadSink : public UploadSink {
  public:
    WindowsUploadSink(HWND page, HWND progress, HANDLE cancel, const std::atomic<bool>& interrupted)
        : m_page(page), m_progress(progress), m_cancel(cancel), m_interrupted(interrupted) {}

    void TimeText(const std::string& text) override { PostText(kUploadTimeText, text); }
    void StageText(const std::string& text) override { PostText(kUploadStageText, text); }
    void Step() override { PostMessageW(m_progress, PBM_STEPIT, 0, 0); }
    void Finished() override { PostMessageW(m_page, UM_UPLOAD, kUploadFinished, 0); }
    bool CancelRequested() override { return WaitForSingleObject(m_cancel, 0) == WAIT_OBJECT_0; }
    bool InterruptRequested() override { return m_interrupted.load(); }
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
        if (!PostMessageW(m_page, UM_UPLOAD, kind, reinterpret_cast<LPARAM>(block)))
            std::free(block);
    }

    HWND m_page;
    HWND m_progress;
    HANDLE m_cancel;
    const std::atomic<bool>& m_interrupted;
};

} // namespace

CLoadingPage::CLoadingPage(const Spec& spec)
    : CBasePage(spec), m_cancelEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CLoadingPage::~CLoadingPage() {
    bool workerLives = false;
    if (m_worker != nullptr) {
        StopWorker(kCancelWaitMs);
        workerLives = WorkerRunning();
        CloseHandle(m_worker); // the thread runs on without this handle
    }
    // A worker that has not ended still polls the cancel event: it is left open for it.
    if (m_cancelEvent != nullptr && !workerLives)
        CloseHandle(m_cancelEvent);
}

bool CLoadingPage::WorkerRunning() const {
    return m_worker != nullptr && WaitForSingleObject(m_worker, 0) == WAIT_TIMEOUT;
}

void CLoadingPage::ReleaseStoppedPort() {
    // The port's stop event was set for a worker that did not stop by itself; once that worker has
    // ended, nothing transfers on the port but the window thread, and the next pass must be able
    // to exchange.
    if (m_workerStopped && !WorkerRunning())
        App().m_device.port.ResetStop();
}

void CLoadingPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
    ui::DDX_Control(dx, IDC_PROGRESS, m_progress);
    ui::DDX_Control(dx, IDC_TIME_TEXT, m_timeText);
    ui::DDX_Control(dx, IDC_STAGE_TEXT, m_stageText);
}

BOOL CLoadingPage::OnInitDialog() {
    CBasePage::OnInitDialog();
    // The range is fixed with the dialog: the package does not change while the program runs.
    m_progress.SetRange32(0, static_cast<int>(App().m_package.records.size()));
    m_progress.SetStep(1);
    return TRUE;
}

BOOL CLoadingPage::OnSetActive() {
    PostWizardButtons(PSWIZB_DISABLEDFINISH);
    m_progress.SetPos(0);
    PostTextResource(m_text, true, IDR_RTF_180);
    // A worker that is still running is left alone, its cancel request standing: never two
    // uploads on one link, and never an upload that was asked to stop taken up again.
    if (!WorkerRunning()) {
        ReleaseStoppedPort();
        if (m_worker != nullptr)
            CloseHandle(m_worker);
        ResetEvent(m_cancelEvent);
        m_workerStopped = false;
        m_interrupted = false;
        m_worker = CreateThread(nullptr, 0, &CLoadingPage::UploadThreadProc, this, 0, nullptr);
        // A shutdown, a restart or a log-off waits for the upload, and says why.
        if (m_worker != nullptr && Sheet() != nullptr)
            m_shutdownBlock.Begin(Sheet()->GetSafeHwnd(), ui::LoadUtf8String(IDS_UPLOAD_REASON));
    }
    return CBasePage::OnSetActive();
}

DWORD WINAPI CLoadingPage::UploadThreadProc(LPVOID parameter) {
    auto* page = static_cast<CLoadingPage*>(parameter);
    WindowsUploadSink sink(page->GetSafeHwnd(), page->m_progress.GetSafeHwnd(), page->m_cancelEvent,
                           page->m_interrupted);
    LoaderContext context = App().Loader();
    // The computer stays awake from "LOAD" to the upload's end, whatever the end.
    KeepAwake awake(ui::LoadUtf8String(IDS_UPLOAD_REASON));
    return static_cast<DWORD>(RunUpload(context, sink));
}

DWORD CLoadingPage::StopWorker(DWORD waitMs, bool cancel) {
    if (m_worker == nullptr)
        return kUploadKilled;
    if (cancel)
        SetEvent(m_cancelEvent);
    if (WaitForSingleObject(m_worker, waitMs) == WAIT_TIMEOUT) {
        // The worker is inside an exchange that does not end (a loader that keeps answering
        // slowly, a port that never completes). It is never ended by force: it would leave the
        // device link's lock held and the port mid-transfer, and every later exchange would
        // block. The port's stop event ends its transfer at once, the packet exchange gives up,
        // and the worker finds the cancel request before its next record.
        m_workerStopped = true;
        App().m_device.port.SignalStop();
        WaitForSingleObject(m_worker, kStoppedWaitMs);
        // A worker that has not ended even now keeps the stop event set, so that every transfer it
        // still tries fails at once; the event is reset when the page sees it end (its finished
        // message, the next activation), and no second worker starts beside it.
        ReleaseStoppedPort();
    }
    EndShutdownBlockIfIdle();
    DWORD code = kUploadKilled;
    if (m_workerStopped || !GetExitCodeThread(m_worker, &code))
        return kUploadKilled;
    return code;
}

BOOL CLoadingPage::OnKillActive() {
    StopWorker(kCancelWaitMs);
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CBasePage::OnKillActive();
}

LRESULT CLoadingPage::OnWizardNext() {
    // The buttons are disabled on this page; a press that comes through all the same (a
    // programmatic one) must not pass the upload by in sheet order.
    return -1;
}

LRESULT CLoadingPage::OnWizardBack() {
    return -1;
}

BOOL CLoadingPage::QueryClose() {
    const int answer = ui::MessageBoxText(GetSheet() != nullptr ? GetSheet()->GetSafeHwnd() : nullptr,
                                          "Прерывание загрузки приведет к неработоспособности прибора.\n"
                                          "Прервать загрузку?",
                                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    // The worker may have finished while the question was shown; then its page stays.
    if (answer == IDYES && Sheet() != nullptr && Sheet()->GetActivePage() == this)
        ShowOutcome(Sheet(), {WizardPage::CancelLoading});
    return FALSE;
}

void CLoadingPage::OnClosing() {
    StopWorker(kCancelWaitMs);
}

void CLoadingPage::OnReset() {
    // The sheet is ending (also by a cancel that asked nobody): no worker may outlive it.
    StopWorker(kCancelWaitMs);
    CBasePage::OnReset();
}

void CLoadingPage::OnUploadFinished() {
    DWORD code = kUploadKilled;
    if (m_worker != nullptr) {
        if (WaitForSingleObject(m_worker, kFinishedWaitMs) == WAIT_TIMEOUT)
            code = StopWorker(0);
        else if (m_workerStopped || !GetExitCodeThread(m_worker, &code))
            code = kUploadKilled;
        // A worker stopped through the port that has ended late: the port is free again.
        ReleaseStoppedPort();
        EndShutdownBlockIfIdle();
    }
    // A record that failed because the computer slept failed for that reason; a cancel stands.
    if (m_interrupted && !UploadLoaded(static_cast<int>(code)) && code != kUploadCancelled &&
        code != kUploadKilled)
        code = kUploadInterrupted;
    // Only a worker that ended with the firmware loaded leads to the end page.
    ShowOutcome(Sheet(), UploadOutcome(static_cast<int>(code)));
}

void CLoadingPage::EndShutdownBlockIfIdle() {
    if (!WorkerRunning())
        m_shutdownBlock.End();
}

BOOL CLoadingPage::OnQueryEndSession() {
    return WorkerRunning() ? FALSE : TRUE;
}

void CLoadingPage::OnEndSession() {
    if (!WorkerRunning())
        return;
    // The process ends when this returns: the upload stops before its next record, and the port is
    // closed, so that the instrument waits in its boot loader for the next run.
    m_interrupted = true;
    StopWorker(kCancelWaitMs, false);
    if (!WorkerRunning())
        App().m_device.port.Close();
}

void CLoadingPage::OnSuspend() {
    if (!WorkerRunning())
        return;
    m_interrupted = true;
    if (WaitForSingleObject(m_worker, kSuspendWaitMs) != WAIT_TIMEOUT)
        EndShutdownBlockIfIdle();
}

bool CLoadingPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg != UM_UPLOAD)
        return CBasePage::OnMessage(msg, wParam, lParam, result);
    switch (wParam) {
    case kUploadFinished:
        OnUploadFinished();
        break;
    case kUploadTimeText:
    case kUploadStageText: {
        auto* block = reinterpret_cast<wchar_t*>(lParam);
        if (block != nullptr) {
            SetWindowTextW(wParam == kUploadTimeText ? m_timeText.GetSafeHwnd() : m_stageText.GetSafeHwnd(),
                           block);
            std::free(block);
        }
        break;
    }
    default:
        break;
    }
    result = 0;
    return true;
}

} // namespace Wizard
