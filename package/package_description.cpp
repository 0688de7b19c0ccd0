// Reading the readable package description.
#include "package/package_description.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "package/package.h"
#include "serial/line_rates.h"

namespace {

// Strips spaces and tabs at both ends and carriage returns at the end, so CRLF files read like LF
// files.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Accepts an optional minus, then decimal or 0x-hex digits and nothing else. The whole text must
// be consumed and the result must lie in [min, max], so "-0x10" gives -16.
bool ParseNumber(std::string_view s, std::int64_t min, std::int64_t max, std::int64_t& value) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // A leading '+' or a second '-' fails because from_chars for an unsigned type takes neither,
    // and a lone "0x" is too short to switch base, so it stops at the 'x'.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return false;
    // Magnitudes above INT64_MAX are refused, which keeps the negation below from overflowing; the
    // most negative int64 therefore cannot be written.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return value >= min && value <= max;
}

// Like ParseNumber, but with no sign or range: any 64-bit value in decimal or 0x-hex.
bool ParseU64(std::string_view s, std::uint64_t& value) {
    s = trim(s);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Makes a setter that parses into an int64 within [min, max] and narrows it into the field. The
// defaults are the field type's own limits, so a uint16_t accepts 0–65535. The field is captured
// by reference and must outlive the setter.
template <typename T>
auto number(T& field, std::int64_t min = std::numeric_limits<T>::min(),
            std::int64_t max = std::numeric_limits<T>::max()) {
    return [&field, min, max](std::string_view v) {
        std::int64_t n;
        if (!ParseNumber(v, min, max, n))
            return false;
        field = static_cast<T>(n);
        return true;
    };
}

// Stores the value as given, which the caller has already trimmed; empty text is accepted.
auto text(std::string& field) {
    return [&field](std::string_view v) {
        field = std::string(v);
        return true;
    };
}

// Computed once and used for both the baud code's range in the setter and the text of kAllowed.
const unsigned kLoaderBaudCodes = static_cast<unsigned>(ListedRates().size());

// What each setting accepts, for the message that refuses a value.
const std::map<std::string_view, std::string> kAllowed = {
    {"firmware_id", "0–65535"},
    {"loader_version", "0–65535"},
    {"interface_code", "0 RS-485, 1 RS-232"},
    {"loader_baud_code",
     "0–" + std::to_string(kLoaderBaudCodes - 1) + ", the position of the rate in " + ListedRatesText(':')},
    {"loader_length_code", "0–3, the position of the data bits in 5:6:7:8"},
    {"loader_parity_code", "0–2: none, even, odd"},
    {"loader_stop_code", "0–1: one or two stop bits"},
    {"loader_keep_mask", "0–15"},
    {"protocol_identification", "0–65535"},
    {"factory_settings", "0–255"},
    {"loader_command", "0–255"},
    {"answer_timeout", "1–65535 milliseconds"},
    {"image_length", "0 up to the image's largest length"},
    {"region", "first record, name without a comma, optional flag"},
    {"key", "the instrument's key in hexadecimal"},
};

} // namespace

// Fills a local description and moves it into out only on full success, so out is untouched after
// any error.
bool ParsePackageDescription(std::string_view input, PackageDescription& out, std::string& error) {
    PackageDescription d;
    using Setter = std::function<bool(std::string_view)>;
    // Keys are views of string literals, so lookups with views into the input work; every setter
    // writes into d.
    const std::map<std::string_view, Setter> settings = {
        {"device_id", text(d.device_id)},
        {"firmware_version", text(d.firmware_version)},
        {"model", text(d.model)},
        {"firmware_id", number(d.firmware_id)},
        {"loader_version", number(d.loader_version)},
        {"interface_code", number(d.interface_code, 0, kInterfaceCodes - 1)},
        {"loader_baud_code", number(d.loader_baud_code, 0, kLoaderBaudCodes - 1)},
        {"loader_length_code", number(d.loader_length_code, 0, kLoaderLengthCodes - 1)},
        {"loader_parity_code", number(d.loader_parity_code, 0, kLoaderParityCodes - 1)},
        {"loader_stop_code", number(d.loader_stop_code, 0, kLoaderStopCodes - 1)},
        {"loader_keep_mask", number(d.loader_keep_mask, 0, 15)},
        {"protocol_identification", number(d.protocol_identification)},
        {"factory_settings", number(d.factory_settings)},
        {"loader_command", number(d.loader_command)},
        {"answer_timeout", number(d.answer_timeout, kMinAnswerTimeout, kMaxAnswerTimeout)},
        {"description", text(d.description_file)},
        {"connection", text(d.connection_file)},
        {"notes", text(d.notes_file)},
        {"image_length", number(d.image_length, 0, kMaxImageLength)},
        {"image_seed", [&d](std::string_view v) { return ParseU64(v, d.image_seed); }},
        {"key",
         [&d](std::string_view v) {
             auto key = ParseRecordKey(v);
             if (key)
                 d.key = *key;
             return key.has_value();
         }},
        {"region",
         [&d](std::string_view v) {
             // first record, name, optional flag; the name may not hold a comma.
             const auto c1 = v.find(','), c2 = v.rfind(',');
             // Requires exactly two commas: "a,b" gives c1 == c2, and "a,b,c,d" leaves a comma in
             // the name part.
             if (c1 == std::string_view::npos || c2 == c1 ||
                 v.substr(c1 + 1, c2 - c1 - 1).find(',') != v.npos)
                 return false;
             PackageDescription::Region r;
             std::int64_t first, optional;
             // Both numbers must fit in 32 bits, and the optional flag is kept as written rather
             // than reduced to 0 or 1.
             if (!ParseNumber(v.substr(0, c1), 0, 0xFFFFFFFF, first) ||
                 !ParseNumber(v.substr(c2 + 1), 0, 0xFFFFFFFF, optional))
                 return false;
             r.first_record = static_cast<std::uint32_t>(first);
             r.optional = static_cast<std::uint32_t>(optional);
             // The name is trimmed and may be empty, as in "3, , 1".
             r.name = std::string(trim(v.substr(c1 + 1, c2 - c1 - 1)));
             d.regions.push_back(std::move(r));
             return true;
         }},
    };
    // Everything but the texts files and the regions must be given.
    const std::vector<std::string_view> required = {"device_id",
                                                    "firmware_version",
                                                    "model",
                                                    "firmware_id",
                                                    "loader_version",
                                                    "interface_code",
                                                    "loader_baud_code",
                                                    "loader_length_code",
                                                    "loader_parity_code",
                                                    "loader_stop_code",
                                                    "loader_keep_mask",
                                                    "protocol_identification",
                                                    "factory_settings",
                                                    "loader_command",
                                                    "answer_timeout",
                                                    "description",
                                                    "connection",
                                                    "image_length",
                                                    "image_seed",
                                                    "key"};
    // Counts settings by name. "region" is never counted, so it can neither be reported missing
    // nor given twice.
    std::map<std::string_view, int> seen;

    std::size_t line_no = 0;
    std::size_t pos = 0;
    // A byte-order mark, as some editors write at the start of a UTF-8 file, is not part of line 1.
    if (input.starts_with("\xEF\xBB\xBF"))
        pos = 3;
    // Uses <= so that a last line without '\n' is still read and text ending in '\n' gets one
    // empty final line; after the last line, pos is past the end.
    while (pos <= input.size()) {
        std::size_t end = input.find('\n', pos);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view line = trim(input.substr(pos, end - pos));
        pos = end + 1;
        ++line_no;
        // Skipped lines still advance line_no, so messages name the line as it stands in the file;
        // '#' counts only at the start, so a '#' after a value is part of it.
        if (line.empty() || line.front() == '#')
            continue;
        const auto eq = line.find('=');
        const std::string where = "line " + std::to_string(line_no) + ": ";
        if (eq == std::string_view::npos) {
            error = where + "expected name = value";
            return false;
        }
        // The name is cut at the first '=', so a value may itself contain '='.
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        const auto setting = settings.find(name);
        if (setting == settings.end()) {
            error = where + "unknown setting \"" + std::string(name) + "\"";
            return false;
        }
        // The first use finds 0 and increments it, so a second use finds 1 and is refused.
        if (name != "region" && seen[setting->first]++) {
            error = where + "\"" + std::string(name) + "\" given twice";
            return false;
        }
        if (!setting->second(value)) {
            error = where + "bad value for \"" + std::string(name) + "\": \"" + std::string(value) + "\"";
            // Settings with no entry in kAllowed, such as image_seed, get no hint.
            if (const auto rule = kAllowed.find(name); rule != kAllowed.end())
                error += " (allowed: " + rule->second + ")";
            return false;
        }
    }
    // Checked only after every line has parsed, so a missing setting is reported without a line
    // number.
    for (auto name : required) {
        if (!seen.count(name)) {
            error = "missing setting \"" + std::string(name) + "\"";
            return false;
        }
    }
    // The package header stores region_count in 8 bits, so at most 255 regions fit.
    if (d.regions.size() > 255) {
        error = "more than 255 regions";
        return false;
    }
    out = std::move(d);
    return true;
}

bool LoadPackageDescription(const std::string& path, PackageDescription& out, std::string& error) {
    // Binary mode keeps the bytes as they are; trim removes the '\r' before each newline.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    // Reads the whole file into memory, then prefixes any parser message with the path.
    text << in.rdbuf();
    if (!ParsePackageDescription(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
