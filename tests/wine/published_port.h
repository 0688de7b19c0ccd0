// A COM port published in the computer's list of serial ports (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM)
// for the life of the object, so that a wizard started meanwhile offers it on its settings page.
#pragma once

#include <windows.h>

#include <string>

#include "tools/driver/wizard_driver.h"

namespace winsim {

inline const wchar_t kSerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// A port in the system's list for the life of the object.
class PublishedPort {
  public:
    PublishedPort(const std::string& value_name, const std::string& com) : name_(zdriver::Wide(value_name)) {
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        const std::wstring data = zdriver::Wide(com);
        ok_ = RegSetValueExW(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~PublishedPort() {
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, name_.c_str());
            RegCloseKey(key);
        }
    }
    bool ok() const { return ok_; }

  private:
    std::wstring name_;
    bool ok_ = false;
};

} // namespace winsim
