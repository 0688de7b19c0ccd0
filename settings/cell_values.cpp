#include "settings/cell_values.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "protocol/ascii_text.h"
#include "protocol/cp1251.h"
#include "serial/line_rates.h"

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsLatinLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsCyrillic(char16_t c) {
    // The Cyrillic block holds А-Я, а-я, Ё and ё.
    return c >= 0x0400 && c <= 0x04FF;
}

bool OneOf(char16_t c, std::u16string_view allowed) {
    return allowed.find(c) != std::u16string_view::npos;
}

long long LeadingInteger(std::string_view text) {
    long long value = 0;
    return parse_leading_integer(text, value) ? value : 0;
}

template <typename Number> Number Clamped(long long value) {
    if (value < static_cast<long long>(std::numeric_limits<Number>::min()))
        return std::numeric_limits<Number>::min();
    if (value > static_cast<long long>(std::numeric_limits<Number>::max()))
        return std::numeric_limits<Number>::max();
    return static_cast<Number>(value);
}

std::string Format(const char* format, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// A time cell toggles between a count and its minutes-and-seconds form.
std::string ToggleTimeText(std::string_view text) {
    if (text.find(':') == std::string_view::npos) {
        // A count is never negative; anything below 0 reads as 0.
        const std::uint32_t count = Clamped<std::uint32_t>(LeadingInteger(text));
        return Format("%02u:%02u", static_cast<unsigned>(count / 60), static_cast<unsigned>(count % 60));
    }
    // The fields from the right are seconds, minutes, hours, ...: each weighs 60 times the one to
    // its right, so that "1:00:00" is 3600 and reads back as "60:00". (Weights that grow by only 60
    // per field would make "1:00:00" the same as "2:00"; a third field is taken as hours instead.)
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string_view::npos ? text.npos : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    long long total = 0;
    long long weight = 1;
    for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
        const long long field_value = Clamped<std::int32_t>(LeadingInteger(*field));
        total = Clamped<std::int32_t>(total + field_value * weight);
        weight = std::min<long long>(weight * 60, std::numeric_limits<std::int32_t>::max());
    }
    return Format("%d", static_cast<int>(total));
}

} // namespace

bool NameCharAccepted(std::u16string_view text, std::size_t caret, char16_t c) {
    if (c == kBackspace)
        return true;
    if (caret > text.size())
        caret = text.size();
    if (c == u'.') {
        // No two points in a row.
        const bool point_before = caret > 0 && text[caret - 1] == u'.';
        const bool point_after = caret < text.size() && text[caret] == u'.';
        if (point_before || point_after)
            return false;
    }
    // A name has four character places; points ride on them.
    std::size_t places = 0;
    for (char16_t t : text)
        if (t != u'.')
            ++places;
    if (places >= 4)
        return c == u'.';
    if (IsCyrillic(c))
        return false;
    // The letters a name can carry are the Latin ones; Cyrillic is refused above, and other
    // scripts are no letters of a name either.
    return IsLatinLetter(c) || IsDigit(c) || OneOf(c, u" -./_");
}

bool CellCharAccepted(const MyConverter& parameter, char16_t c) {
    if (c == kBackspace)
        return true;
    switch (parameter.type_code()) {
    case kTypeFloat:
    case kTypePicFloat:
    case kTypeSflb:
    case kTypeSfld:
        return IsDigit(c) || c == u'.';
    // "fixdot" has no decimal point of its own: it is written and read as a whole number like
    // "intb", so its edit box takes what an "intb" box takes.
    case kTypeFixDot:
    case kTypeInt:
    case kTypeIntD:
        return IsDigit(c) || c == u'-';
    case kTypeClkCcb:
    case kTypeClkCcd:
        return IsDigit(c) || c == u'.' || c == u'-';
    case kTypeClkSsb:
    case kTypeClkMmb:
    case kTypeClkSsd:
    case kTypeClkMmd:
        return IsDigit(c) || c == u':';
    case kTypeUint:
        return IsDigit(c);
    case kTypeName:
        return NameCharAccepted(std::u16string_view(), 0, c);
    default:
        // A type that says nothing about its value (the port setting of a computer without
        // ports, whose value is then typed in as a port name) takes every character.
        return true;
    }
}

std::string NormaliseCellValue(const MyConverter& parameter, std::string_view text) {
    if (text == kNoData)
        return std::string(text);
    switch (parameter.type_code()) {
    case kTypeInt:
    case kTypeIntD:
        return Format("%i", static_cast<int>(Clamped<std::int32_t>(LeadingInteger(text))));
    case kTypeClkCcb:
    case kTypeClkCcd:
        return Format("%2.2f", text_to_double(text));
    case kTypeClkSsb:
    case kTypeClkMmb:
    case kTypeClkSsd:
    case kTypeClkMmd:
        return ToggleTimeText(text);
    case kTypeUint:
        // An unsigned setting below 0 is stored as 0 rather than wrapped round to a huge number.
        return Format("%u", static_cast<unsigned>(Clamped<std::uint32_t>(LeadingInteger(text))));
    default:
        return std::string(text);
    }
}

std::vector<std::string> ComboItems(const MyConverter& parameter) {
    const bool baud_rates = ascii_iequals(parameter.name(), "bps");
    std::vector<std::string> items;
    const std::vector<std::string> all = parameter.list_items();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!baud_rates || i >= kFirstOfferedLoaderCode)
            items.push_back(all[i]);
    return items;
}

std::string FoldLetterCase(std::string_view text) {
    std::string bytes = Utf8ToCp1251(text);
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF))
            c = static_cast<char>(b + 0x20);
        else if (b == 0xA8) // Ё
            c = static_cast<char>(0xB8);
    }
    return bytes;
}

int FirstItemStartingWith(const std::vector<std::string>& items, std::string_view text) {
    const std::string prefix = FoldLetterCase(text);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (FoldLetterCase(items[i]).starts_with(prefix))
            return static_cast<int>(i);
    return -1;
}
