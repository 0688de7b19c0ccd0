// The Win32 serial port once more, its comm event calls taken by the driver model of
// comm_event_model.h; the test executable that links this object uses it instead of the core's.
#include "tests/wine/comm_event_model.h"

#define SetCommMask comm_model::SetCommMask
#define WaitCommEvent comm_model::WaitCommEvent
#define CancelIoEx comm_model::CancelIoEx
#include "serial/sio_win32.cpp"
