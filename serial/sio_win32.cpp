// Sio over the Win32 serial communications API: exclusive overlapped port, overlapped writes (one
// per byte for a semi-automatic converter), answers collected with WaitCommEvent, ClearCommError
// and ReadFile.
#include "serial/sio.h"
#include "serial/com_ports.h"
#include "serial/sio_net.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// A wait for a port event that cannot even be started (a USB converter unplugged during the
// transfer) is restarted this many times, then the transfer reports a line error.
constexpr int kMaxFailedWaits = 8;

HANDLE AsHandle(Sio::Handle h) {
    return static_cast<HANDLE>(h);
}

// Bytes per write for an automatic converter: what the line carries in four fifths of the write
// time-out, at least one.
unsigned WriteChunk(std::uint32_t write_budget_ms, float char_time_ms, unsigned send_length) {
    if (char_time_ms <= 0.0f)
        return send_length;
    const float fits = 0.8f * static_cast<float>(write_budget_ms) / char_time_ms;
    if (fits >= static_cast<float>(send_length))
        return send_length;
    return fits < 1.0f ? 1u : static_cast<unsigned>(fits);
}

// CreateWaitableTimerExW's flag for a timer that keeps to its time without raising the system's
// timer resolution (not in every SDK's headers).
constexpr DWORD kHighResolutionTimer = 0x00000002;

const BYTE kParity[6] = {NOPARITY, EVENPARITY, MARKPARITY, NOPARITY, ODDPARITY, SPACEPARITY};

// The errors with which Windows fails every call on a port whose device has gone: a USB converter
// pulled out (or its driver stopped) leaves a handle on which writes, waits and queue calls fail
// with one of these, and pending operations end with them, until the port is opened again. Which
// one depends on the converter's driver; a device that is "not ready" or "not connected" is gone
// just the same (a line hung up under Wine reads as not ready). Some drivers return the same
// errors for a moment's stall of a converter that is still plugged in, so a transfer that meets
// one has its port confirmed gone before it says so (ConfirmPortGone).
bool DeviceGone(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
        return true;
    default:
        return false;
    }
}

// What a transfer that met an error of a gone device waits before it asks the port once more.
constexpr DWORD kRecheckPauseMs = 50;

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Whether Windows still lists the port among the computer's serial ports: a USB converter's port
// leaves the SERIALCOMM map when the converter is pulled out or its driver stops.
bool PortListed(const char* port_name) {
    std::string name = port_name;
    if (name.rfind("\\\\.\\", 0) == 0)
        name.erase(0, 4);
    std::string list;
    EnumerateComPorts(list);
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (SameName(list.substr(start, end - start), name))
            return true;
        start = end + 1;
    }
    return false;
}

// A transfer met an error of a gone device. Some USB-serial drivers give those errors for a
// moment's stall of a converter that is still plugged in (ERROR_ACCESS_DENIED from a present
// CH343, for one), and an upload ended at once on such a stall is lost for nothing. So the port is
// asked once more after a short pause: a port that answers, or that Windows still lists, has had a
// line error, and the record is sent again; only a port that fails again and is no longer listed
// has gone.
int ConfirmPortGone(HANDLE port, const char* port_name) {
    Sleep(kRecheckPauseMs);
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(port, &errors, &status) || PortListed(port_name))
        return kTransferLineError;
    return kTransferPortGone;
}

// How long a cancelled operation may take to end. A driver ends it within milliseconds; one that
// has not ended it by then has lost its device.
constexpr DWORD kCancelBoundMs = 500;

// What the driver may write into while an operation of the transfer is pending: both overlapped
// records, the events a wait reports and the bytes being sent. It lives on the heap so that an
// operation that not even a cancel ends within its bound can be left to the driver: the block is
// then given up (never freed), and the transfer returns.
struct TransferIo {
    OVERLAPPED write{};
    OVERLAPPED wait{};
    DWORD events = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[256] = {};

    TransferIo() {
        write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        wait.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~TransferIo() {
        if (write.hEvent != nullptr)
            CloseHandle(write.hEvent);
        if (wait.hEvent != nullptr)
            CloseHandle(wait.hEvent);
    }
    TransferIo(const TransferIo&) = delete;
    TransferIo& operator=(const TransferIo&) = delete;
};

// Cancels a pending operation and waits for it to end, at most kCancelBoundMs; false when it has
// not ended by then.
bool CancelWithin(HANDLE port, OVERLAPPED& op) {
    CancelIoEx(port, &op);
    if (WaitForSingleObject(op.hEvent, kCancelBoundMs) != WAIT_OBJECT_0)
        return false;
    DWORD ignored;
    GetOverlappedResult(port, &op, &ignored, FALSE);
    return true;
}

} // namespace

Sio::Sio() : port_(INVALID_HANDLE_VALUE), stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Sio::~Sio() {
    // The handle is released even when the queues cannot be discarded: a handle kept would hold
    // the port (opened without sharing) until the process ends.
    if (port_ != INVALID_HANDLE_VALUE) {
        if (PurgeComm(AsHandle(port_), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
            SetCommMask(AsHandle(port_), 0);
        CloseHandle(AsHandle(port_));
    }
    if (stop_event_)
        CloseHandle(AsHandle(stop_event_));
}

bool Sio::IsOpen() const {
    return net_ ? net_->IsOpen() : port_ != INVALID_HANDLE_VALUE;
}

void Sio::SignalStop() {
    SetEvent(AsHandle(stop_event_));
}

void Sio::ResetStop() {
    ResetEvent(AsHandle(stop_event_));
}

int Sio::Open() {
    if (int result; OpenNetwork(result))
        return result;
    try {
        // A handle still held after a failed Close is released, not leaked.
        if (port_ != INVALID_HANDLE_VALUE) {
            CloseHandle(AsHandle(port_));
            port_ = INVALID_HANDLE_VALUE;
        }
        // "\\.\COMn" reaches ports numbered 10 and above as well. The name is copied with its
        // bound: one that does not fit names no port the system could list.
        settings.port_name[sizeof settings.port_name - 1] = '\0';
        const std::size_t length = std::strlen(settings.port_name);
        if (length == 0 || length > kMaxLocalPortName) {
            missing = true;
            throw PortException{-1, "Ошибка открытия порта"};
        }
        wchar_t path[4 + kMaxLocalPortName + 1] = L"\\\\.\\";
        for (std::size_t i = 0; i < length; ++i)
            path[4 + i] = static_cast<unsigned char>(settings.port_name[i]);
        path[4 + length] = L'\0';
        HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            throw PortException{-1, "Ошибка открытия порта"};
        }
        port_ = h;

        DCB dcb;
        std::memset(&dcb, 0, sizeof dcb);
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(h, &dcb))
            throw PortException{-2, "Ошибка открытия порта"};
        dcb.DCBlength = sizeof dcb; // 28
        dcb.fBinary = TRUE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fTXContinueOnXoff = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        CheckLineSettings(settings, char_time_ms);
        dcb.Parity = kParity[settings.ParityCode];
        dcb.fParity = settings.ParityCode != 0;
        dcb.ByteSize = static_cast<BYTE>(settings.data_bits);
        dcb.StopBits = settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
        dcb.BaudRate = settings.baud_rate;
        if (!SetCommState(h, &dcb))
            throw PortException{-4, "Не удалось установить параметры порта"};

        receive_mask = EV_RXCHAR | EV_BREAK | EV_ERR; // 0xC1
        EscapeCommFunction(h, CLRRTS);                // the line is left in receive direction

        ComputeTimeouts(char_time_ms, timeouts);
        COMMTIMEOUTS ct;
        ct.ReadIntervalTimeout = timeouts[0];
        ct.ReadTotalTimeoutMultiplier = timeouts[1];
        ct.ReadTotalTimeoutConstant = timeouts[2];
        ct.WriteTotalTimeoutMultiplier = timeouts[3];
        ct.WriteTotalTimeoutConstant = timeouts[4];
        if (!SetCommTimeouts(h, &ct))
            throw PortException{-5, "Не удалось установить параметры порта"};

        PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        return 0;
    } catch (const PortException& e) {
        return e.code;
    }
}

int Sio::Close() {
    if (int result; CloseNetwork(result))
        return result;
    if (port_ == INVALID_HANDLE_VALUE)
        return -2;
    if (!PurgeComm(AsHandle(port_), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return -1;
    SetCommMask(AsHandle(port_), 0);
    CloseHandle(AsHandle(port_));
    port_ = INVALID_HANDLE_VALUE;
    return 0;
}

int Sio::Purge() {
    if (int result; PurgeNetwork(result))
        return result;
    if (port_ == INVALID_HANDLE_VALUE)
        return -2;
    return PurgeComm(AsHandle(port_), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) ? 0 : -1;
}

bool Sio::PauseCharTimes(float ms) {
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0)
        return false;
    const LONGLONG ticks_per_ms = frequency.QuadPart / 1000;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const LONGLONG target = now.QuadPart + static_cast<LONGLONG>(ms * static_cast<float>(ticks_per_ms));
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart < target);
    return true;
}

void Sio::SleepExactly(double ms) {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0) {
        Sleep(static_cast<DWORD>(std::ceil(ms)));
        return;
    }
    QueryPerformanceCounter(&now);
    const LONGLONG target =
        now.QuadPart + static_cast<LONGLONG>(ms * static_cast<double>(frequency.QuadPart) / 1000.0);
    // A high-resolution timer (Windows 10 1803 on) wakes within about half a millisecond of its
    // time; without one a sleeper wakes on the system's timer tick, up to 15.6 ms late. The sleep
    // ends that much before the time and the rest is busy-waited.
    constexpr double kTimerLateMs = 1.0;
    constexpr double kTickLateMs = 16.0;
    if (ms > kTimerLateMs) {
        if (HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS)) {
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>((ms - kTimerLateMs) * 10000.0); // relative, in 100 ns
            // Bounded by the whole pause: a timer that never fired would otherwise hold the transfer.
            if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
                WaitForSingleObject(timer, static_cast<DWORD>(std::ceil(ms)));
            CloseHandle(timer);
        } else if (ms > kTickLateMs) {
            Sleep(static_cast<DWORD>(ms - kTickLateMs));
        }
    }
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart < target);
}

int Sio::Transfer(const std::uint8_t* send, unsigned send_length, std::uint8_t* answer, unsigned& count) {
    if (int result; TransferNetwork(send, send_length, answer, count, result))
        return result;
    if (port_ == INVALID_HANDLE_VALUE) {
        // Nothing was received: the caller must never take the buffer for an answer.
        count = 0;
        return kTransferStopped;
    }
    HANDLE h = AsHandle(port_);
    HANDLE stop = AsHandle(stop_event_);
    last_timing = {};
    const auto started = std::chrono::steady_clock::now();
    const unsigned maximum = count & 0xFF;
    count = 0;
    std::memset(answer, 0, kAnswerClearBytes);
    // A stopped port sends nothing: a worker that was stopped puts no more requests on the line.
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
        return kTransferStopped;
    int result = kTransferDone;

    auto io = std::make_unique<TransferIo>();
    if (io->write.hEvent == nullptr || io->wait.hEvent == nullptr) {
        // Overlapped I/O needs its events: without them nothing is sent and nothing awaited.
        return kTransferStopped;
    }
    OVERLAPPED& write_op = io->write;
    OVERLAPPED& wait_op = io->wait;
    // An operation that did not end even when cancelled: its block stays with the driver.
    bool abandoned = false;
    const auto give_up = [&](OVERLAPPED& op) {
        if (!CancelWithin(h, op))
            abandoned = true;
    };
    last_line = {};
    const std::uint8_t mode = link_mode.load(std::memory_order_relaxed);
    // A transfer that sends nothing goes on listening: what has arrived meanwhile is kept. In the
    // loader's link nothing is discarded at all: a byte that came between two packets is one of
    // the loader's answers, and the exchange reads and counts it.
    if (send_length > 0 && mode != kLinkLoader &&
        !PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) &&
        DeviceGone(GetLastError()))
        return ConfirmPortGone(h, settings.port_name);
    io->bytes.assign(send, send + send_length);

    const bool semi = settings.ConverterMode == kConverterSemiAutomatic;
    if (semi)
        EscapeCommFunction(h, SETRTS);
    // With the converter switching by itself the request goes out in overlapped writes of as
    // many bytes as the line carries well within the write time-out (a driver ends a write when
    // its budget runs out and drops the rest): at 2400 baud an 82-byte record is 165 characters,
    // about 750 ms. Each write goes on from what the previous one really wrote. For a
    // semi-automatic converter every byte is written alone and followed by its pause, so that
    // RTS falls only after the last one has left.
    const unsigned chunk = semi ? 1 : WriteChunk(timeouts[4], char_time_ms, send_length);
    for (unsigned done = 0; done < send_length;) {
        const DWORD wanted = chunk < send_length - done ? chunk : send_length - done;
        DWORD written = 0;
        if (WriteFile(h, io->bytes.data() + done, wanted, nullptr, &write_op)) {
            GetOverlappedResult(h, &write_op, &written, FALSE);
        } else if (const DWORD error = GetLastError(); error == ERROR_IO_PENDING) {
            // The driver ends a write by its own time-outs; one that has neither written nor given
            // up well after them is stuck, and is abandoned like a stopped one.
            HANDLE events[2] = {stop, write_op.hEvent};
            const DWORD w =
                WaitForMultipleObjects(2, events, FALSE, WriteWaitMs(timeouts, wanted, char_time_ms));
            if (w != WAIT_OBJECT_0 + 1) {
                // The pending write is abandoned; it must end before its record goes.
                give_up(write_op);
                result = w == WAIT_OBJECT_0 ? kTransferStopped : kTransferLineError;
                break;
            }
            if (!GetOverlappedResult(h, &write_op, &written, FALSE)) {
                if (DeviceGone(GetLastError())) {
                    result = kTransferPortGone;
                    break;
                }
                written = 0;
            }
        } else if (DeviceGone(error)) {
            result = kTransferPortGone;
            break;
        } else {
            // A write that fails at once is passed over; the receive side still runs.
            written = wanted;
        }
        ResetEvent(write_op.hEvent);
        if (written == 0) {
            // The write time-out struck before a single byte left: the request cannot go out
            // whole, and an answer to part of it is none.
            result = kTransferLineError;
            break;
        }
        done += written;
        if (semi)
            PauseCharTimes(char_time_ms);
    }
    if (semi)
        EscapeCommFunction(h, CLRRTS);

    SetCommMask(h, receive_mask);
    AnswerEnd end(AnswerRules(send, send_length, maximum), answer, std::chrono::steady_clock::now());
    last_timing.send_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Reads what the driver holds and feeds it to the end rules. False when the device has gone.
    const auto take = [&](DWORD queued) {
        while (queued > 0) {
            const DWORD wanted = queued < sizeof io->chunk ? queued : static_cast<DWORD>(sizeof io->chunk);
            // The characters are already queued, so the read completes at once; should it be
            // pending all the same, it is awaited, for the buffer must outlive it.
            DWORD got = 0;
            DWORD error = 0;
            if (ReadFile(h, io->chunk, wanted, nullptr, &wait_op) ||
                (error = GetLastError()) == ERROR_IO_PENDING) {
                error = 0;
                if (!GetOverlappedResult(h, &wait_op, &got, TRUE)) {
                    error = GetLastError();
                    got = 0;
                }
            }
            if (DeviceGone(error))
                return false;
            ResetEvent(wait_op.hEvent);
            if (got == 0)
                break;
            end.Feed(io->chunk, got, std::chrono::steady_clock::now());
            queued -= got < queued ? got : queued;
        }
        return true;
    };
    // Looks at the driver's queue without waiting and takes what is there: false when the device
    // has gone.
    const auto take_queued = [&]() {
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(h, &errors, &status))
            return status.cbInQue == 0 || take(status.cbInQue);
        return !DeviceGone(GetLastError());
    };
    bool wait_pending = false;
    int failed_waits = 0;
    // Characters that arrived before the mask was set (a one-byte "U" that came back while the
    // last write was still being completed) raise no event: they are taken before the first wait,
    // or the transfer would wait for an answer it already has.
    if (result == kTransferDone && !take_queued())
        result = kTransferPortGone;
    while (result == kTransferDone) {
        const auto now = std::chrono::steady_clock::now();
        if (const int verdict = end.Check(now); verdict != kAnswerPending) {
            result = verdict;
            break;
        }
        // The quiet pause after a loader's "U" is slept exactly (a wait for an event would wake on
        // the system's timer tick), and the queue is then looked at once.
        if (const double pause = end.PauseLeftMs(now); pause >= 0.0 && !wait_pending) {
            SleepExactly(pause);
            if (!take_queued())
                result = kTransferPortGone;
            continue;
        }
        if (!wait_pending) {
            io->events = 0;
            ResetEvent(wait_op.hEvent);
            if (!WaitCommEvent(h, &io->events, &wait_op)) {
                if (const DWORD error = GetLastError(); error != ERROR_IO_PENDING) {
                    if (DeviceGone(error)) {
                        result = kTransferPortGone;
                        break;
                    }
                    if (++failed_waits > kMaxFailedWaits) {
                        result = kTransferLineError;
                        break;
                    }
                    continue;
                }
                wait_pending = true;
            }
        }
        HANDLE events[2] = {stop, wait_op.hEvent};
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, end.WaitMs(now));
        if (w == WAIT_OBJECT_0) {
            result = kTransferStopped;
            break;
        }
        if (w == WAIT_TIMEOUT)
            continue; // the end rules decide what the time that passed means
        DWORD ignored;
        const BOOL waited = GetOverlappedResult(h, &wait_op, &ignored, FALSE);
        wait_pending = false;
        if (!waited) {
            // A failed wait leaves with the result so far, unless the device itself has gone.
            if (DeviceGone(GetLastError()))
                result = kTransferPortGone;
            break;
        }
        ResetEvent(wait_op.hEvent);
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(h, &errors, &status) && DeviceGone(GetLastError())) {
            result = kTransferPortGone;
            break;
        }
        if (io->events & EV_RXCHAR) {
            if (!take(status.cbInQue)) {
                result = kTransferPortGone;
                break;
            }
        } else if (io->events & (EV_BREAK | EV_ERR)) {
            // A break or a damaged character spoils an answer that is not complete yet.
            if (!end.Complete())
                result = kTransferLineError;
            break;
        } else {
            break; // any other event ends the wait with the answer so far
        }
    }
    count = end.count();
    last_line = end.notes();
    line_seen += last_line;
    last_timing.answer_ms = end.FirstAnswerMs();

    SetCommMask(h, 0);
    // The wait still refers to this frame's record: end it before the record goes.
    if (wait_pending)
        give_up(wait_op);
    if (abandoned) {
        // The driver still holds an operation it would not end: the block stays its own, and the
        // device behind a driver that does not even end a cancelled operation has gone.
        (void)io.release();
        return kTransferPortGone;
    }
    return result == kTransferPortGone ? ConfirmPortGone(h, settings.port_name) : result;
}
