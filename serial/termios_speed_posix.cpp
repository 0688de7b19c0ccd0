/*
 * Maps baud rates to termios speed constants and back through one table of pairs, each lookup a
 * linear scan of it. A rate without a constant gives B0 and an unknown constant gives 0, so
 * callers can test for either outcome without a separate flag.
 */
#include "serial/termios_speed.h"

namespace {

struct SpeedEntry {
    std::uint32_t baud;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

} // namespace

speed_t TermiosSpeed(std::uint32_t baud) {
    for (const SpeedEntry& e : kSpeeds)
        if (e.baud == baud)
            return e.speed;
    return B0;
}

std::uint32_t BaudOfTermiosSpeed(speed_t speed) {
    for (const SpeedEntry& e : kSpeeds)
        if (e.speed == speed)
            return e.baud;
    return 0;
}
