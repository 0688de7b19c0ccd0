// Link modes: which exchange runs on a port, the form of its frames and therefore which byte ends
// an answer. Each port (and so each device link) follows a mode of its own (Sio::link_mode); the
// simulated instrument answers in the same modes.
#pragma once

#include <cstdint>

enum : std::uint8_t {
    kLinkTulm = 0,        // TULM exchange: answer ends with a carriage return
    kLinkLoader = 1,      // boot loader packets: answer is a single "U"
    kLinkModbusRtu = 2,   // Modbus RTU wake probe: only silence ends the answer
    kLinkModbusAscii = 3, // Modbus ASCII wake probe: answer ends with a line feed
    kLinkDcon = 4,        // DCON-style wake probe: answer ends with a carriage return
};
