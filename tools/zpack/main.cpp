// zpack: builds the firmware package's three resources from a package description.
//
//   zpack DESCRIPTION.pkg OUTPUT_DIR
//
// writes OUTPUT_DIR/package_header.bin (resource 131: header, texts, region table),
// OUTPUT_DIR/package_records.bin (resource 130: the sealed upload records) and
// OUTPUT_DIR/loader_query.bin (resource 174), and OUTPUT_DIR/package_version.h, the product name
// and version numbers for the program's version resource. The same inputs always give the same
// bytes.
#include "package/package.h"
#include "package/package_description.h"
#include "package/record_cipher.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sent to the boot loader as it stands by the connection probe.
constexpr std::uint8_t kLoaderQuery[18] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};

struct Failure {
    std::string message;
};

Bytes ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure{path.string() + ": cannot be read"};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const fs::path& path, const Bytes& bytes) {
    // Written beside the target and renamed, so a failed run never leaves half a resource behind.
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw Failure{temp.string() + ": cannot be written"};
    }
    fs::rename(temp, path);
}

// An RTF document in code page 1251 is 7-bit text: every Cyrillic letter is a \'xx escape.
Bytes ReadDocument(const fs::path& folder, const std::string& name) {
    if (name.empty())
        return {};
    Bytes text = ReadWholeFile(folder / name);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] >= 0x80)
            throw Failure{name + ": byte " + std::to_string(i) +
                          " is not 7-bit; write letters as \\'xx escapes"};
    const char* start = "{\\rtf1";
    if (text.size() < std::strlen(start) || std::memcmp(text.data(), start, std::strlen(start)) != 0)
        throw Failure{name + ": not an RTF document"};
    return text;
}

// A text field: code page 1251, zero-filled; `terminated` keeps room for a closing zero.
template <std::size_t N>
void PutText(char (&field)[N], const std::string& utf8, const char* what, bool terminated) {
    bool ok = true;
    const std::string text = Utf8ToCp1251(utf8, &ok);
    if (!ok)
        throw Failure{std::string(what) + ": \"" + utf8 + "\" has characters outside code page 1251"};
    if (text.size() > N - (terminated ? 1 : 0))
        throw Failure{std::string(what) + ": \"" + utf8 + "\" is too long"};
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size());
}

void append(Bytes& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void append32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes BuildHeaderResource(const PackageDescription& d, const fs::path& folder) {
    const Bytes description = ReadDocument(folder, d.description_file);
    const Bytes connection = ReadDocument(folder, d.connection_file);
    const Bytes notes = ReadDocument(folder, d.notes_file);

    PackageHeader h{};
    h.header_size = kPackageHeaderSize;
    h.firmware_id = d.firmware_id;
    h.loader_version = d.loader_version;
    PutText(h.device_id, d.device_id, "device_id", false);
    PutText(h.firmware_version, d.firmware_version, "firmware_version", false);
    h.interface_code = d.interface_code;
    h.loader_baud_code = d.loader_baud_code;
    h.loader_frame_codes = static_cast<std::uint8_t>(d.loader_length_code << 4 | d.loader_parity_code);
    h.loader_stop_keep = static_cast<std::uint8_t>(d.loader_keep_mask << 4 | d.loader_stop_code);
    h.protocol_identification = d.protocol_identification;
    h.description_size = static_cast<std::uint32_t>(description.size());
    h.connection_size = static_cast<std::uint32_t>(connection.size());
    h.notes_size = static_cast<std::uint32_t>(notes.size());
    h.region_count = static_cast<std::uint8_t>(d.regions.size());
    PutText(h.model, d.model, "model", false);
    h.factory_settings_offered = d.factory_settings;
    h.loader_command = d.loader_command;
    h.answer_timeout = d.answer_timeout;

    Bytes out;
    append(out, &h, sizeof h);
    append(out, description.data(), description.size());
    append(out, connection.data(), connection.size());
    append(out, notes.data(), notes.size());
    for (const auto& r : d.regions) {
        RegionEntry e{};
        e.first_record = r.first_record;
        PutText(e.name, r.name, "region", true);
        e.optional = r.optional;
        append(out, &e, sizeof e);
    }
    return out;
}

Bytes BuildRecordsResource(const PackageDescription& d, std::span<const OptionalSpan> optional) {
    ImageIdentity identity;
    identity.firmware_id = d.firmware_id;
    identity.loader_version = d.loader_version;
    bool ok = true;
    identity.version_text = Utf8ToCp1251(d.firmware_version, &ok);
    if (!ok || identity.version_text.size() > kRecordVersionSize)
        throw Failure{"firmware_version: does not fit the announcement record"};
    const Bytes image = GenerateFirmwareImage(d.image_length, d.image_seed);
    const auto records = BuildRecords(image, identity, d.key, optional);
    if (records.empty())
        throw Failure{"the image cannot be sealed into records"};
    Bytes out;
    for (const auto& r : records) {
        append32(out, static_cast<std::uint32_t>(r.size()));
        append(out, r.data(), r.size());
    }
    append32(out, 0); // end of the record list
    // Never a package that the program would refuse to read.
    std::deque<Bytes> read_back;
    const RecordListCheck check = ParsePackageRecords(out, read_back);
    if (!check.ok())
        throw Failure{RecordListText(check)};
    return out;
}

// The version resource names the program and the firmware it carries.
Bytes BuildVersionHeader(const PackageDescription& d) {
    const std::string product = "Загрузчик прошивки " + d.device_id + " версии " + d.firmware_version;
    // "1.16" -> 1,16,0,0; anything that is not a number ends the list.
    unsigned numbers[4] = {0, 0, 0, 0};
    std::size_t n = 0;
    for (std::size_t i = 0; i < d.firmware_version.size() && n < 4;) {
        if (d.firmware_version[i] < '0' || d.firmware_version[i] > '9')
            break;
        unsigned v = 0;
        while (i < d.firmware_version.size() && d.firmware_version[i] >= '0' &&
               d.firmware_version[i] <= '9') {
            v = v * 10 + static_cast<unsigned>(d.firmware_version[i++] - '0');
            // Each number of the version resource is 16 bits: a larger one would show another version.
            if (v > 0xFFFF)
                throw Failure{
                    "firmware_version = " + d.firmware_version +
                    " (allowed: numbers of at most 65535 each, as the version resource holds them)"};
        }
        numbers[n++] = v;
        if (i < d.firmware_version.size() && d.firmware_version[i] == '.')
            ++i;
        else
            break;
    }
    for (char c : product)
        if (c == '"' || c == '\\')
            throw Failure{"device_id and firmware_version may not hold quotes or backslashes"};
    char numbers_text[64];
    std::snprintf(numbers_text, sizeof numbers_text, "%u,%u,%u,%u", numbers[0], numbers[1], numbers[2],
                  numbers[3]);
    const std::string text = "// Written by zpack from the package description.\n"
                             "#pragma once\n"
                             "#define PACKAGE_PRODUCT_NAME \"" +
                             product +
                             "\"\n"
                             "#define PACKAGE_VERSION_TEXT \"" +
                             d.firmware_version +
                             "\"\n"
                             "#define PACKAGE_VERSION_NUMBERS " +
                             numbers_text + "\n";
    return Bytes(text.begin(), text.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zpack DESCRIPTION.pkg OUTPUT_DIR\n");
        return 2;
    }
    const fs::path description_path = argv[1];
    const fs::path output = argv[2];
    try {
        PackageDescription d;
        std::string error;
        if (!LoadPackageDescription(description_path.string(), d, error))
            throw Failure{error};
        const Bytes header = BuildHeaderResource(d, description_path.parent_path());
        // Never a package that the programs would refuse or misread: its header is read back and
        // checked as the wizard checks it, against the records the image makes.
        FirmwarePackage package;
        if (ParsePackageHeader(header, package) != kPackageReadOk)
            throw Failure{"the package header cannot be read back"};
        const std::size_t record_count = DataRecordCount(d.image_length) + 1;
        if (const PackageFieldProblem problem =
                CheckPackageFields(package.header, package.regions, record_count);
            !problem.ok())
            throw Failure{problem.Text()};
        const Bytes records = BuildRecordsResource(d, OptionalRecordSpans(package.regions, record_count));
        const Bytes version = BuildVersionHeader(d);
        fs::create_directories(output);
        WriteWholeFile(output / "package_header.bin", header);
        WriteWholeFile(output / "package_records.bin", records);
        WriteWholeFile(output / "loader_query.bin", Bytes(std::begin(kLoaderQuery), std::end(kLoaderQuery)));
        WriteWholeFile(output / "package_version.h", version);
    } catch (const Failure& f) {
        std::fprintf(stderr, "zpack: %s\n", f.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
