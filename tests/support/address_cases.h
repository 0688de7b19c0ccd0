// The addresses a frame can and cannot carry, as base address and offset for an address length:
// the codec and the bus tool are held to the same table.
#pragma once

#include <array>

namespace address_cases {

struct Case {
    int address_length;
    int base;
    int offset;
    bool fits;
};

inline constexpr std::array kCases = {
    Case{8, 255, 0, true},   Case{8, 0, 0, true},      Case{8, 300, -1, true}, // the broadcast offset
    Case{11, 2047, 0, true}, Case{8, 256, 0, false},   Case{8, 300, 0, false},
    Case{8, 250, 6, false},  Case{11, 2048, 0, false}, Case{11, 2047, 1, false},
};

} // namespace address_cases
