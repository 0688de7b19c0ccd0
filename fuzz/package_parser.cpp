// libFuzzer target: the firmware package's resources 131 (header, texts, region table) and 130
// (record list), and the boot loader's check of each record. The first input byte chooses the
// resource; the rest is its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "package/package.h"
#include "package/record_cipher.h"

namespace {

void CheckHeader(std::span<const std::uint8_t> resource) {
    FirmwarePackage p;
    const int result = ParsePackageHeader(resource, p);
    const std::size_t blocks =
        p.description.size() + p.connection.size() + p.notes.size() + p.regions.size() * kRegionEntrySize;
    if (result == kPackageUnreadable) {
        // Nothing is kept from a damaged package.
        if (blocks != 0)
            std::abort();
        return;
    }
    if (result != kPackageReadOk)
        std::abort();
    if (resource.empty()) {
        const PackageHeader zero{};
        if (blocks != 0 || std::memcmp(&p.header, &zero, sizeof zero) != 0)
            std::abort();
        return;
    }
    // Every block has exactly its announced size, lies inside the resource, in order after the header.
    const PackageHeader& h = p.header;
    if (h.header_size != kPackageHeaderSize || p.description.size() != h.description_size ||
        p.connection.size() != h.connection_size || p.notes.size() != h.notes_size ||
        p.regions.size() != h.region_count || kPackageHeaderSize + blocks > resource.size())
        std::abort();
    const std::uint8_t* at = resource.data() + kPackageHeaderSize;
    for (const auto* block : {&p.description, &p.connection, &p.notes}) {
        if (!block->empty() && std::memcmp(block->data(), at, block->size()) != 0)
            std::abort();
        at += block->size();
    }
    if (!p.regions.empty() && std::memcmp(p.regions.data(), at, p.regions.size() * kRegionEntrySize) != 0)
        std::abort();
    for (const auto& r : p.regions)
        (void)r.NameText();
    (void)h.DeviceIdText();
    (void)h.FirmwareVersionText();
    (void)h.ModelText();
}

void CheckRecords(std::span<const std::uint8_t> resource) {
    FirmwarePackage p;
    const RecordListCheck check = ParsePackageRecords(resource, p.records);
    // Walk the list as the loader will send it: the reader's verdict must match what is found.
    std::size_t pos = 0, index = 0;
    RecordListCheck expected;
    for (;;) {
        if (pos == resource.size()) {
            if (index == 0)
                expected = {RecordListFault::Empty, 0};
            break;
        }
        if (resource.size() - pos < 4) {
            expected = {RecordListFault::TruncatedTail, index};
            break;
        }
        std::uint32_t length;
        std::memcpy(&length, resource.data() + pos, 4);
        if (length == 0) {
            if (index == 0)
                expected = {RecordListFault::Empty, 0};
            break;
        }
        if (length > kMaxRecordSize) {
            expected = {RecordListFault::RecordTooLong, index};
            break;
        }
        if (length > resource.size() - pos - 4) {
            expected = {RecordListFault::TruncatedTail, index};
            break;
        }
        if (check.ok()) {
            // Each record as it stands after its length field, none empty, none cut.
            if (index >= p.records.size() || p.records[index].size() != length ||
                std::memcmp(p.records[index].data(), resource.data() + pos + 4, length) != 0)
                std::abort();
        }
        pos += 4 + std::size_t{length};
        ++index;
    }
    if (check.fault != expected.fault || check.record != expected.record)
        std::abort();
    // A refused list keeps nothing; an accepted one holds every record and no more.
    if (check.ok() ? p.records.size() != index : !p.records.empty())
        std::abort();
    if (RecordListText(check).empty() != check.ok())
        std::abort();
    // No record made up by the fuzzer passes the loader's checks.
    RecordChecker loader(RecordKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0x4712, 0x2305);
    for (const auto& r : p.records)
        if (loader.Take(r) == RecordVerdict::Accepted)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> resource(data + 1, size - 1);
    if (data[0] & 1)
        CheckRecords(resource);
    else
        CheckHeader(resource);
    return 0;
}
