// termios speed constants and the baud rates they stand for: the one table of the port, the
// simulated instrument and the tests' raw clients. POSIX only (termios_speed_posix.cpp).
#pragma once

#include <cstdint>
#include <termios.h>

// The speed constant of a rate; B0 when termios has none (the port then sets the rate through
// termios2).
speed_t TermiosSpeed(std::uint32_t baud);
// The rate of a speed constant; 0 when unknown.
std::uint32_t BaudOfTermiosSpeed(speed_t speed);
