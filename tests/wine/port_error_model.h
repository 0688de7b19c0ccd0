// A model of a Windows serial driver whose device goes away or stalls for a moment, for the Win32 port
// compiled into a test once more with its I/O calls routed here (tests/wine/port_error_port.cpp).
//
// When a USB converter is pulled out, Windows fails every call on the port's handle with one of a
// few errors (access denied, bad command, device removed, operation aborted, general failure), and
// operations still pending end with it. A pseudo-terminal under Wine cannot be made to do that, so
// here the port's calls go to Wine as they are until the model makes the device vanish: from then
// on each of them fails with the chosen error. A second trait is a stuck driver: a write that stays
// pending and that a cancel does not end.
#pragma once

#include <windows.h>

namespace port_model {

BOOL WriteFile(HANDLE port, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
BOOL ReadFile(HANDLE port, LPVOID data, DWORD length, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WaitCommEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE port, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT status);
BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL SetCommMask(HANDLE port, DWORD mask);
BOOL CancelIoEx(HANDLE port, LPOVERLAPPED overlapped);

// When the device goes.
enum class Moment {
    AtWrite,      // the write that follows the given number of writes fails at once
    WhileWaiting, // that many writes go out; the first look at the line for the last one's answer
                  // (queue, wait or read) then fails with the error
};
// The device vanishes with `error` after `writes` writes have gone out, as `moment` says; the
// counts start again.
void VanishAfter(DWORD writes, DWORD error, Moment moment);
// The device stalls with `error` as VanishAfter says, but stays plugged in (some USB-serial drivers
// fail the calls of a present converter for a moment with the errors of a gone one): every call of
// that transfer fails with it, and the next transfer (its purge before the request) finds the
// device working again.
void StallAfter(DWORD writes, DWORD error, Moment moment);
// How many stalls have struck since StallAfter.
int Stalls();
// The device is back (a converter plugged in again) and nothing is stuck: Wine's calls again.
void Restore();
// Whether the device has vanished, and how many calls that would start I/O (purges, writes, waits)
// the port made after that.
bool Vanished();
int CallsAfterVanishing();

// From now on every write stays pending; with `cancel_ends_it` a cancel ends it as aborted, without
// it the cancel is taken and the write goes on pending for ever.
void StickWrites(bool cancel_ends_it);

} // namespace port_model
