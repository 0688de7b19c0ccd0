// The loading page: runs the upload on a worker thread of its own, shows its progress, elapsed and
// remaining time and the region being written, and turns the worker's result into the next page.
#pragma once

#include "ui/progress_bar.h"
#include "wizard/base_page.h"
#include "wizard/shutdown_block.h"

#include <atomic>

namespace Wizard {

class CLoadingPage : public CBasePage {
  public:
    explicit CLoadingPage(const Spec& spec);
    ~CLoadingPage() override;

    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    LRESULT OnWizardNext() override;
    LRESULT OnWizardBack() override;
    // Cancel and Esc: asks whether to interrupt the load; Yes shows the cancelled page. The wizard
    // itself is never closed from here.
    BOOL QueryClose() override;
    void OnClosing() override;
    void OnReset() override;
    // While the upload runs a shutdown waits; when it happens all the same, or the computer goes to
    // sleep, the upload stops before its next record and the page says it must be repeated.
    BOOL OnQueryEndSession() override;
    void OnEndSession() override;
    void OnSuspend() override;

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    static DWORD WINAPI UploadThreadProc(LPVOID page);
    // Asks the worker to stop (by the cancel event, or by the interruption the caller has set) and
    // waits up to waitMs for it; a worker still running then is stopped through the port (see the
    // .cpp). Returns the worker's exit code as the page reads it.
    DWORD StopWorker(DWORD waitMs, bool cancel = true);
    bool WorkerRunning() const;
    // Resets the port's stop event once a worker it was set for has ended.
    void ReleaseStoppedPort();
    void OnUploadFinished();
    // Removes the shutdown block once no worker runs.
    void EndShutdownBlockIfIdle();

    ui::ProgressBar m_progress;
    // Manual-reset, set by the page, polled by the worker before every record.
    HANDLE m_cancelEvent;
    ui::Window m_timeText;
    ui::Window m_stageText;
    HANDLE m_worker = nullptr;
    // The current worker had to be stopped through the port: its result stands for nothing.
    bool m_workerStopped = false;
    // Set by the window thread when the computer goes to sleep or the session ends; polled by the
    // worker before every record.
    std::atomic<bool> m_interrupted{false};
    // Registered on the sheet while a worker runs.
    CShutdownBlock m_shutdownBlock;
};

} // namespace Wizard
