// The Win32 serial port once more, its I/O calls taken by the driver model of port_error_model.h;
// the test executable that links this object uses it instead of the core's.
#include "tests/wine/port_error_model.h"

#define WriteFile port_model::WriteFile
#define ReadFile port_model::ReadFile
#define WaitCommEvent port_model::WaitCommEvent
#define GetOverlappedResult port_model::GetOverlappedResult
#define ClearCommError port_model::ClearCommError
#define PurgeComm port_model::PurgeComm
#define CancelIoEx port_model::CancelIoEx
#define SetCommMask port_model::SetCommMask
#include "serial/sio_win32.cpp"
