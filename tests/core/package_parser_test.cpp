// Reading the firmware package from resource bytes, and the package the build supplies.
#include "package/package.h"
#include "package/package_description.h"
#include "package/record_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Resource 131 with the given block sizes, followed by the bytes those sizes announce (plus `extra`,
// which may be negative), or by exactly `body` bytes when that is given.
struct Resource131 {
    // The parser accepts only this size field among those tried here: 135, 137 and 0 are refused
    // below, and the blocks start right after these 136 bytes.
    std::uint16_t header_size = 136;
    // With these defaults the resource announces 3 description bytes, 2 connection bytes, no notes
    // and one region entry after the header.
    std::uint32_t description = 3, connection = 2, notes = 0;
    std::uint8_t regions = 1;
    // A negative `body` means the body follows the announced sizes plus `extra`. A `body` of zero
    // or more sets the body length outright, so a case can announce sizes far larger than the
    // bytes present.
    long extra = 0;
    long body = -1;

    // The header struct is copied byte for byte, so the resource's layout is the in-memory layout
    // of PackageHeader. The body is a repeating a-to-z run, so a block copied from a wrong offset
    // holds different bytes and the comparisons notice.
    Bytes Build() const {
        PackageHeader h{};
        h.header_size = header_size;
        h.firmware_id = 0x4712;
        h.description_size = description;
        h.connection_size = connection;
        h.notes_size = notes;
        h.region_count = regions;
        h.answer_timeout = 500;
        Bytes out(sizeof h);
        std::memcpy(out.data(), &h, sizeof h);
        // Summed in 64 bits so that huge sizes do not wrap here. In the wrap-around case the sum
        // is 0xFFFFFFFF + 0xFFFFFFFF + 2 plus one region entry, far beyond 32 bits, while `body`
        // keeps the built resource at 50 bytes.
        const long long announced = static_cast<long long>(description) + connection + notes +
                                    regions * static_cast<long long>(kRegionEntrySize);
        const long long present = body >= 0 ? body : announced + extra;
        for (long long i = 0; i < present; ++i)
            out.push_back(static_cast<std::uint8_t>('a' + i % 26));
        return out;
    }
};

// Builds a record list. Each record is a 4-byte little-endian length followed by that many bytes
// of one fill value: 1 for the first non-empty record, 2 for the next, and so on. `trailing`
// appends 0xEE bytes after the list.
Bytes Records(std::initializer_list<std::uint32_t> lengths, std::size_t trailing = 0) {
    Bytes out;
    std::uint8_t fill = 1;
    for (std::uint32_t len : lengths) {
        // Least significant byte first, so a length of 65535 is written as FF FF 00 00.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
        // A zero length writes only its field and uses up no fill value.
        if (len == 0)
            continue;
        out.insert(out.end(), len, fill++);
    }
    out.insert(out.end(), trailing, 0xEE);
    return out;
}

// Reduces the parsed records to their lengths, so a case checks both count and sizes in one
// comparison.
std::vector<std::size_t> Sizes(const std::deque<Bytes>& records) {
    std::vector<std::size_t> sizes;
    for (const auto& r : records)
        sizes.push_back(r.size());
    return sizes;
}

// Reads the whole file as binary. A missing file records a test failure and yields no bytes, so
// the comparison that follows fails as well.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty resource is not an error: the header comes back all zero, and every block is emptied,
// even one set beforehand.
TEST(PackageParser, EmptyResourceLeavesAZeroHeader) {
    FirmwarePackage p;
    p.description = {1, 2, 3}; // left over from nothing: must be cleared
    ASSERT_EQ(ParsePackageHeader({}, p), kPackageReadOk);
    const PackageHeader zero{};
    EXPECT_EQ(std::memcmp(&p.header, &zero, sizeof zero), 0);
    EXPECT_TRUE(p.description.empty() && p.connection.empty() && p.notes.empty() && p.regions.empty());
}

// With the header at 136 bytes, the blocks follow one another: description at 136 to 141,
// connection at 141 to 145, notes at 145 to 148, then the region table, whose second entry is
// compared at 148 + 24.
TEST(PackageParser, CopiesEveryBlockAtItsOffset) {
    Resource131 r;
    r.description = 5, r.connection = 4, r.notes = 3, r.regions = 2,
    r.extra = 7; // bytes after the table are ignored
    const Bytes bytes = r.Build();
    FirmwarePackage p;
    ASSERT_EQ(ParsePackageHeader(bytes, p), kPackageReadOk);
    EXPECT_EQ(p.header.firmware_id, 0x4712);
    EXPECT_EQ(p.header.answer_timeout, 500);
    EXPECT_EQ(p.description, Bytes(bytes.begin() + 136, bytes.begin() + 141));
    EXPECT_EQ(p.connection, Bytes(bytes.begin() + 141, bytes.begin() + 145));
    EXPECT_EQ(p.notes, Bytes(bytes.begin() + 145, bytes.begin() + 148));
    ASSERT_EQ(p.regions.size(), 2u);
    EXPECT_EQ(std::memcmp(&p.regions[1], bytes.data() + 148 + 24, 24), 0);
}

// Each case damages an otherwise good resource. Besides refusing it, the parser must leave the
// description and regions empty rather than keep a partial read.
TEST(PackageParser, RefusesDamagedHeaders) {
    struct Case {
        const char* what;
        Resource131 r;
        std::size_t length; // bytes of the built resource kept; 0: all
    };
    // In the wrap-around case the three text sizes, summed in 32 bits, give 0xFFFFFFFF +
    // 0xFFFFFFFF + 2 = 0 modulo 2^32, so a 32-bit sum would seem to fit in 50 bytes. Cutting a
    // resource to 136 bytes leaves the header with none of the blocks it announces.
    const Case cases[] = {
        {"size field 135", {.header_size = 135}, 0},
        {"size field 137", {.header_size = 137}, 0},
        {"size field 0", {.header_size = 0}, 0},
        {"shorter than the header", {}, 100},
        {"header alone", {}, 136},
        {"region table cut short", {.extra = -1}, 0},
        {"description past the end", {.description = 100000, .body = 50}, 0},
        {"sizes that wrap around",
         {.description = 0xFFFFFFFF, .connection = 0xFFFFFFFF, .notes = 2, .body = 50},
         0},
        {"regions past the end", {.regions = 2, .extra = -24}, 0},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.r.Build();
        if (c.length)
            bytes.resize(c.length);
        FirmwarePackage p;
        EXPECT_EQ(ParsePackageHeader(bytes, p), kPackageUnreadable) << c.what;
        EXPECT_TRUE(p.description.empty() && p.regions.empty()) << c.what;
    }
    // The same resources with nothing missing are read.
    FirmwarePackage p;
    // The same FirmwarePackage is reused, so these reads also show that each one replaces what the
    // previous read left: after two regions are read, a resource with none leaves the region list
    // empty.
    EXPECT_EQ(ParsePackageHeader(Resource131{.regions = 2}.Build(), p), kPackageReadOk);
    EXPECT_EQ(ParsePackageHeader(Resource131{.notes = 0}.Build(), p), kPackageReadOk);
    EXPECT_TRUE(p.notes.empty());
    EXPECT_EQ(ParsePackageHeader(Resource131{.regions = 0}.Build(), p), kPackageReadOk);
    EXPECT_TRUE(p.regions.empty());
}

TEST(PackageParser, RecordListEndsAtAZeroLengthOrExactlyAtTheEnd) {
    struct Case {
        const char* what;
        Bytes resource;
        std::vector<std::size_t> sizes;
    };
    // In the first case the list stops at the zero length after records of 3 and 1 bytes, and the
    // two 7-byte records after it are not read. 65535 is the longest length accepted.
    const Case cases[] = {
        {"zero length ends the list though bytes follow", Records({3, 1, 0, 7, 7}), {3, 1}},
        {"no terminator: ends at the resource's end", Records({66, 82, 82}), {66, 82, 82}},
        {"the longest record a packet carries", Records({2, 65535}), {2, 65535}},
    };
    for (const auto& c : cases) {
        // Pre-filled so the check shows that the parser replaces the list instead of appending to
        // it.
        std::deque<Bytes> records{{9, 9}}; // anything there before is replaced
        EXPECT_TRUE(ParsePackageRecords(c.resource, records).ok()) << c.what;
        EXPECT_EQ(Sizes(records), c.sizes) << c.what;
    }
    std::deque<Bytes> records;
    ParsePackageRecords(Records({3, 2}), records);
    // The contents follow the fill values from Records: the first record holds 1s and the second
    // holds 2s.
    EXPECT_EQ(records[0], Bytes(3, 1));
    EXPECT_EQ(records[1], Bytes(2, 2));
}

// On every refusal the list must end up empty, so no part of an image is kept for upload.
TEST(PackageParser, RefusesARecordListThatWouldUploadPartOfTheImage) {
    struct Case {
        const char* what;
        Bytes resource;
        RecordListCheck check;
        const char* text;
    };
    // Record numbers count from 0. Records({4, 9}) is 4 + 4 + 4 + 9 = 21 bytes, and dropping the
    // last byte leaves record 1 one byte short. Records({2}, 3) ends with three 0xEE bytes, too
    // few for a length field, and the fault again names record 1.
    const Case cases[] = {
        {"empty resource", {}, {RecordListFault::Empty, 0}, "the record list is empty"},
        {"zero length first", Records({0, 5}), {RecordListFault::Empty, 0}, "the record list is empty"},
        {"a record running past the end",
         [] {
             Bytes b = Records({4, 9});
             b.resize(b.size() - 1);
             return b;
         }(),
         {RecordListFault::TruncatedTail, 1},
         "the record list is cut short: record 1 runs past its end"},
        {"a partial length field after the last record",
         Records({2}, 3),
         {RecordListFault::TruncatedTail, 1},
         "the record list is cut short: record 1 runs past its end"},
        {"a record longer than a packet carries",
         Records({2, 65536}),
         {RecordListFault::RecordTooLong, 1},
         "record 1 is longer than 65535 bytes"},
        {"a length that claims gigabytes",
         [] {
             // The appended length field reads F0 FF FF FF least significant byte first, that is
             // 0xFFFFFFF0, with only two bytes after it. The verdict is RecordTooLong, not
             // TruncatedTail.
             Bytes b = Records({2});
             b.insert(b.end(), {0xF0, 0xFF, 0xFF, 0xFF, 1, 2});
             return b;
         }(),
         {RecordListFault::RecordTooLong, 1},
         "record 1 is longer than 65535 bytes"},
    };
    for (const auto& c : cases) {
        std::deque<Bytes> records{{9, 9}};
        const RecordListCheck check = ParsePackageRecords(c.resource, records);
        EXPECT_EQ(check.fault, c.check.fault) << c.what;
        EXPECT_EQ(check.record, c.check.record) << c.what;
        EXPECT_EQ(RecordListText(check), c.text) << c.what;
        EXPECT_TRUE(records.empty()) << c.what; // no part of an image is kept
    }
    // ParsePackageRecords always receives bytes in these tests, so the Missing fault is checked
    // only through its text.
    EXPECT_EQ(RecordListText({RecordListFault::Missing, 0}), "the record list is missing");
}

// Converting the text to the single-byte code page and back must give the same UTF-8 string. A
// character with no byte in that code page becomes '?' and clears `ok`.
TEST(PackageText, Cp1251BothWays) {
    const std::string utf8 = "Флеш Память ёЁ №«»—€ QX470";
    bool ok = false;
    const std::string cp = Utf8ToCp1251(utf8, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cp, "\xD4\xEB\xE5\xF8 \xCF\xE0\xEC\xFF\xF2\xFC \xB8\xA8 \xB9\xAB\xBB\x97\x88 QX470");
    EXPECT_EQ(Cp1251ToUtf8(cp), utf8);
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\x80z", &ok), "a?z"); // a CJK letter has no byte
    EXPECT_FALSE(ok);
}

TEST(PackageDescriptionText, RefusesMistakes) {
    std::string error;
    PackageDescription d;
    // The description file must load as it stands before any case edits it.
    ASSERT_TRUE(LoadPackageDescription(ZORVANE_SOURCE_DIR "/res/package/qx470.pkg", d, error)) << error;
    std::ifstream in(ZORVANE_SOURCE_DIR "/res/package/qx470.pkg");
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        std::string from, to, message;
    };
    // Each case replaces the first occurrence of `from` in the good text with `to` and expects a
    // refusal whose message contains `message`. A setting that is given twice, misspelt or removed
    // is refused, as well as a bad value.
    const Case cases[] = {
        {"firmware_id = 0x4712", "firmware_id = 0x14712", "bad value for \"firmware_id\""},
        {"loader_stop_code = 0", "loader_stop_code = 16", "bad value for \"loader_stop_code\""},
        {"answer_timeout = 500", "answer_timeout = 500ms",
         "bad value for \"answer_timeout\": \"500ms\" (allowed: 1–65535 milliseconds)"},
        {"key = 85c6", "key = 5c6", "bad value for \"key\""},
        {"model = QX470", "model = QX470\nmodel = QX471", "\"model\" given twice"},
        {"model = QX470", "modell = QX470", "unknown setting \"modell\""},
        {"model = QX470", "", "missing setting \"model\""},
        {"region = 1, Флеш Память, 0", "region = 1 Флеш Память", "bad value for \"region\""},
    };
    for (const auto& c : cases) {
        std::string text = good;
        const auto at = text.find(c.from);
        // If the good file no longer holds `from`, the case would edit nothing, so the test stops
        // here instead of passing on an unchanged text.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        // The same description and error string are reused across cases; only the result and the
        // message are checked.
        EXPECT_FALSE(ParsePackageDescription(text, d, error)) << c.to;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // A byte-order mark before the first line is not part of it.
    ASSERT_TRUE(ParsePackageDescription("\xEF\xBB\xBF" + good, d, error)) << error;
    EXPECT_EQ(d.device_id, "QX470");
}

// The package the build makes from res/package/ and compiles into the program.
class SuppliedPackage : public ::testing::Test {
  protected:
    // Points at the files the build writes into the package folder of the native build directory.
    static std::string Path(const char* name) { return std::string(ZORVANE_NATIVE_DIR "/package/") + name; }
};

// Each field of the built header is checked against the release values. The frame code byte 0x30
// gives length code 3 and parity code 0 through the header's accessors.
TEST_F(SuppliedPackage, HeaderHoldsTheReleaseValues) {
    FirmwarePackage p;
    ASSERT_EQ(ParsePackageHeader(ReadFile(Path("package_header.bin")), p), kPackageReadOk);
    const PackageHeader& h = p.header;
    EXPECT_EQ(h.reserved0, 0);
    EXPECT_EQ(h.header_size, 136);
    EXPECT_EQ(h.firmware_id, 0x4712);
    EXPECT_EQ(h.loader_version, 0x2305);
    EXPECT_EQ(h.DeviceIdText(), "QX470");
    EXPECT_EQ(h.FirmwareVersionText(), "1.16");
    EXPECT_EQ(h.interface_code, 0);
    EXPECT_EQ(h.loader_baud_code, 12);
    EXPECT_EQ(h.loader_frame_codes, 0x30);
    EXPECT_EQ(h.LoaderLengthCode(), 3);
    EXPECT_EQ(h.LoaderParityCode(), 0);
    EXPECT_EQ(h.loader_stop_keep, 0x00);
    EXPECT_EQ(h.protocol_identification, 1);
    EXPECT_EQ(h.notes_size, 0u);
    EXPECT_EQ(h.region_count, 1);
    EXPECT_EQ(h.ModelText(), "QX470");
    EXPECT_EQ(h.factory_settings_offered, 0);
    EXPECT_EQ(h.loader_command, 0);
    EXPECT_EQ(h.reserved131, 0);
    EXPECT_EQ(h.answer_timeout, 500);
    // The texts are the RTF documents as they stand in res/package/.
    EXPECT_EQ(p.description, ReadFile(ZORVANE_SOURCE_DIR "/res/package/description.rtf"));
    EXPECT_EQ(p.connection, ReadFile(ZORVANE_SOURCE_DIR "/res/package/connection.rtf"));
    EXPECT_TRUE(p.notes.empty());
    ASSERT_EQ(p.regions.size(), 1u);
    EXPECT_EQ(p.regions[0].first_record, 1u);
    EXPECT_EQ(p.regions[0].NameText(), "Флеш Память");
    // The stored name is the single-byte code-page form, 11 bytes long, the same bytes the
    // code-page test expects for these words; NameText gives the UTF-8 form.
    EXPECT_EQ(std::string(p.regions[0].name, 11), "\xD4\xEB\xE5\xF8 \xCF\xE0\xEC\xFF\xF2\xFC");
    EXPECT_EQ(p.regions[0].optional, 0u);
}

// The record file holds 945 records: the first is 66 bytes long and each of the other 944 is 82
// bytes long.
TEST_F(SuppliedPackage, RecordsLoadIntoTheInstrument) {
    FirmwarePackage p;
    ParsePackageRecords(ReadFile(Path("package_records.bin")), p.records);
    ASSERT_EQ(p.records.size(), 945u);
    EXPECT_EQ(p.records.front().size(), 66u);
    for (std::size_t i = 1; i < p.records.size(); ++i)
        ASSERT_EQ(p.records[i].size(), 82u) << i;

    // The instrument that holds the description's key takes every record and verifies the image.
    PackageDescription d;
    std::string error;
    ASSERT_TRUE(LoadPackageDescription(ZORVANE_SOURCE_DIR "/res/package/qx470.pkg", d, error)) << error;
    // The checker expects the description's key, together with the firmware id and loader version
    // the header holds, 0x4712 and 0x2305.
    RecordChecker loader(d.key, 0x4712, 0x2305);
    for (const auto& r : p.records)
        ASSERT_EQ(loader.Take(r), RecordVerdict::Accepted);
    EXPECT_TRUE(loader.ImageVerified());
    EXPECT_EQ(loader.Identity().version_text, "1.16");
    // The image rebuilt from the description's length and seed must equal, byte for byte, what the
    // records carried.
    EXPECT_EQ(loader.Image(), GenerateFirmwareImage(d.image_length, d.image_seed));
}

TEST_F(SuppliedPackage, LoaderQueryIsTheEighteenBytes) {
    const Bytes expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
    // The build's query file is compared byte for byte with these 18 bytes.
    EXPECT_EQ(ReadFile(Path("loader_query.bin")), expected);
}

} // namespace
