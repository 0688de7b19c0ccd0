// Reading the firmware package from its resource bytes.
#include "package/package.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "serial/line_rates.h"

namespace {

std::string FieldText(const char* field, std::size_t size) {
    // Cuts the field at its first zero, or takes all `size` bytes when there is none, so an
    // unterminated field never reads past its array.
    return Cp1251ToUtf8(std::string_view(field, std::find(field, field + size, '\0') - field));
}

} // namespace

std::string PackageHeader::DeviceIdText() const {
    return FieldText(device_id, sizeof device_id);
}
std::string PackageHeader::FirmwareVersionText() const {
    return FieldText(firmware_version, sizeof firmware_version);
}
std::string PackageHeader::ModelText() const {
    return FieldText(model, sizeof model);
}
std::string RegionEntry::NameText() const {
    return FieldText(name, sizeof name);
}

// Assigning {} empties each vector, but the header and records are untouched, so callers reset the
// header themselves.
void FirmwarePackage::FreeBlocks() {
    description = {};
    connection = {};
    notes = {};
    regions = {};
}

// Resets the package first, so on every return the blocks hold either all of this resource or
// nothing, and the header is stored only once every block fits.
int ParsePackageHeader(std::span<const std::uint8_t> resource, FirmwarePackage& package) {
    package.header = PackageHeader{};
    package.FreeBlocks();
    if (resource.empty())
        return kPackageReadOk;
    // A resource too short for the header, or blocks that run past its end, are read as damaged:
    // nothing is ever taken from outside the resource.
    if (resource.size() < kPackageHeaderSize)
        return kPackageUnreadable;
    PackageHeader header;
    // Uses memcpy rather than a cast because the resource bytes need not be aligned for the
    // header's fields; the layout is fixed by the static_asserts beside the struct.
    std::memcpy(&header, resource.data(), kPackageHeaderSize);
    if (header.header_size != kPackageHeaderSize)
        return kPackageUnreadable;
    std::uint64_t pos = kPackageHeaderSize;
    auto take = [&](std::uint64_t size, auto& block) {
        // pos never exceeds resource.size(), so the subtraction cannot wrap, and comparing with
        // what is left avoids computing pos + size.
        if (size > resource.size() - pos)
            return false;
        const auto* first = resource.data() + pos;
        if constexpr (std::is_same_v<std::decay_t<decltype(block)>, std::vector<RegionEntry>>) {
            // size here is region_count * 24, always whole entries; region_count is 8 bits, so the
            // table is at most 255 * 24 = 6120 bytes.
            block.resize(size / kRegionEntrySize);
            if (size != 0)
                std::memcpy(block.data(), first, size);
        } else {
            block.assign(first, first + size);
        }
        pos += size;
        return true;
    };
    // The blocks follow the header in this order: description, connection, notes, region table.
    // The first block that does not fit stops the rest, and region_count is widened before
    // multiplying.
    if (!take(header.description_size, package.description) ||
        !take(header.connection_size, package.connection) || !take(header.notes_size, package.notes) ||
        !take(std::uint64_t{header.region_count} * kRegionEntrySize, package.regions)) {
        package.FreeBlocks();
        return kPackageUnreadable;
    }
    package.header = header;
    return kPackageReadOk;
}

std::string PackageFieldProblem::Text() const {
    return field + " = " + value + " (allowed: " + allowed + ")";
}

PackageFieldProblem CheckPackageFields(const PackageHeader& header, const std::vector<RegionEntry>& regions,
                                       std::size_t record_count) {
    const auto range = [](long long first, long long last) {
        return std::to_string(first) + "–" + std::to_string(last);
    };
    // Codes are unsigned, so only the upper bound needs checking; a count of 3 allows 0–2.
    const auto code = [&](const char* field, unsigned value, unsigned count) {
        return value < count ? PackageFieldProblem{}
                             : PackageFieldProblem{field, std::to_string(value), range(0, count - 1)};
    };
    // The time-out is checked first, then the codes in the listed order, then the regions, and
    // only the first problem is returned.
    if (header.answer_timeout < kMinAnswerTimeout || header.answer_timeout > kMaxAnswerTimeout)
        return {"answer_timeout", std::to_string(header.answer_timeout),
                range(kMinAnswerTimeout, kMaxAnswerTimeout)};
    for (const PackageFieldProblem& problem :
         {code("interface_code", header.interface_code, kInterfaceCodes),
          code("loader_baud_code", header.loader_baud_code, static_cast<unsigned>(ListedRates().size())),
          code("loader_length_code", header.LoaderLengthCode(), kLoaderLengthCodes),
          code("loader_parity_code", header.LoaderParityCode(), kLoaderParityCodes),
          code("loader_stop_code", header.LoaderStopCode(), kLoaderStopCodes)})
        if (!problem.ok())
            return problem;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        // Each region begins within the records, not before the one before it; an optional one
        // after the announcement, which every upload needs.
        long long first = i == 0 ? 0 : static_cast<long long>(regions[i - 1].first_record);
        if (regions[i].optional != 0)
            first = std::max(first, 1LL);
        const long long last = static_cast<long long>(record_count) - 1;
        if (regions[i].first_record < first || regions[i].first_record > last)
            return {"region " + std::to_string(i + 1) + " first record",
                    std::to_string(regions[i].first_record),
                    first > last ? std::string("none") : range(first, last)};
    }
    // Counted after merging, so adjacent optional regions count as one span.
    if (const std::size_t spans = OptionalRecordSpans(regions, record_count).size();
        spans > kMaxOptionalSpans)
        return {"optional regions", std::to_string(spans), range(0, kMaxOptionalSpans)};
    return {};
}

std::vector<OptionalSpan> OptionalRecordSpans(const std::vector<RegionEntry>& regions,
                                              std::size_t record_count) {
    std::vector<OptionalSpan> spans;
    // Example: regions at 3 and 5 are both optional, and the next starts at 8. Span {3, 2} is
    // pushed, then grown to {3, 5}.
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const std::size_t first = regions[i].first_record;
        const std::size_t end = i + 1 < regions.size() ? regions[i + 1].first_record : record_count;
        // Skips regions that are not optional, start at record 0, are empty, or end past the
        // records; a region is empty when the next one shares its first record.
        if (regions[i].optional == 0 || first == 0 || end <= first || end > record_count)
            continue;
        // Two optional regions one after the other are left out together.
        if (!spans.empty() && spans.back().first + spans.back().count == first)
            spans.back().count = static_cast<std::uint16_t>(spans.back().count + (end - first));
        else
            spans.push_back(
                OptionalSpan{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(end - first)});
    }
    return spans;
}

std::string RecordListText(const RecordListCheck& check) {
    const std::string record = "record " + std::to_string(check.record);
    switch (check.fault) {
    case RecordListFault::None:
        return {};
    case RecordListFault::Missing:
        return "the record list is missing";
    case RecordListFault::Empty:
        return "the record list is empty";
    case RecordListFault::TruncatedTail:
        return "the record list is cut short: " + record + " runs past its end";
    case RecordListFault::RecordTooLong:
        return record + " is longer than " + std::to_string(kMaxRecordSize) + " bytes";
    }
    // Reached only for a fault value outside the enumerators, since every case returns.
    return "the record list is damaged";
}

RecordListCheck ParsePackageRecords(std::span<const std::uint8_t> resource,
                                    std::deque<std::vector<std::uint8_t>>& records) {
    // The list is cleared first and again on each fault, so callers see every record or none. fail
    // reports how many records were read, which is the index of the record at fault.
    records.clear();
    auto fail = [&](RecordListFault fault) {
        RecordListCheck check{fault, records.size()};
        records.clear();
        return check;
    };
    std::size_t pos = 0;
    while (pos < resource.size()) {
        // Fewer than 4 bytes left cannot hold a length field, so 1–3 stray trailing bytes count as
        // a truncated tail.
        if (resource.size() - pos < 4)
            return fail(RecordListFault::TruncatedTail);
        const std::uint8_t* p = resource.data() + pos;
        const std::uint32_t length =
            static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        // A zero length ends the list and the bytes after it are ignored; a zero before any record
        // leads to Empty below.
        if (length == 0)
            break;
        if (length > kMaxRecordSize)
            return fail(RecordListFault::RecordTooLong);
        // pos + 4 is within the resource here, so the subtraction cannot wrap. With 10 bytes left
        // after the length field and a length of 12, the result is TruncatedTail.
        if (length > resource.size() - pos - 4)
            return fail(RecordListFault::TruncatedTail);
        records.emplace_back(p + 4, p + 4 + length);
        pos += 4 + std::size_t{length};
    }
    // Also covers an empty resource, where the loop never runs.
    if (records.empty())
        return fail(RecordListFault::Empty);
    return {};
}
