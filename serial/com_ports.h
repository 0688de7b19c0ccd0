// The computer's serial ports, as the value list that the port parameter offers.
#pragma once

#include <string>

// Appends one item "NAME:" for every serial port of the computer, in the system's order. The
// string is not cleared first; without ports it stays unchanged. On Windows the names come from
// the registry's SERIALCOMM map (COM3); natively from the kernel's tty class (ttyS0, ttyUSB0),
// which Sio opens as /dev/NAME.
void EnumerateComPorts(std::string& list);
