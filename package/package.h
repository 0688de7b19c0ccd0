// The firmware package carried in the program's resources: header, texts, region table, records.
// Bytes in, FirmwarePackage out; finding the resources is the caller's business.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/record_cipher.h"
#include "protocol/cp1251.h"

static_assert(std::endian::native == std::endian::little,
              "the package is little-endian and is copied into these structures as it stands");

// The fixed header at the start of resource 131.
struct PackageHeader {
    std::uint16_t reserved0;
    std::uint16_t header_size;    // must be kPackageHeaderSize
    std::uint16_t firmware_id;    // compared with the first word of the loader's identity answer
    std::uint16_t loader_version; // compared with its second word
    char device_id[10];           // "QX470", code page 1251, zero-filled
    char firmware_version[28];    // "1.16", code page 1251, zero-filled
    std::uint8_t interface_code;
    std::uint8_t loader_baud_code;   // index into the values of "bps"
    std::uint8_t loader_frame_codes; // upper 4 bits: index into "len"; lower 4 bits: into "prty"
    std::uint8_t loader_stop_keep;   // lower 4 bits: index into "sbit"; upper 4 bits: keep mask
    std::uint16_t protocol_identification;
    std::uint32_t description_size;
    std::uint32_t connection_size;
    std::uint32_t notes_size;
    std::uint8_t region_count;
    char model[64];
    std::uint8_t factory_settings_offered;
    std::uint8_t loader_command; // written as decimal text to "LOAD" when the upload starts
    std::uint8_t reserved131;
    std::int32_t answer_timeout; // milliseconds

    std::uint8_t LoaderLengthCode() const { return loader_frame_codes >> 4; }
    std::uint8_t LoaderParityCode() const { return loader_frame_codes & 0x0F; }
    std::uint8_t LoaderStopCode() const { return loader_stop_keep & 0x0F; }
    // Bit 0 "sbit", bit 1 "len", bit 2 "prty", bit 3 "bps": a set bit keeps the user's value.
    std::uint8_t LoaderKeepMask() const { return loader_stop_keep >> 4; }
    // The texts decoded to UTF-8, up to their first zero.
    std::string DeviceIdText() const;
    std::string FirmwareVersionText() const;
    std::string ModelText() const;
};

constexpr std::size_t kPackageHeaderSize = 136;
static_assert(sizeof(PackageHeader) == kPackageHeaderSize);
static_assert(offsetof(PackageHeader, device_id) == 8 && offsetof(PackageHeader, firmware_version) == 18 &&
              offsetof(PackageHeader, interface_code) == 46 &&
              offsetof(PackageHeader, protocol_identification) == 50 &&
              offsetof(PackageHeader, description_size) == 52 &&
              offsetof(PackageHeader, region_count) == 64 && offsetof(PackageHeader, model) == 65 &&
              offsetof(PackageHeader, factory_settings_offered) == 129 &&
              offsetof(PackageHeader, answer_timeout) == 132);

// One entry of the region table that follows the texts in resource 131.
struct RegionEntry {
    std::uint32_t first_record; // 0-based index in the record list at which the region begins
    char name[16];              // code page 1251, zero-terminated
    std::uint32_t optional;     // nonzero: written only when the factory-settings option is on

    std::string NameText() const; // UTF-8
};

constexpr std::size_t kRegionEntrySize = 24;
static_assert(sizeof(RegionEntry) == kRegionEntrySize && offsetof(RegionEntry, optional) == 20);

// The package as the program holds it.
struct FirmwarePackage {
    PackageHeader header{};
    std::vector<std::uint8_t> description; // rich text, exactly description_size bytes
    std::vector<std::uint8_t> connection;  // rich text, exactly connection_size bytes
    std::vector<std::uint8_t> notes;       // rich text, exactly notes_size bytes (often none)
    std::vector<RegionEntry> regions;
    std::deque<std::vector<std::uint8_t>> records; // the upload records, in resource order

    // Frees the texts and the region table (the header and the records stay).
    void FreeBlocks();
};

// A value of a package's header or region table that no program can use: the field, its value and
// what is allowed, each as text in the package description's terms ("answer_timeout", "-1",
// "1–65535"). Empty field: nothing is wrong.
struct PackageFieldProblem {
    std::string field;
    std::string value;
    std::string allowed;

    bool ok() const { return field.empty(); }
    // "answer_timeout = -1 (allowed: 1–65535)", for the tools.
    std::string Text() const;
};

// The line settings a package may give its boot loader: the codes are positions in the settings
// page's lists (interface "RS-485:RS-232", data bits "5:6:7:8", parity "Отсутствует:Чет:Нечет",
// stop bits "1:2"; the rate codes are those of the listed line rates).
constexpr unsigned kInterfaceCodes = 2;
constexpr unsigned kLoaderLengthCodes = 4;
constexpr unsigned kLoaderParityCodes = 3;
constexpr unsigned kLoaderStopCodes = 2;
// The loader's answer time-out in milliseconds: the exchange holds it in 16 bits, and 0 would end
// every wait at once.
constexpr std::int32_t kMinAnswerTimeout = 1;
constexpr std::int32_t kMaxAnswerTimeout = 65535;

// The first value of the header and region table that the programs could not use: a time-out out
// of range, a code past its list, a region beginning past the last of `record_count` records or not
// after the region before it. The package builder refuses to write such a package, and the wizard
// and the tools refuse to read one.
PackageFieldProblem CheckPackageFields(const PackageHeader& header, const std::vector<RegionEntry>& regions,
                                       std::size_t record_count);

// The data records of the optional regions, as spans the boot loader lets the program leave out: a
// region runs from its first record up to the next region's first record (or the end of the
// `record_count` records, the announcement included); optional regions one after the other make
// one span, and an empty region none.
std::vector<OptionalSpan> OptionalRecordSpans(const std::vector<RegionEntry>& regions,
                                              std::size_t record_count);

// Result of ParsePackageHeader: 0, or the string id of "Ошибка чтения ресурсов.".
constexpr int kPackageReadOk = 0;
constexpr int kPackageUnreadable = 148;

// Resource 131 -> header, texts and region table of `package`. An empty resource leaves the header
// zeroed and every block empty. The header's size field must be 136, and the header and every block
// must lie inside the resource; otherwise the result is kPackageUnreadable and the blocks are empty.
int ParsePackageHeader(std::span<const std::uint8_t> resource, FirmwarePackage& package);

// The longest record a loader packet carries: its length goes out in 16 bits.
constexpr std::size_t kMaxRecordSize = 0xFFFF;

// What is wrong with a record list, if anything. A package with any of these would upload part of
// its image and could still end "loaded", so such a package is not read at all.
enum class RecordListFault {
    None,
    Missing,       // no records resource
    Empty,         // an empty resource, or a zero length before the first record
    TruncatedTail, // the last record, or its length field, runs past the end of the resource
    RecordTooLong, // a record longer than kMaxRecordSize
};

struct RecordListCheck {
    RecordListFault fault = RecordListFault::None;
    std::size_t record = 0; // the 0-based index of the record at fault (TruncatedTail, RecordTooLong)

    bool ok() const { return fault == RecordListFault::None; }
};

// What is wrong, in words for the command-line tools: "the record list is empty", "record 7 is
// longer than 65535 bytes", ...; empty when nothing is.
std::string RecordListText(const RecordListCheck& check);

// Resource 130 -> record list: records of a 32-bit length and that many bytes, up to a zero length
// (bytes after it are not read) or exactly the end of the resource. On a fault the list is left
// empty.
RecordListCheck ParsePackageRecords(std::span<const std::uint8_t> resource,
                                    std::deque<std::vector<std::uint8_t>>& records);
