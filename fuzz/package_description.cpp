// libFuzzer target: the readable package description that the package builder reads. Whatever the
// text, the parser either refuses it with a message or gives a description within the limits the
// builder relies on; and a description it accepts, written out again, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "package/package_description.h"

namespace {

// Builds one "name = value" line ending in a newline, the form Write uses for every field and for
// each region.
std::string Line(const char* name, const std::string& value) {
    return std::string(name) + " = " + value + "\n";
}

// Turns an accepted description back into readable text, one line per field and one "region" line
// per region, so that the parser can read it a second time.
std::string Write(const PackageDescription& d) {
    // Room for 16 key bytes as two hex digits each plus the closing zero; each snprintf writes two
    // digits and a zero that the next call overwrites, so byte 0x0a at index 1 lands as "0a" in
    // key[2] and key[3].
    char key[33] = {};
    for (std::size_t i = 0; i < d.key.size(); ++i)
        std::snprintf(key + 2 * i, 3, "%02x", d.key[i]);
    // A comment line; the round trip only holds if the parser passes over it.
    std::string text = "# written back\n";
    text += Line("device_id", d.device_id) + Line("firmware_version", d.firmware_version) +
            Line("model", d.model);
    text += Line("firmware_id", std::to_string(d.firmware_id)) +
            Line("loader_version", std::to_string(d.loader_version)) +
            Line("interface_code", std::to_string(d.interface_code)) +
            Line("loader_baud_code", std::to_string(d.loader_baud_code)) +
            Line("loader_length_code", std::to_string(d.loader_length_code)) +
            Line("loader_parity_code", std::to_string(d.loader_parity_code)) +
            Line("loader_stop_code", std::to_string(d.loader_stop_code)) +
            Line("loader_keep_mask", std::to_string(d.loader_keep_mask)) +
            Line("protocol_identification", std::to_string(d.protocol_identification)) +
            Line("factory_settings", std::to_string(d.factory_settings)) +
            Line("loader_command", std::to_string(d.loader_command)) +
            Line("answer_timeout", std::to_string(d.answer_timeout)) +
            Line("description", d.description_file) + Line("connection", d.connection_file) +
            Line("notes", d.notes_file) + Line("image_length", std::to_string(d.image_length)) +
            Line("image_seed", std::to_string(d.image_seed)) + Line("key", key);
    // Each region becomes first record, name and optional flag joined by ", ", for example "region
    // = 3, main, 0".
    for (const auto& r : d.regions)
        text += Line("region",
                     std::to_string(r.first_record) + ", " + r.name + ", " + std::to_string(r.optional));
    return text;
}

// Field-by-field equality of two descriptions; the regions are compared first and in order, and a
// differing region count ends it at once.
bool Same(const PackageDescription& a, const PackageDescription& b) {
    if (a.regions.size() != b.regions.size())
        return false;
    for (std::size_t i = 0; i < a.regions.size(); ++i)
        if (a.regions[i].first_record != b.regions[i].first_record ||
            a.regions[i].name != b.regions[i].name || a.regions[i].optional != b.regions[i].optional)
            return false;
    return a.device_id == b.device_id && a.firmware_version == b.firmware_version && a.model == b.model &&
           a.firmware_id == b.firmware_id && a.loader_version == b.loader_version &&
           a.interface_code == b.interface_code && a.loader_baud_code == b.loader_baud_code &&
           a.loader_length_code == b.loader_length_code && a.loader_parity_code == b.loader_parity_code &&
           a.loader_stop_code == b.loader_stop_code && a.loader_keep_mask == b.loader_keep_mask &&
           a.protocol_identification == b.protocol_identification &&
           a.factory_settings == b.factory_settings && a.loader_command == b.loader_command &&
           a.answer_timeout == b.answer_timeout && a.description_file == b.description_file &&
           a.connection_file == b.connection_file && a.notes_file == b.notes_file && a.key == b.key &&
           a.image_length == b.image_length && a.image_seed == b.image_seed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PackageDescription d;
    // A marker value, so that a refusal which still changed the caller's description can be caught
    // below.
    d.model = "untouched";
    std::string error;
    if (!ParsePackageDescription(text, d, error)) {
        // Refused: a message, and the caller's description left as it was.
        if (error.empty() || d.model != "untouched")
            std::abort();
        return 0;
    }
    // The limits the package builder relies on when it lays out the header and the records.
    if (d.regions.size() > 255 || d.loader_length_code > 15 || d.loader_parity_code > 15 ||
        d.loader_stop_code > 15 || d.loader_keep_mask > 15 || d.image_length > kMaxImageLength)
        std::abort();
    // A fresh description, so that nothing from d can leak into the second parse.
    PackageDescription again;
    // The text Write produces must be accepted and must give back the same fields, regions and
    // key; error is reused and only matters on refusal.
    if (!ParsePackageDescription(Write(d), again, error) || !Same(d, again))
        std::abort();
    // Returning 0 for every input keeps it eligible for the corpus; only the aborts above mark a
    // finding.
    return 0;
}
