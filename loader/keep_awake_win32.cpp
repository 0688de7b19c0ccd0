// The Windows request to stay awake: a power request that names its reason, or, where the system
// refuses one, the calling thread's execution state.
#include "loader/keep_awake.h"

#include <windows.h>

#include "text/utf16.h"

KeepAwake::KeepAwake(const std::string& reason) {
    std::wstring text = text::Widen(reason);
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = text.data();
    HANDLE request = PowerCreateRequest(&context);
    if (request != INVALID_HANDLE_VALUE && request != nullptr) {
        if (PowerSetRequest(request, PowerRequestSystemRequired)) {
            m_request = request;
            m_held = true;
            return;
        }
        CloseHandle(request);
    }
    // Held by this thread until it gives it back (or ends): construction and destruction happen on
    // one thread.
    m_threadState = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    m_held = m_threadState;
}

KeepAwake::~KeepAwake() {
    if (m_request != nullptr) {
        PowerClearRequest(m_request, PowerRequestSystemRequired);
        CloseHandle(m_request);
    } else if (m_threadState) {
        SetThreadExecutionState(ES_CONTINUOUS);
    }
}
