// Code page 1251 <-> UTF-8: the two borders where the instrument's and the package's bytes meet
// the program's UTF-8 texts.
#include "protocol/cp1251.h"

#include <algorithm>
#include <iterator>

namespace {

// Code page 1251, bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F. Byte 0x98 has no character and
// passes through as U+0098.
constexpr char16_t kHighHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Byte to code point in three ranges: ASCII as is, 0xC0..0xFF by offset (0xC0 gives U+0410, 0xFF
// gives U+044F), 0x80..0xBF from the table.
char32_t from_cp1251(unsigned char b) {
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return 0x0410 + (b - 0xC0);
    return kHighHalf[b - 0x80];
}

// Writes only one- to three-byte forms, which covers every code point from_cp1251 yields, all
// below U+10000; U+0410 becomes 0xD0 0x90.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string Cp1251ToUtf8(std::string_view text) {
    std::string out;
    // Two bytes per input byte covers ASCII and Cyrillic; table entries at U+0800 and above take
    // three bytes, so the string may still grow.
    out.reserve(text.size() * 2);
    for (char c : text)
        append_utf8(out, from_cp1251(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1251(std::string_view text, bool* ok) {
    std::string out;
    bool all = true;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t n;
        // The lead byte gives the sequence length `n` and its payload bits; a stray continuation
        // byte or a byte of 0xF8 and above is one U+FFFD.
        if (b < 0x80) {
            c = b, n = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, n = 4;
        } else {
            c = 0xFFFD, n = 1;
        }
        // A sequence cut off by the end of the text takes the remaining bytes as one U+FFFD.
        if (i + n > text.size()) {
            c = 0xFFFD, n = text.size() - i;
        } else {
            for (std::size_t k = 1; k < n; ++k) {
                const auto t = static_cast<unsigned char>(text[i + k]);
                if ((t & 0xC0) != 0x80) {
                    // Setting `n` to `k` consumes only the bytes before the bad one, so that byte
                    // is read again as a lead byte.
                    c = 0xFFFD, n = k;
                    break;
                }
                c = (c << 6) | (t & 0x3F);
            }
        }
        i += n;
        // U+FFFD is not in the table, so every malformed sequence also becomes '?' and clears
        // `all`.
        char byte = '?';
        if (c < 0x80) {
            byte = static_cast<char>(c);
        } else if (c >= 0x0410 && c <= 0x044F) {
            byte = static_cast<char>(0xC0 + (c - 0x0410));
        } else {
            // A linear search of the 64 table entries gives the byte as 0x80 plus the index;
            // U+0098 therefore goes back to 0x98.
            const auto* hit = std::find(std::begin(kHighHalf), std::end(kHighHalf), c);
            if (hit != std::end(kHighHalf))
                byte = static_cast<char>(0x80 + (hit - std::begin(kHighHalf)));
            else
                all = false;
        }
        out += byte;
    }
    if (ok)
        *ok = all;
    return out;
}
