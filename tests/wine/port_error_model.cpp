// The driver model of port_error_model.h over Wine's own calls.
#include "tests/wine/port_error_model.h"

#include <atomic>
#include <mutex>

namespace port_model {
namespace {

constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

std::mutex lock;
DWORD writes_before = 0; // writes that still go out before the device vanishes
DWORD writes_seen = 0;
bool armed = false;
Moment moment = Moment::AtWrite;
DWORD vanish_error = 0;
std::atomic<DWORD> gone_error{0}; // non-zero once the device has vanished
std::atomic<int> calls_after{0};
bool transient = false; // the device stalls rather than vanishes
std::atomic<int> stalls{0};
bool stuck = false;
bool cancel_ends = false;
OVERLAPPED* stuck_write = nullptr;

// The armed failure strikes now. Called with the lock held.
void Strike() {
    armed = false;
    gone_error = vanish_error;
    if (transient)
        ++stalls;
}

// The device has gone: this call fails with its error.
BOOL Fail() {
    SetLastError(gone_error.load());
    return FALSE;
}

} // namespace

BOOL WriteFile(HANDLE port, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (gone_error != 0) {
            ++calls_after;
            return Fail();
        }
        if (armed && writes_seen == writes_before && moment == Moment::AtWrite) {
            Strike();
            return Fail();
        }
        ++writes_seen;
        if (stuck && overlapped != nullptr) {
            overlapped->Internal = kStatusPending;
            overlapped->InternalHigh = 0;
            stuck_write = overlapped;
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
    }
    return ::WriteFile(port, data, length, written, overlapped);
}

// The receive side looks at the line after the last write the device took: it has gone.
void VanishOnReceive() {
    std::lock_guard<std::mutex> guard(lock);
    if (armed && moment == Moment::WhileWaiting && writes_seen == writes_before)
        Strike();
}

BOOL ReadFile(HANDLE port, LPVOID data, DWORD length, LPDWORD read, LPOVERLAPPED overlapped) {
    VanishOnReceive();
    if (gone_error != 0)
        return Fail();
    return ::ReadFile(port, data, length, read, overlapped);
}

BOOL WaitCommEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped) {
    VanishOnReceive();
    if (gone_error != 0) {
        ++calls_after;
        return Fail();
    }
    return ::WaitCommEvent(port, events, overlapped);
}

BOOL GetOverlappedResult(HANDLE port, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    if (gone_error != 0) {
        *transferred = 0;
        return Fail();
    }
    return ::GetOverlappedResult(port, overlapped, transferred, wait);
}

BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT status) {
    VanishOnReceive();
    if (gone_error != 0)
        return Fail();
    return ::ClearCommError(port, errors, status);
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
    {
        // A stalled device works again by the next transfer.
        std::lock_guard<std::mutex> guard(lock);
        if (transient)
            gone_error = 0;
    }
    if (gone_error != 0) {
        ++calls_after;
        return Fail();
    }
    return ::PurgeComm(port, flags);
}

BOOL SetCommMask(HANDLE port, DWORD mask) {
    {
        // A transfer ends by clearing the mask: a stalled device works again by the next one, also
        // in the loader's link, where a transfer discards nothing and so never purges.
        std::lock_guard<std::mutex> guard(lock);
        if (transient && mask == 0)
            gone_error = 0;
    }
    return ::SetCommMask(port, mask);
}

BOOL CancelIoEx(HANDLE port, LPOVERLAPPED overlapped) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (overlapped != nullptr && overlapped == stuck_write) {
            stuck_write = nullptr;
            if (cancel_ends) {
                overlapped->Internal = kStatusCancelled;
                overlapped->InternalHigh = 0;
                SetEvent(overlapped->hEvent);
            }
            return TRUE;
        }
    }
    return ::CancelIoEx(port, overlapped);
}

void VanishAfter(DWORD writes, DWORD error, Moment when) {
    std::lock_guard<std::mutex> guard(lock);
    writes_before = writes;
    writes_seen = 0;
    vanish_error = error;
    moment = when;
    armed = true;
    transient = false;
    gone_error = 0;
    calls_after = 0;
}

void StallAfter(DWORD writes, DWORD error, Moment when) {
    VanishAfter(writes, error, when);
    std::lock_guard<std::mutex> guard(lock);
    transient = true;
    stalls = 0;
}

int Stalls() {
    return stalls;
}

void Restore() {
    std::lock_guard<std::mutex> guard(lock);
    armed = false;
    transient = false;
    gone_error = 0;
    calls_after = 0;
    stuck = false;
    stuck_write = nullptr;
}

bool Vanished() {
    return gone_error != 0;
}
int CallsAfterVanishing() {
    return calls_after;
}

void StickWrites(bool cancel_ends_it) {
    std::lock_guard<std::mutex> guard(lock);
    stuck = true;
    cancel_ends = cancel_ends_it;
}

} // namespace port_model
