// The request to stay awake once more, its power calls taken by the recorder of power_model.h; a
// test program that links this object uses it instead of the core's.
#include "tests/wine/power_model.h"

#define PowerCreateRequest power_model::PowerCreateRequest
#define PowerSetRequest power_model::PowerSetRequest
#define PowerClearRequest power_model::PowerClearRequest
#define CloseHandle power_model::CloseHandle
#define SetThreadExecutionState power_model::SetThreadExecutionState
#include "loader/keep_awake_win32.cpp"
