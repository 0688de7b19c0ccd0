// ASCII text helpers: case-blind comparison and the leading number of a text, as parameters, value
// types and the link settings read them. Bytes outside ASCII are compared and kept as they are.
#pragma once

#include <string>
#include <string_view>

// The text with the ASCII capitals made small.
std::string lower_ascii(std::string_view text);

// ASCII letters compared without regard to case; other bytes must be equal.
bool ascii_iequals(std::string_view a, std::string_view b);

// The leading decimal integer of a text (leading white space skipped, optional sign, digits),
// saturated to the range of long long; false when the text has no digits there.
bool parse_leading_integer(std::string_view text, long long& value);

// Text to number as value types read it: the leading decimal part, 0 when there is none. Never fails.
long long text_to_integer(std::string_view text);
double text_to_double(std::string_view text);
