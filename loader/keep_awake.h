// Keeping the computer awake while an upload runs: an instrument whose upload stops half-way waits
// in its boot loader without working firmware, so a computer that goes to sleep for want of input
// must not cut it. The display may still turn off.
#pragma once

#include <string>

// The reason given to the system while the request is held (Windows shows it, for one, in
// "powercfg /requests"). The wizard gives the same text from its string table.
inline constexpr char kUploadReasonText[] = "Идёт загрузка прошивки в прибор";

// Asks the system to stay awake from construction to destruction; the request is given back exactly
// once, by the destructor. Where the system offers no such request (the native build: a long line
// job there runs under systemd-inhibit) it does nothing.
class KeepAwake {
  public:
    explicit KeepAwake(const std::string& reason);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // Whether the system took the request.
    bool Held() const { return m_held; }

  private:
    void* m_request = nullptr; // the power request's handle, where one was made
    bool m_held = false;
    bool m_threadState = false; // held through the calling thread's execution state instead
};
