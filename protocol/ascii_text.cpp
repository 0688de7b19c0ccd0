/*
 * Lowers ASCII capitals, compares texts case-blind, and reads the leading number of a text.
 * parse_leading_integer saturates instead of overflowing and reports whether any digit was found.
 * text_to_integer turns a missing number into 0. text_to_double finds the longest plain decimal
 * prefix itself and passes only that prefix to strtod.
 */
#include "protocol/ascii_text.h"

#include <climits>
#include <cstdlib>
#include <string>

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Equal sizes are checked first, so texts of different length are never lowered.
    return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

bool parse_leading_integer(std::string_view text, long long& value) {
    std::size_t i = 0;
    // The skipped set is space plus '\t' through '\r' (tab, newline, vertical tab, form feed,
    // carriage return).
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // A sign with no digit after it fails here: "-x" returns false and leaves `value` as it was.
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Saturates: once one more digit would pass LLONG_MAX, magnitude stays LLONG_MAX, so
        // "99999999999999999999" gives LLONG_MAX and its negative gives -LLONG_MAX.
        magnitude = magnitude > (LLONG_MAX - digit) / 10 ? LLONG_MAX : magnitude * 10 + digit;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

long long text_to_integer(std::string_view text) {
    long long value = 0;
    // A text without a number and the text "0" both give 0.
    return parse_leading_integer(text, value) ? value : 0;
}

double text_to_double(std::string_view text) {
    // Only a plain decimal number is taken (sign, digits, point, exponent), in the C locale's form;
    // "inf", "nan" and hexadecimal forms read as no number.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const std::size_t start = i;
    // Advances the shared index `i` over digits and returns how many it passed.
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa_digits = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa_digits += digits();
    }
    // "+", "." or "-." have no mantissa digit and give 0.0.
    if (mantissa_digits == 0)
        return 0.0;
    std::size_t end = i;
    // An exponent counts only with digits: for "1e+" the end stays before 'e', so strtod gets "1".
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() > 0)
            end = i;
    }
    // Copied because strtod needs a terminated string and a string_view need not have one.
    const std::string number(text.substr(start, end - start));
    return std::strtod(number.c_str(), nullptr);
}
