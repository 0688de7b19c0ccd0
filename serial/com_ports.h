// The computer's serial ports, as the value list that the port parameter offers, and what the
// device manager calls them.
#pragma once

#include <map>
#include <string>
#include <string_view>

// Appends one item "NAME:" for every serial port of the computer, in the system's order. The
// string is not cleared first; without ports it stays unchanged. On Windows the names come from
// the registry's SERIALCOMM map (COM3); natively from the kernel's tty class (ttyS0, ttyUSB0),
// which Sio opens as /dev/NAME.
void EnumerateComPorts(std::string& list);

// What the device manager calls the serial ports it knows, by device name ("COM3" gives
// "USB-SERIAL CH340 (COM3)"). Which ports exist is still the list above: a port missing here simply
// has no such name. On Windows from the ports class of SetupAPI; natively none.
std::map<std::string, std::string> ComPortFriendlyNames();

// The text a drop-down list shows for a port: its device name, and after a dash what the device
// manager calls it, without the device name in parentheses that usually ends that
// ("COM3 — USB-SERIAL CH340"). The device name alone when there is no other name.
std::string ComPortLabel(std::string_view name, std::string_view friendly_name);
