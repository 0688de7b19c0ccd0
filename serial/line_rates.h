// The line rates: every rate the serial port sets, and among them the settings page's list of
// rates, whose positions are the loader codes a package gives for its boot loader's rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LineRate {
    std::uint32_t baud;
    // On the settings page's list: the rate's position among the listed rates is its loader code.
    bool listed;
};

inline constexpr LineRate kLineRates[] = {
    {110, true},   {300, true},    {600, true},     {1200, true},    {2400, true},  {4800, true},
    {9600, true},  {14400, true},  {19200, true},   {28800, true},   {38400, true}, {56000, false},
    {57600, true}, {115200, true}, {128000, false}, {256000, false},
};

// The settings page's rate box offers the listed rates from this loader code on (9600 baud); the
// slower ones stay in the list for the codes.
inline constexpr unsigned kFirstOfferedLoaderCode = 6;

// Whether the port takes this rate.
bool IsLineRate(std::uint32_t baud);
// The listed rates in their order: index = loader code.
std::vector<std::uint32_t> ListedRates();
// The listed rate of a loader code; 0 for a code past the list.
std::uint32_t RateOfLoaderCode(unsigned code);
// The listed rates as decimal texts joined by `separator` ("110:300:...:115200"), from the loader
// code `first` on.
std::string ListedRatesText(char separator, unsigned first = 0);
