#include "wizard/pages/loading_page.h"

#include "ids_texts.h"
#include "ids_wizard.h"
#include "loader/keep_awake.h"
#include "loader/upload.h"
#include "ui/message_box.h"
#include "ui/text.h"
#include "wizard/mirelo_app.h"
#include "wizard/show_outcome.h"
#include "wizard/upload_worker.h"

#include <chrono>
#include <cstdlib>

namespace Wizard {

namespace {

// What the page waits for a worker after its stop request.
constexpr DWORD kCancelWaitMs = 10000;
// What it waits once more after stopping the port under a worker that did not stop by itself.
constexpr DWORD kStoppedWaitMs = 10000;
// What it waits for a worker before the computer sleeps: Windows gives a program about two seconds
// for its notice. A worker still inside a record then stops after it, once the computer is back.
constexpr DWORD kSuspendWaitMs = 1500;

} // namespace

CLoadingPage::CLoadingPage(const Spec& spec) : CBasePage(spec) {}

CLoadingPage::~CLoadingPage() {
    // A worker that has not ended by now runs on on its own share of the run; nothing of the page
    // is left to it.
    StopWorker(UploadRun::Stop::Cancel, kCancelWaitMs);
}

bool CLoadingPage::WorkerRunning() const {
    return m_run != nullptr && !m_run->Ended();
}

void CLoadingPage::LeaveRun() {
    if (m_run != nullptr)
        m_run->Leave();
}

void CLoadingPage::CleanUpEndedRun() {
    if (m_run == nullptr || !m_run->Ended())
        return;
    // The port's stop event was set for a worker that did not stop by itself; now that it has
    // ended, nothing transfers on the port but the window thread, and the next pass must be able
    // to exchange.
    if (m_run->PortStopped())
        App().m_device.port.ResetStop();
    m_shutdownBlock.End();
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
    // A worker that is still running is left alone, its stop request standing: never two
    // uploads on one link, and never an upload that was asked to stop taken up again.
    if (!WorkerRunning()) {
        CleanUpEndedRun();
        StartWorker();
    }
    return CBasePage::OnSetActive();
}

void CLoadingPage::StartWorker() {
    m_run = std::make_shared<UploadRun>();
    const bool started =
        StartUploadWorker(m_run, GetSafeHwnd(), m_progress.GetSafeHwnd(), [](UploadSink& sink) {
            LoaderContext context = App().Loader();
            // The computer stays awake from "LOAD" to the upload's end, whatever the end.
            KeepAwake awake(ui::LoadUtf8String(IDS_UPLOAD_REASON));
            return RunUpload(context, sink);
        });
    if (!started) {
        m_run.reset();
        return;
    }
    // A shutdown, a restart or a log-off waits for the upload, and says why.
    if (Sheet() != nullptr)
        m_shutdownBlock.Begin(Sheet()->GetSafeHwnd(), ui::LoadUtf8String(IDS_UPLOAD_REASON));
}

void CLoadingPage::StopWorker(UploadRun::Stop why, DWORD waitMs, bool force) {
    if (m_run == nullptr)
        return;
    m_run->RequestStop(why);
    if (!m_run->WaitEnded(std::chrono::milliseconds(waitMs)) && force) {
        // The worker is inside an exchange that does not end (a loader that keeps answering
        // slowly, a port that never completes). It is never ended by force: it would leave the
        // device link's lock held and the port mid-transfer, and every later exchange would
        // block. The port's stop event ends its transfer at once, the packet exchange gives up,
        // and the worker finds the stop request before its next record. A worker that has not
        // ended even now keeps the stop event set, so that every transfer it still tries fails at
        // once; the event is reset when the page sees it end (its finished message, the next
        // activation), and no second worker starts beside it.
        m_run->NotePortStopped();
        App().m_device.port.SignalStop();
        m_run->WaitEnded(std::chrono::milliseconds(kStoppedWaitMs));
    }
    CleanUpEndedRun();
}

BOOL CLoadingPage::OnKillActive() {
    // Whatever the worker still reports is for a page the user has left.
    LeaveRun();
    StopWorker(UploadRun::Stop::Cancel, kCancelWaitMs);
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
    LeaveRun();
    StopWorker(UploadRun::Stop::Cancel, kCancelWaitMs);
}

void CLoadingPage::OnReset() {
    // The sheet is ending (also by a cancel that asked nobody).
    LeaveRun();
    StopWorker(UploadRun::Stop::Cancel, kCancelWaitMs);
    CBasePage::OnReset();
}

void CLoadingPage::OnUploadFinished(std::uint32_t runId) {
    // An earlier run's late notice changes nothing.
    if (m_run == nullptr || m_run->Id() != runId)
        return;
    CleanUpEndedRun();
    // A run the page has left (the user reached the cancelled page, the sheet is ending) shows
    // nothing: its result is dropped. Only a worker that ended with 0 leads to the end page.
    if (Sheet() == nullptr || Sheet()->GetActivePage() != this)
        return;
    if (m_run->Left()) {
        // The page was shown again while this worker, stopped before, still ran: the upload the
        // user asked for then begins now.
        m_progress.SetPos(0);
        StartWorker();
        return;
    }
    ShowOutcome(Sheet(), UploadOutcome(m_run->OutcomeCode()));
}

BOOL CLoadingPage::OnQueryEndSession() {
    return WorkerRunning() ? FALSE : TRUE;
}

void CLoadingPage::OnEndSession() {
    if (!WorkerRunning())
        return;
    // The process ends when this returns: the upload stops before its next record, and the port is
    // closed, so that the instrument waits in its boot loader for the next run.
    StopWorker(UploadRun::Stop::Interrupt, kCancelWaitMs);
    if (!WorkerRunning())
        App().m_device.port.Close();
}

void CLoadingPage::OnSuspend() {
    if (!WorkerRunning())
        return;
    StopWorker(UploadRun::Stop::Interrupt, kSuspendWaitMs, false);
}

bool CLoadingPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg != UM_UPLOAD)
        return CBasePage::OnMessage(msg, wParam, lParam, result);
    switch (wParam) {
    case kUploadFinished:
        OnUploadFinished(static_cast<std::uint32_t>(lParam));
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
