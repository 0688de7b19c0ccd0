// The loading page: runs the upload on a worker thread of its own, shows its progress, elapsed and
// remaining time and the region being written, and turns the worker's result into the next page.
#pragma once

#include "ui/progress_bar.h"
#include "wizard/base_page.h"
#include "wizard/shutdown_block.h"

#include <cstdint>
#include <memory>

#include "loader/upload_run.h"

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
    // Starts a worker on a run of its own.
    void StartWorker();
    // The one stop path: asks the run's worker to stop (`why`) and waits up to waitMs for it; with
    // `force`, a worker still running then is stopped through the port (see the .cpp) and awaited
    // once more. A worker that has not ended even then runs on on its own share of the run.
    void StopWorker(UploadRun::Stop why, DWORD waitMs, bool force = true);
    bool WorkerRunning() const;
    // The page is done with the current run: any result it gives from now on is dropped.
    void LeaveRun();
    // The one clean-up once the run has ended: the port's stop event set for it is reset and the
    // shutdown block removed.
    void CleanUpEndedRun();
    void OnUploadFinished(std::uint32_t runId);

    ui::ProgressBar m_progress;
    ui::Window m_timeText;
    ui::Window m_stageText;
    // The current (or last) worker's run, shared with that worker.
    std::shared_ptr<UploadRun> m_run;
    // Registered on the sheet while a worker runs.
    CShutdownBlock m_shutdownBlock;
};

} // namespace Wizard
