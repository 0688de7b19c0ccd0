// The upload worker's thread on Windows: it reports to a window by posted messages (UM_UPLOAD with
// texts in heap blocks the window frees, PBM_STEPIT to its progress bar) and holds nothing of that
// window but its handles, so the window may go away before the worker ends.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "loader/upload_run.h"

namespace Wizard {

// UM_UPLOAD's wParam. With kUploadFinished, lParam is the run's id: the run holds the result.
enum : WPARAM { kUploadFinished = 1, kUploadTimeText = 2, kUploadStageText = 3 };

// The upload itself, run on the worker's thread with the sink it reports to.
using UploadJob = std::function<int(UploadSink&)>;

// Starts the worker for `run` on a thread of its own: it runs `job`, ends the run with its result,
// then posts UM_UPLOAD(kUploadFinished, run id) to `window`. The thread owns its share of the run
// and the job; false when no thread could be started (the run is left as it was).
bool StartUploadWorker(const std::shared_ptr<UploadRun>& run, HWND window, HWND progress, UploadJob job);

} // namespace Wizard
