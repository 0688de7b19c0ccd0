// The driver model of comm_event_model.h over Wine's own comm calls.
#include "tests/wine/comm_event_model.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace comm_model {
namespace {

constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

DWORD Queued(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

// The one wait a port can have pending: a watcher thread completes its OVERLAPPED the way the
// driver would.
struct PendingWait {
    OVERLAPPED* overlapped = nullptr;
    std::thread watcher;
    std::atomic<bool> end{false};
    std::atomic<bool> completed{false};
    std::atomic<ULONG_PTR> end_status{0};

    // A wait still pending when the program ends is ended, not left to a running thread.
    ~PendingWait() {
        if (watcher.joinable()) {
            end = true;
            watcher.join();
        }
    }
};

std::mutex lock;
PendingWait pending;
std::atomic<DWORD> hold{0};
std::atomic<int> masks_after_answer{0};
std::atomic<int> receive_events{0};

// Ends the pending wait, if its watcher still runs, with `status` and no event.
void EndPending(ULONG_PTR status) {
    if (pending.watcher.joinable()) {
        pending.end_status = status;
        pending.end = true;
        pending.watcher.join();
    }
    pending.overlapped = nullptr;
}

} // namespace

BOOL SetCommMask(HANDLE port, DWORD mask) {
    std::lock_guard<std::mutex> guard(lock);
    EndPending(0);
    const DWORD wanted = hold.load();
    if (mask != 0 && wanted > 0) {
        DWORD queued = 0;
        for (int i = 0; i < 2000 && (queued = Queued(port)) < wanted; ++i)
            Sleep(1);
        if (queued >= wanted)
            ++masks_after_answer;
    }
    return ::SetCommMask(port, mask);
}

BOOL WaitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped) {
    std::lock_guard<std::mutex> guard(lock);
    if (overlapped == nullptr)
        return ::WaitCommEvent(port, events, overlapped);
    EndPending(0); // a watcher that completed its wait has ended; it is only joined here
    const DWORD at_start = Queued(port);
    *events = 0;
    overlapped->InternalHigh = 0;
    overlapped->Internal = kStatusPending;
    pending.end = false;
    pending.completed = false;
    pending.overlapped = overlapped;
    pending.watcher = std::thread([port, events, overlapped, at_start] {
        DWORD seen = 0;
        ULONG_PTR status = 0;
        for (;;) {
            if (pending.end) {
                status = pending.end_status;
                break;
            }
            if (Queued(port) > at_start) {
                seen = EV_RXCHAR;
                ++receive_events;
                break;
            }
            Sleep(1);
        }
        *events = seen;
        overlapped->InternalHigh = sizeof(DWORD);
        overlapped->Internal = status;
        pending.completed = true;
        SetEvent(overlapped->hEvent);
    });
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL CancelIoEx(HANDLE port, OVERLAPPED* overlapped) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (overlapped != nullptr && overlapped == pending.overlapped) {
            const bool running = !pending.completed;
            EndPending(kStatusCancelled);
            if (running)
                return TRUE;
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
    }
    return ::CancelIoEx(port, overlapped);
}

void HoldMaskUntilQueued(DWORD characters) {
    hold = characters;
    if (characters == 0)
        return;
    masks_after_answer = 0;
    receive_events = 0;
}

int MasksSetAfterTheAnswer() {
    return masks_after_answer;
}
int ReceiveEvents() {
    return receive_events;
}

} // namespace comm_model
