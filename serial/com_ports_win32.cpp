// The serial ports Windows publishes under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, and their names in
// the device manager (SetupAPI, the ports class).
#include "serial/com_ports.h"

#include <windows.h>
// These build on <windows.h>.
#include <devguid.h>
#include <setupapi.h>

#include "text/utf16.h"

void EnumerateComPorts(std::string& list) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[260];
        BYTE data[260];
        DWORD name_length = 260; // characters
        DWORD data_size = sizeof data;
        DWORD type = 0;
        // Ends at the last value, and at a name or data longer than its buffer.
        if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &data_size) != ERROR_SUCCESS)
            break;
        // The data is the port's device name, such as COM3, in UTF-16, not always terminated.
        std::wstring port(reinterpret_cast<const wchar_t*>(data), data_size / sizeof(wchar_t));
        if (const std::size_t end = port.find(L'\0'); end != std::wstring::npos)
            port.resize(end);
        list += text::Narrow(port);
        list += ':';
    }
    RegCloseKey(key);
}

std::map<std::string, std::string> ComPortFriendlyNames() {
    std::map<std::string, std::string> names;
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        // The device name the port was given ("COM3") is the device's own "PortName" value.
        wchar_t port[64] = {};
        if (HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            key != INVALID_HANDLE_VALUE) {
            DWORD size = sizeof port - sizeof(wchar_t);
            DWORD type = 0;
            if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size) !=
                    ERROR_SUCCESS ||
                type != REG_SZ)
                port[0] = L'\0';
            RegCloseKey(key);
        }
        wchar_t friendly[256] = {};
        DWORD type = 0;
        if (port[0] == L'\0' ||
            !SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                               reinterpret_cast<BYTE*>(friendly),
                                               sizeof friendly - sizeof(wchar_t), nullptr) ||
            type != REG_SZ)
            continue;
        names[text::Narrow(port)] = text::Narrow(friendly);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return names;
}
