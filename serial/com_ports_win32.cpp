// The serial ports Windows publishes under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM.
#include "serial/com_ports.h"

#include <windows.h>

#include "text/utf16.h"

void EnumerateComPorts(std::string& list) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        wchar_t name[260];
        BYTE data[260];
        DWORD name_length = 260;  // characters
        DWORD data_size = sizeof data;
        DWORD type = 0;
        // Ends at the last value, and at a name or data longer than its buffer.
        if (RegEnumValueW(key, index, name, &name_length, nullptr, &type, data, &data_size) != ERROR_SUCCESS)
            break;
        // The data is the port's device name, such as COM3, in UTF-16, not always terminated.
        std::wstring port(reinterpret_cast<const wchar_t*>(data), data_size / sizeof(wchar_t));
        if (const std::size_t end = port.find(L'\0'); end != std::wstring::npos) port.resize(end);
        list += text::Narrow(port);
        list += ':';
    }
    RegCloseKey(key);
}
