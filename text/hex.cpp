/*
 * Converts between hexadecimal digits and byte values. HexByte builds on HexDigit, and HexText
 * applies AppendHex to each byte of a span, so output is always upper case while input is read in
 * either case.
 */
#include "text/hex.h"

namespace text {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int HexByte(char high, char low) {
    const int h = HexDigit(high);
    const int l = HexDigit(low);
    // For example, '7' and 'f' give 7 * 16 + 15 = 127, and any non-digit on either side gives -1.
    return (h < 0 || l < 0) ? -1 : h * 16 + l;
}

void AppendHex(std::string& out, std::uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // The high nibble comes first, so 0x3C appends '3' and then 'C'.
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

std::string HexText(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t byte : bytes)
        AppendHex(out, byte);
    return out;
}

} // namespace text
