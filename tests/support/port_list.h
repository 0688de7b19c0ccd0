// The computer's list of serial ports (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) as a wizard started
// meanwhile reads it on its settings page. The key is volatile: it lives as long as the
// wineserver.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/driver/wizard_driver.h"

namespace wine_test {

// Ports in the list for the life of the object. Either one port is added under a value name of
// its own beside whatever the list holds (tests that run side by side), or the list holds exactly
// the given ports, in that order, and the values it held before are put back afterwards (tests that
// run alone: RUN_SERIAL).
class PortList {
  public:
    // `com` under the value `value_name`, beside the ports the list holds.
    PortList(const std::string& value_name, const std::string& com) {
        if (!Open())
            return;
        Set(zdriver::Wide(value_name), zdriver::Wide(com));
    }

    // Exactly `ports`, in that order.
    explicit PortList(const std::vector<std::string>& ports) {
        if (!Open())
            return;
        for (DWORD index = 0;; ++index) {
            Value value;
            wchar_t name[260];
            BYTE data[1024];
            DWORD name_length = 260, size = sizeof data;
            if (RegEnumValueW(key_, index, name, &name_length, nullptr, &value.type, data, &size) !=
                ERROR_SUCCESS)
                break;
            value.name.assign(name, name_length);
            value.data.assign(data, data + size);
            saved_.push_back(value);
        }
        for (const Value& value : saved_)
            RegDeleteValueW(key_, value.name.c_str());
        // Values are listed in the order of their names.
        for (std::size_t i = 0; i < ports.size(); ++i)
            Set(L"\\Device\\ZorvaneE2E" + std::to_wstring(10 + i), zdriver::Wide(ports[i]));
    }

    PortList(std::initializer_list<std::string> ports) : PortList(std::vector<std::string>(ports)) {}

    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;

    ~PortList() {
        if (key_ == nullptr)
            return;
        for (const std::wstring& name : added_)
            RegDeleteValueW(key_, name.c_str());
        for (const Value& value : saved_)
            RegSetValueExW(key_, value.name.c_str(), 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
        RegCloseKey(key_);
    }

    bool ok() const { return ok_; }

  private:
    struct Value {
        std::wstring name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };

    bool Open() {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return false;
        }
        ok_ = true;
        return true;
    }

    void Set(const std::wstring& name, const std::wstring& port) {
        ok_ = RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                             static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
              ok_;
        added_.push_back(name);
    }

    HKEY key_ = nullptr;
    bool ok_ = false;
    std::vector<Value> saved_;
    std::vector<std::wstring> added_;
};

} // namespace wine_test
