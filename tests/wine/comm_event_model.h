// A model of one trait of the Windows serial driver, for the Win32 port compiled into a test once
// more with its comm event calls routed here (tests/wine/serial_queue_port.cpp).
//
// The Windows driver raises EV_RXCHAR for a character as it arrives while the mask holds the
// event; characters already in the receive queue when the mask is set, or when a WaitCommEvent
// starts, raise nothing. Wine's serial layer is friendlier: it completes a WaitCommEvent with
// EV_RXCHAR whenever the queue is not empty, so under Wine alone a port that forgets to look at
// the queue before its first wait still finds an answer that came back early.
//
// Here WaitCommEvent completes with EV_RXCHAR only once the queue holds more characters than when
// the wait started; a change of mask ends a pending wait with no event and CancelIoEx ends it as
// cancelled, as the driver does. Everything else (writes, reads, ClearCommError, the line itself)
// stays Wine's. A wait's OVERLAPPED is completed as the driver completes it (status, count,
// event), so Wine's GetOverlappedResult reads it unchanged. The model watches the queue with
// ClearCommError, which also clears the line's error state: line errors are not for tests
// through it.
#pragma once

#include <windows.h>

namespace comm_model {

BOOL SetCommMask(HANDLE port, DWORD mask);
BOOL WaitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped);
BOOL CancelIoEx(HANDLE port, OVERLAPPED* overlapped);

// From now on every SetCommMask that sets a mask first waits (up to two seconds) until the
// receive queue holds `characters`, so that an answer is whole in the queue before its mask is
// set; the counts below start again. 0 sets masks at once and keeps the counts.
void HoldMaskUntilQueued(DWORD characters);
// How many masks were set with the awaited characters already queued.
int MasksSetAfterTheAnswer();
// How many waits completed with EV_RXCHAR.
int ReceiveEvents();

} // namespace comm_model
