/*
 * Converts a parameter's value between display text and the data bytes of an instrument frame.
 * decode_value first chooses a handler by parameter name: identity texts, the exit answer, serial
 * setting tables, measured values and control states. encode_value picks out the no-value names
 * and r.co. Everything else falls to encode_by_type or decode_by_type, which switch on the type
 * code that set_type_name chose. Encoders return an empty byte vector when the text cannot be
 * written. Decoders return a DecodedValue whose outcome tells a decoded text from a failure or a
 * diagnostic, and decode_value caps the length of its text.
 */
#include "protocol/value_types.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "protocol/ascii_text.h"
#include "protocol/cp1251.h"
#include "protocol/value_texts.h"
#include "protocol/wire_constants.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kBadLength = "Непонятная длина ответа:%i";
constexpr const char* kBadNameCode = "Недопустимый код символа в сетевом имени";
constexpr const char* kOverflow = "Переполнение";
constexpr const char* kDeviceAddress = "Адрес прибора:";

// The low nibble of the last byte of a time value names the unit of its last part.
constexpr std::uint8_t kTagHundredths = 0x20;
// Binary time decoding checks only the low nibble of the tag (1 for seconds, 2 for minutes). BCD
// time decoding requires the whole byte to equal the tag.
constexpr std::uint8_t kTagSeconds = 0x21;
constexpr std::uint8_t kTagMinutes = 0x22;

// List types search at most this many items when encoding (indexes 0 to 126).
constexpr std::size_t kMaxListItems = 127;

// Indexed by the decimal places of a decimal float. Encoding clamps the places to 0..3, while
// decoding reads three bits, up to 7; the table's eight entries cover both.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// These are the three outcomes a decoder can report. failed carries an empty text, so capping it
// in decode_value leaves it empty.
DecodedValue decoded(std::string text) {
    return {DecodeOutcome::kDecoded, std::move(text)};
}
DecodedValue failed() {
    return {DecodeOutcome::kFailed, {}};
}
DecodedValue diagnostic(std::string text) {
    return {DecodeOutcome::kDiagnostic, std::move(text)};
}

// A diagnostic naming an unexpected answer length, such as a three-byte answer for an int type.
DecodedValue bad_length(std::size_t length) {
    char text[64];
    std::snprintf(text, sizeof text, kBadLength, static_cast<int>(length));
    return diagnostic(text);
}

// 32 characters hold any long long in decimal, sign included.
std::string format_int(const char* format, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "%f"-style text of a double. Infinities and NaNs are spelt the same in every build.
std::string format_double(const char* format, double value) {
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // "%f" writes every integer digit, so the largest finite double needs over 300 characters; 400
    // leaves room for that.
    char text[400];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Cuts a UTF-8 text after kMaxValueChars characters.
std::string capped(std::string text) {
    // Only lead bytes are counted; continuation bytes (10xxxxxx) are skipped. The cut therefore
    // falls at the start of the first character past the limit and never splits a multi-byte
    // character.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (++chars > kMaxValueChars) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// Each byte shifts in at the low end. With more than four bytes the high ones fall off, so callers
// keep the span to four bytes or fewer.
std::uint32_t big_endian(ByteSpan bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes)
        value = value << 8 | b;
    return value;
}

// Four bytes of an IEEE single, most significant first; bytes beyond the answer count as 0.
double ieee_single(ByteSpan data) {
    // Missing bytes fill the low end, so a three-byte picfloat answer becomes a single whose least
    // significant mantissa byte is 0.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits = bits << 8 | (i < data.size() ? data[i] : 0);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Bytes ieee_single_bytes(double value) {
    // The double is rounded to single precision first; encode_by_type has already rejected
    // magnitudes beyond FLT_MAX.
    const float single = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

// Packs two decimal digits as nibbles, so 47 gives 0x47. Callers keep the value within 0..99.
std::uint8_t bcd_byte(int value) {
    return static_cast<std::uint8_t>((value / 10) << 4 | value % 10);
}

// BCD bytes, two digits each, most significant first. Wraps like a 32-bit counter on long input.
std::uint32_t bcd_value(ByteSpan bytes) {
    // Each byte adds two digits, so {0x12, 0x34} gives 1234. Nibbles are taken as digits as they
    // stand.
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes)
        value = value * 100 + (b >> 4) * 10 + (b & 0x0F);
    return value;
}

// The shown form of a list item has each '_' of the type name replaced by a space. Encoding
// compares the typed text against this shown form.
std::string item_as_shown(std::string item) {
    for (char& c : item)
        if (c == '_')
            c = ' ';
    return item;
}

bool is_one_of(std::string_view name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
        if (ascii_iequals(name, candidate))
            return true;
    return false;
}

// ---- encoding by type ----

Bytes encode_list(const MyConverter& parameter, std::string_view text) {
    // The byte is the item's position. For the type name "Off:On", the text "on" gives {1}. No
    // match, or a match only beyond the first 127 items, writes nothing.
    const std::vector<std::string> items = parameter.list_items();
    for (std::size_t i = 0; i < items.size() && i < kMaxListItems; ++i)
        if (ascii_iequals(item_as_shown(items[i]), text))
            return {static_cast<std::uint8_t>(i)};
    return {};
}

// A value whose magnitude does not fit the field is not written rather than written truncated.
Bytes encode_short(long long value) {
    // Accepts the union of the int16 and uint16 ranges and reduces the value to 16 bits. A value
    // whose high byte is 0 is sent as one byte. So 200 gives {0xC8}, 300 gives {0x01, 0x2C} and -1
    // gives {0xFF, 0xFF}.
    if (value < -32768 || value > 65535)
        return {};
    const auto bits = static_cast<std::uint16_t>(value);
    if ((bits >> 8) == 0)
        return {static_cast<std::uint8_t>(bits)};
    return {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

Bytes encode_decimal_float(const MyConverter& parameter, double value, bool bcd) {
    // The places come from point_position, clamped to 0..3. The magnitude is scaled and rounded
    // half up. The sign goes to bit 7 of the head byte and the places to bits 4 to 6.
    int places = parameter.point_position();
    places = places < 0 ? 0 : places > 3 ? 3 : places;
    const double scaled = std::floor(std::fabs(value) * kPowersOfTen[places] + 0.5);
    // The binary mantissa has 28 bits at most; the decimal one is kept to the 19 digits that a
    // 64-bit integer holds (a frame's 15 data bytes would carry 29).
    const double limit = bcd ? 1e19 : 268435456.0;
    // A scaled magnitude at or above the limit writes nothing.
    if (!(scaled < limit))
        return {};
    const auto mantissa = static_cast<unsigned long long>(scaled);
    const auto head = static_cast<std::uint8_t>((value < 0 ? 0x80 : 0) | places << 4);
    Bytes bytes;
    if (!bcd) {
        // With the head nibble, two bytes hold 12 mantissa bits, three hold 20 and four hold 28.
        // For example, -12.5 with one place scales to 125, giving the head 0x90 and the bytes
        // {0x90, 0x7D}.
        const int count = mantissa < 4096 ? 2 : mantissa < 1048576 ? 3 : 4;
        bytes.push_back(static_cast<std::uint8_t>(head | ((mantissa >> (8 * (count - 1))) & 0x0F)));
        for (int i = count - 2; i >= 0; --i)
            bytes.push_back(static_cast<std::uint8_t>(mantissa >> (8 * i)));
        return bytes;
    }
    std::string digits = std::to_string(mantissa);
    // The head nibble takes one digit and each further byte two. The digit string is therefore
    // padded with leading zeros to an odd length of at least three: 12 becomes "012" and is sent
    // as {head | 0, 0x12}.
    while (digits.size() < 3 || digits.size() % 2 == 0)
        digits.insert(digits.begin(), '0');
    bytes.push_back(static_cast<std::uint8_t>(head | (digits[0] - '0')));
    for (std::size_t i = 1; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>((digits[i] - '0') << 4 | (digits[i + 1] - '0')));
    return bytes;
}

// "a.b" of the hundredths types: a missing part counts as 0.
void split_hundredths(std::string_view text, long long& whole, long long& hundredths) {
    // Without a point, the whole text is the whole part. The text after the point is converted as
    // an integer of its own.
    const std::size_t point = text.find('.');
    whole = text_to_integer(text.substr(0, point));
    hundredths = point == std::string_view::npos ? 0 : text_to_integer(text.substr(point + 1));
}

// The six time types, binary and BCD, are numbered in a row.
constexpr bool is_time_type(std::int16_t type) {
    // This relies on kTypeClkCcb through kTypeClkMmd being the consecutive codes 8 to 13.
    return type >= kTypeClkCcb && type <= kTypeClkMmd;
}

Bytes encode_time(std::int16_t type, std::string_view text) {
    switch (type) {
    // Binary hundredths are sent as an unsigned byte for the whole part, a signed byte for the
    // hundredths, and then the tag.
    case kTypeClkCcb: {
        long long a, b;
        split_hundredths(text, a, b);
        if (a < 0 || a > 255 || b < -128 || b > 127)
            return {};
        return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), kTagHundredths};
    }
    // BCD hundredths need both parts in 0..99, so that each fits one BCD byte.
    case kTypeClkCcd: {
        long long a, b;
        split_hundredths(text, a, b);
        if (a < 0 || a > 99 || b < 0 || b > 99)
            return {};
        return {bcd_byte(static_cast<int>(a)), bcd_byte(static_cast<int>(b)), kTagHundredths};
    }
    case kTypeClkSsb:
    case kTypeClkMmb: {
        // The count is split into its quotient by 60 and the remainder, so 125 gives {2, 5, tag}.
        // Division truncates toward zero, so -30 gives quotient 0 and remainder -30. That
        // remainder is sent as 0xE2 and read back signed.
        const long long n = text_to_integer(text);
        const long long quotient = n / 60;
        // A negative count below one minute still fits the signed remainder byte.
        if (quotient >= 255 || quotient < 0)
            return {};
        return {static_cast<std::uint8_t>(quotient), static_cast<std::uint8_t>(n % 60),
                type == kTypeClkSsb ? kTagSeconds : kTagMinutes};
    }
    case kTypeClkSsd:
    case kTypeClkMmd: {
        const long long n = text_to_integer(text);
        if (n < 0 || n > INT_MAX)
            return {};
        // The quotient by 60 is written two digits per byte, most significant first, and takes no
        // byte when it is 0. For example, 7265 gives quotient 121 and the bytes {0x01, 0x21},
        // followed by the remainder 5 as 0x05 and then the tag.
        long long quotient = n / 60;
        Bytes bytes;
        while (quotient > 0) {
            bytes.insert(bytes.begin(), bcd_byte(static_cast<int>(quotient % 100)));
            quotient /= 100;
        }
        bytes.push_back(bcd_byte(static_cast<int>(n % 60)));
        bytes.push_back(type == kTypeClkSsd ? kTagSeconds : kTagMinutes);
        return bytes;
    }
    default:
        return {};
    }
}

// Network names: up to four characters, each optionally followed by a point, in slots coded as the
// parameter hash codes them. A name that does not fit the four slots is not written.
Bytes encode_name(std::string_view text) {
    // Four characters, each followed by a point, make at most eight characters.
    if (text.empty() || text.size() > 8)
        return {};
    // An unused slot holds 78: the code of a space (39), doubled, with no point.
    std::array<std::uint8_t, 4> slots{78, 78, 78, 78};
    std::size_t k = 0;
    bool flagged = true; // nothing to put a point on yet
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        int code = -1;
        if (c >= '0' && c <= '9')
            code = c - '0';
        else if (c >= 'A' && c <= 'Z')
            code = c - 'A' + 10;
        else if (c == '-')
            code = 36;
        else if (c == '_')
            code = 37;
        else if (c == ' ')
            code = 39;
        if (c == '.') {
            if (flagged)
                return {};
            // A point sets bit 0 of the slot just filled. A point at the start, or one after
            // another point, fails because flagged is still set; this keeps k at 1 or more here.
            slots[k - 1] = static_cast<std::uint8_t>(slots[k - 1] | 1);
            flagged = true;
            continue;
        }
        if (code < 0 || k == slots.size())
            return {};
        // Character codes are stored doubled, which leaves bit 0 for the point.
        slots[k++] = static_cast<std::uint8_t>(code * 2);
        flagged = false;
    }
    // The slots go out last first. "AB" gives {78, 78, 22, 20}, which decode_name reads from byte
    // 3 down as "AB  ".
    return {slots[3], slots[2], slots[1], slots[0]};
}

Bytes encode_by_type(const MyConverter& parameter, std::string_view text) {
    if (is_time_type(parameter.type_code()))
        return encode_time(parameter.type_code(), text);
    switch (parameter.type_code()) {
    case kTypeList:
        return encode_list(parameter, text);
    case kTypeFloat:
    case kTypePicFloat: {
        // A number beyond the range of a single is not written as an infinity.
        const double value = text_to_double(text);
        if (!(std::fabs(value) <= FLT_MAX))
            return {};
        Bytes bytes = ieee_single_bytes(value);
        // Dropping the last byte keeps the sign, the exponent and the top 15 mantissa bits.
        if (parameter.type_code() == kTypePicFloat)
            bytes.pop_back(); // the least significant mantissa byte
        return bytes;
    }
    case kTypeSflb:
    case kTypeSfld: {
        const double value = text_to_double(text);
        // Infinities and NaN are rejected before scaling.
        if (!std::isfinite(value))
            return {};
        return encode_decimal_float(parameter, value, parameter.type_code() == kTypeSfld);
    }
    case kTypeFixDot:
    case kTypeInt:
    case kTypeUint:
        return encode_short(text_to_integer(text));
    case kTypeIntD: {
        // Four BCD digits go in two bytes, so 1234 gives {0x12, 0x34}.
        const long long n = text_to_integer(text);
        if (n < 0 || n > 9999)
            return {};
        return {bcd_byte(static_cast<int>(n / 100)), bcd_byte(static_cast<int>(n % 100))};
    }
    case kTypeName:
        return encode_name(text);
    default:
        return {};
    }
}

// ---- decoding by type ----

DecodedValue decode_list(const MyConverter& parameter, ByteSpan data) {
    const std::vector<std::string> items = parameter.list_items();
    // Byte 0 indexes the items, and a byte at or past the item count fails. decode_value has
    // already ruled out empty data.
    if (data[0] >= items.size())
        return failed();
    return decoded(item_as_shown(items[data[0]]));
}

DecodedValue decode_decimal_float(ByteSpan data, bool bcd) {
    // Bits 4 to 6 of byte 0 give the decimal places and bit 7 gives the sign. The low nibble
    // starts the mantissa.
    const int places = (data[0] >> 4) & 0x07;
    double mantissa = data[0] & 0x0F;
    if (!bcd) {
        // Up to 60 bits: the low nibble of byte 0 and seven more bytes.
        if (data.size() > 8)
            return failed();
        unsigned long long bits = data[0] & 0x0F;
        for (std::size_t i = 1; i < data.size(); ++i)
            bits = bits << 8 | data[i];
        mantissa = static_cast<double>(bits);
    } else {
        // A digit above 9 is no decimal digit: the answer is not a valid decimal value.
        if ((data[0] & 0x0F) > 9)
            return failed();
        for (std::size_t i = 1; i < data.size(); ++i) {
            const int high = data[i] >> 4;
            const int low = data[i] & 0x0F;
            if (high > 9 || low > 9)
                return failed();
            mantissa = mantissa * 100 + high * 10 + low;
        }
    }
    // For example, {0x90, 0x7D} read as binary gives 1 place, mantissa 125 and value -12.5,
    // printed as "-12.500000".
    double value = mantissa / kPowersOfTen[places];
    if (data[0] & 0x80)
        value = -value;
    return decoded(format_double("%f", value));
}

DecodedValue decode_short(std::int16_t type, ByteSpan data) {
    // One byte is read unsigned. Two bytes are read as int16 unless the type is uint, so {0xFF,
    // 0xFF} gives -1 for int and 65535 for uint. Any other length is a diagnostic.
    if (data.size() == 1)
        return decoded(format_int("%lld", data[0]));
    if (data.size() != 2)
        return bad_length(data.size());
    const auto bits = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    if (type == kTypeUint)
        return decoded(format_int("%lld", bits));
    return decoded(format_int("%lld", static_cast<std::int16_t>(bits)));
}

// Time values: [whole part...] [last part] [tag]. Missing parts of a short answer count as 0.
DecodedValue decode_time(std::int16_t type, ByteSpan data) {
    const bool binary = type == kTypeClkCcb || type == kTypeClkSsb || type == kTypeClkMmb;
    if (binary && data.size() > 6)
        return failed();
    // The tag is the last byte and the byte before it is the last part; all earlier bytes form the
    // whole part. A one-byte answer leaves both parts 0.
    const std::uint8_t tag = data.back();
    const ByteSpan before_tag = data.first(data.size() - 1);
    const std::uint8_t last = before_tag.empty() ? 0 : before_tag.back();
    const ByteSpan whole = before_tag.empty() ? before_tag : before_tag.first(before_tag.size() - 1);
    switch (type) {
    case kTypeClkCcb:
    case kTypeClkCcd: {
        // The hundredths types require a tag whose low nibble is 0; the high nibble is not
        // checked.
        if ((tag & 0x0F) != 0)
            return failed();
        std::int32_t a;
        int b;
        if (binary) {
            // At most six bytes in all leave at most four for the whole part.
            a = static_cast<std::int32_t>(big_endian(whole));
            b = static_cast<std::int8_t>(last);
        } else {
            a = static_cast<std::int32_t>(bcd_value(whole));
            b = static_cast<int>(bcd_value(ByteSpan(&last, 1)));
        }
        char text[48];
        // "%02d" pads the hundredths, so whole part 3 and hundredths 7 print as "3.07".
        std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(a), b);
        return decoded(text);
    }
    case kTypeClkSsb:
    case kTypeClkMmb: {
        if ((tag & 0x0F) != (type == kTypeClkSsb ? 1 : 2))
            return failed();
        // The remainder byte is signed, so {0, 0xE2, 0x21} reads as -30. The sum wraps in 32 bits
        // and is printed as signed.
        const std::uint32_t value =
            big_endian(whole) * 60u + static_cast<std::uint32_t>(static_cast<std::int8_t>(last));
        return decoded(format_int("%lld", static_cast<std::int32_t>(value)));
    }
    case kTypeClkSsd:
    case kTypeClkMmd: {
        // The BCD types require the exact tag byte, unlike the binary types, which check only its
        // low nibble.
        if (tag != (type == kTypeClkSsd ? kTagSeconds : kTagMinutes))
            return failed();
        const std::uint32_t value = bcd_value(whole) * 60u + bcd_value(ByteSpan(&last, 1));
        return decoded(format_int("%lld", static_cast<std::int32_t>(value)));
    }
    default:
        return failed();
    }
}

// Reverses encode_name's mapping: 0 to 9 are digits, 10 to 35 are letters, and 36 to 39 come from
// rest. decode_name rejects slots above 79, so the code stays below 40.
char name_character(int code) {
    if (code <= 9)
        return static_cast<char>('0' + code);
    if (code <= 35)
        return static_cast<char>('A' + code - 10);
    static constexpr char rest[] = {'-', '_', '/', ' '};
    return rest[code - 36];
}

DecodedValue decode_name(ByteSpan data) {
    // The answer must be four bytes, or six bytes of which only the first four are read. A slot
    // above 79 gives a diagnostic instead of a name.
    if (data.size() != 4 && data.size() != 6)
        return bad_length(data.size());
    std::string text;
    for (int i = 3; i >= 0; --i) {
        const std::uint8_t slot = data[static_cast<std::size_t>(i)];
        if (slot > 79)
            return diagnostic(kBadNameCode);
        text += name_character(slot / 2);
        if (slot & 1)
            text += '.';
    }
    return decoded(text);
}

DecodedValue decode_by_type(const MyConverter& parameter, ByteSpan data) {
    const std::int16_t type = parameter.type_code();
    if (is_time_type(type))
        return decode_time(type, data);
    switch (type) {
    case kTypeList:
        return decode_list(parameter, data);
    case kTypeFloat:
        return decoded(format_double("%f", ieee_single(data)));
    case kTypePicFloat:
        if (data.size() != 3)
            return failed();
        return decoded(format_double("%f", ieee_single(data)));
    case kTypeSflb:
        return decode_decimal_float(data, false);
    case kTypeSfld:
        return decode_decimal_float(data, true);
    case kTypeFixDot:
    case kTypeInt:
    case kTypeUint:
        return decode_short(type, data);
    case kTypeIntD:
        return decoded(format_int("%lld", static_cast<std::int32_t>(bcd_value(data))));
    case kTypeName:
        return decode_name(data);
    default:
        return failed();
    }
}

// ---- decoding by name ----

// A table of short texts chosen by byte 0; a byte outside the table does not decode.
DecodedValue from_table(std::uint8_t index, std::initializer_list<const char*> texts) {
    // A byte at or past the table size fails. For bPS, byte 2 gives "9600" and byte 9 fails.
    if (index >= texts.size())
        return failed();
    return decoded(texts.begin()[index]);
}

DecodedValue decode_exit(ByteSpan data) {
    if (data.size() != 3)
        return failed();
    // A byte 0 of 0x18 marks an address answer, whose address is bytes 1 and 2, big endian. Any
    // other answer gives byte 2 as the restart cause.
    if (data[0] == 0x18) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %d", kDeviceAddress, data[1] << 8 | data[2]);
        return decoded(text);
    }
    return decoded(describe_restart_cause(data[2]));
}

// The instrument sends its identifier and version texts last character first, in code page 1251.
// The text ends at a zero byte, as the instrument's own strings do.
DecodedValue decode_reversed_text(ByteSpan data) {
    std::string raw;
    // Reading runs from the last byte toward the first and stops at the first zero met. So bytes
    // {'1', '2', '3'} give "321", and anything before a zero is dropped.
    for (std::size_t i = data.size(); i-- > 0;) {
        if (data[i] == 0)
            break;
        raw += static_cast<char>(data[i]);
    }
    return decoded(Cp1251ToUtf8(raw));
}

DecodedValue decode_measured(const MyConverter& parameter, ByteSpan data) {
    // A high nibble of F in byte 0 is a status, not a value. The sub-code is byte 3 when present,
    // otherwise 0.
    if ((data[0] & 0xF0) == 0xF0) {
        const std::uint8_t subcode = data.size() > 3 ? data[3] : 0;
        return decoded(describe_measured_status(data[0], subcode, ascii_iequals(parameter.name(), "Set.P")));
    }
    // 0x7F in byte 0 marks overflow. Otherwise the bytes are read as a single and printed with
    // three decimals.
    if (data[0] == 0x7F)
        return decoded(kOverflow);
    return decoded(format_double("%5.3f", ieee_single(data)));
}

DecodedValue decode_control(const MyConverter& parameter, ByteSpan data) {
    if ((data[0] & 0xF0) == 0xF0)
        return decoded(describe_control_status(data[0]));
    // A two-byte answer carries its value in byte 1 alone, which is decoded by type. Answers of
    // other lengths are decoded whole.
    if (data.size() == 2)
        return decode_by_type(parameter, data.subspan(1));
    return decode_by_type(parameter, data);
}

} // namespace

// These names carry no data bytes when written, so encode_value returns nothing for them.
bool carries_no_value(std::string_view name) {
    return is_one_of(name, {"dev", "ver", "exit", "APLY"});
}

std::vector<std::uint8_t> encode_value(const MyConverter& parameter, std::string_view text) {
    const std::string& name = parameter.name();
    if (carries_no_value(name))
        return {};
    if (ascii_iequals(name, "r.co")) {
        // The firmware's two commands: no match counts as the first, a later item sends zeros.
        int index = 0;
        // The search stops at the first item that matches in its shown form; both a match on item
        // 0 and no match leave index 0.
        const std::vector<std::string> items = parameter.list_items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (ascii_iequals(item_as_shown(items[i]), text)) {
                index = static_cast<int>(i);
                break;
            }
        }
        if (index == 0)
            return {wire::kRcoFirstItem.begin(), wire::kRcoFirstItem.end()};
        if (index == 1)
            return {wire::kRcoSecondItem.begin(), wire::kRcoSecondItem.end()};
        return {0, 0};
    }
    return encode_by_type(parameter, text);
}

DecodedValue decode_value(const MyConverter& parameter, ByteSpan data) {
    const std::string& name = parameter.name();
    // An empty answer decodes only for APLY, and then to an empty text.
    if (data.empty())
        return ascii_iequals(name, "APLY") ? decoded({}) : failed();
    // No frame carries more than 15 data bytes: anything longer is not an answer.
    if (data.size() > wire::kMaxFrameData)
        return failed();

    DecodedValue value;
    // The name handlers are tried before the type, so these names decode the same way whatever
    // their type code.
    if (is_one_of(name, {"dev", "ver"})) {
        value = decode_reversed_text(data);
    } else if (ascii_iequals(name, "exit")) {
        value = decode_exit(data);
    } else if (ascii_iequals(name, "bPS")) {
        value = from_table(data[0],
                           {"2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "115200"});
    } else if (ascii_iequals(name, "LEn")) {
        value = from_table(data[0], {"7", "8"});
    } else if (ascii_iequals(name, "PrtY")) {
        value = from_table(data[0], {"Отсутствует", "Четность", "Нечетность"});
    } else if (ascii_iequals(name, "Sbit")) {
        value = from_table(data[0], {"1", "2"});
    } else if (ascii_iequals(name, "A.Len")) {
        value = from_table(data[0], {"8", "11"});
    } else if (is_one_of(name, {"rEAd", "r.CAL", "rd.rg", "Set.P", "r.OUt"})) {
        value = decode_measured(parameter, data);
    } else if (is_one_of(name, {"r.kEY", "r.PrG", "r.StP", "r.St"})) {
        value = decode_control(parameter, data);
    } else {
        value = decode_by_type(parameter, data);
    }
    // Every outcome passes through capped, so no returned text exceeds kMaxValueChars characters.
    value.text = capped(std::move(value.text));
    return value;
}
