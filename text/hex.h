// Hexadecimal digits: read in either letter case, written in upper case.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace text {

// The value of one hexadecimal digit; -1 for any other character.
int HexDigit(char c);
// Two hexadecimal digits to a byte; -1 when either is not a hex digit.
int HexByte(char high, char low);
// Appends a byte as two upper-case hex digits.
void AppendHex(std::string& out, std::uint8_t byte);
// Bytes as upper-case hex digits, two a byte.
std::string HexText(std::span<const std::uint8_t> bytes);

} // namespace text
