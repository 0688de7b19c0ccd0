// Sealing an image into upload records and the boot loader's checks on them.
#include "package/record_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

// The two keys differ only in the lowest bit of the last byte. The dereference relies on both
// texts parsing.
const RecordKey kKey = *ParseRecordKey("00112233445566778899aabbccddeeff");
const RecordKey kOtherKey = *ParseRecordKey("00112233445566778899aabbccddeefe");
// The firmware id, loader version and version text are sealed into the announcement; Loader()
// expects the first two.
const ImageIdentity kIdentity{0x4712, 0x2305, "1.16"};

// Keeps an image and the records sealed from it together, so a test can compare the loaded image
// with its source.
struct Sealed {
    std::vector<std::uint8_t> image;
    std::vector<std::vector<std::uint8_t>> records;
};

// Every call uses seed 7, so two calls with the same length, key and identity seal the same image.
Sealed Seal(std::uint32_t length, const RecordKey& key = kKey, const ImageIdentity& identity = kIdentity) {
    Sealed s;
    s.image = GenerateFirmwareImage(length, 7);
    s.records = BuildRecords(s.image, identity, key);
    return s;
}

// Returns a fresh checker for kKey and kIdentity. A checker keeps its progress between Take calls,
// so each attempt needs its own.
RecordChecker Loader() {
    return RecordChecker(kKey, kIdentity.firmware_id, kIdentity.loader_version);
}

TEST(RecordCipher, KeyedHashMatchesTheReferenceVector) {
    // Key 00..0f, message 00..0e: the published SipHash-2-4 vector.
    RecordKey key;
    std::iota(key.begin(), key.end(), 0);
    std::vector<std::uint8_t> msg(15);
    std::iota(msg.begin(), msg.end(), 0);
    EXPECT_EQ(KeyedHash(key, msg), 0xa129ca6149be45e5ULL);
}

// Colons and spaces between digits are skipped, and hex digits of either case are read. A key must
// be exactly 32 digits, so an empty text, 31 digits, 34 digits or a non-hex digit is refused.
TEST(RecordCipher, ParsesKeyText) {
    auto key = ParseRecordKey("00:11:22:33 44556677 8899AABB ccddeeff");
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0x00);
    EXPECT_EQ((*key)[5], 0x55);
    EXPECT_EQ((*key)[10], 0xAA);
    EXPECT_EQ((*key)[15], 0xFF);
    for (const char* bad : {"", "00112233445566778899aabbccddeef", "00112233445566778899aabbccddeeff00",
                            "00112233445566778899aabbccddeefg"})
        EXPECT_FALSE(ParseRecordKey(bad)) << bad;
}

TEST(RecordCipher, RoundTripRebuildsTheImage) {
    // Lengths around slice boundaries, and the empty image.
    for (std::uint32_t length : {0u, 1u, 71u, 72u, 73u, 1000u, 67936u}) {
        SCOPED_TRACE(length);
        Sealed s = Seal(length);
        // One announcement plus the data records for the length. The empty image still gets its
        // announcement.
        ASSERT_EQ(s.records.size(), 1 + DataRecordCount(length));
        EXPECT_EQ(s.records[0].size(), kAnnounceRecordSize);
        for (std::size_t i = 1; i < s.records.size(); ++i)
            ASSERT_EQ(s.records[i].size(), kDataRecordSize);

        RecordChecker loader = Loader();
        for (const auto& r : s.records)
            ASSERT_EQ(loader.Take(r), RecordVerdict::Accepted);
        EXPECT_TRUE(loader.ImageVerified());
        EXPECT_EQ(loader.Image(), s.image);
        EXPECT_EQ(loader.Identity().version_text, "1.16");
        // Only data records are counted, not the announcement, so the empty image gives
        // DataRecordCount(0).
        EXPECT_EQ(loader.RecordsTaken(), DataRecordCount(length));
    }
}

// Sealing uses no randomness: the same image, key and identity give the same records.
TEST(RecordCipher, RecordsAreDeterministicAndEnciphered) {
    Sealed a = Seal(1000), b = Seal(1000);
    EXPECT_EQ(a.records, b.records);
    // The plain version text and image bytes must not show through.
    const auto& first = a.records[0];
    EXPECT_EQ(
        std::search(first.begin(), first.end(), kIdentity.version_text.begin(), kIdentity.version_text.end()),
        first.end());
    EXPECT_EQ(std::search(a.records[1].begin(), a.records[1].end(), a.image.begin(), a.image.begin() + 8),
              a.records[1].end());
    // Same image, other key: every record differs.
    Sealed c = Seal(1000, kOtherKey);
    // A change of one key bit alters every record, the announcement included.
    for (std::size_t i = 0; i < a.records.size(); ++i)
        EXPECT_NE(a.records[i], c.records[i]) << i;
}

TEST(RecordCipher, EveryBitFlipIsRefused) {
    Sealed s = Seal(200); // announcement + 3 data records
    // For each record and each bit, a fresh checker first takes the good records before it, so the
    // damaged record is checked in the place where it would be accepted.
    for (std::size_t r = 0; r < s.records.size(); ++r) {
        for (std::size_t bit = 0; bit < s.records[r].size() * 8; ++bit) {
            RecordChecker loader = Loader();
            for (std::size_t i = 0; i < r; ++i)
                ASSERT_EQ(loader.Take(s.records[i]), RecordVerdict::Accepted);
            auto damaged = s.records[r];
            // bit / 8 picks the byte and bit % 8 the bit within it; for example, bit 13 flips 0x20
            // of byte 1.
            damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            // Every flipped bit, wherever it lies, is reported as BadCheck rather than as an order
            // or identity fault.
            ASSERT_EQ(loader.Take(damaged), RecordVerdict::BadCheck) << "record " << r << " bit " << bit;
        }
    }
}

TEST(RecordCipher, RefusesSwapsRepeatsAndSkips) {
    Sealed s = Seal(500); // 7 data records
    RecordChecker loader = Loader();
    // A data record before any announcement is NotAnnounced. After records 0 and 1, record 3 is
    // OutOfOrder, and record 1 taken again is Repeated.
    EXPECT_EQ(loader.Take(s.records[1]), RecordVerdict::NotAnnounced);
    ASSERT_EQ(loader.Take(s.records[0]), RecordVerdict::Accepted);
    ASSERT_EQ(loader.Take(s.records[1]), RecordVerdict::Accepted);
    EXPECT_EQ(loader.Take(s.records[3]), RecordVerdict::OutOfOrder);
    EXPECT_EQ(loader.Take(s.records[1]), RecordVerdict::Repeated);
    // A refused record changes nothing: the expected one is still taken.
    ASSERT_EQ(loader.Take(s.records[2]), RecordVerdict::Accepted);
    for (std::size_t i = 3; i < s.records.size(); ++i)
        ASSERT_EQ(loader.Take(s.records[i]), RecordVerdict::Accepted);
    EXPECT_TRUE(loader.ImageVerified());
    // Once the image is verified, taking the last record again is Repeated.
    EXPECT_EQ(loader.Take(s.records.back()), RecordVerdict::Repeated);
    // Zero-filled records of 81 and 67 bytes are refused by their size alone.
    EXPECT_EQ(loader.Take(std::vector<std::uint8_t>(81)), RecordVerdict::WrongSize);
    EXPECT_EQ(loader.Take(std::vector<std::uint8_t>(67)), RecordVerdict::WrongSize);
}

TEST(RecordCipher, RefusesForeignImages) {
    Sealed s = Seal(300);
    // Another key.
    {
        Sealed other = Seal(300, kOtherKey);
        RecordChecker loader = Loader();
        // The foreign announcement fails its check outright. After the right announcement, a data
        // record sealed under the other key is refused the same way.
        EXPECT_EQ(loader.Take(other.records[0]), RecordVerdict::BadCheck);
        ASSERT_EQ(loader.Take(s.records[0]), RecordVerdict::Accepted);
        EXPECT_EQ(loader.Take(other.records[1]), RecordVerdict::BadCheck);
    }
    // Another identifier or loader version, with the right key.
    {
        RecordChecker loader = Loader();
        // With the right key the check passes and the identity is compared: another firmware id
        // gives ForeignFirmware, and another loader version gives WrongLoader.
        EXPECT_EQ(loader.Take(Seal(300, kKey, {0x4713, 0x2305, "1.16"}).records[0]),
                  RecordVerdict::ForeignFirmware);
        EXPECT_EQ(loader.Take(Seal(300, kKey, {0x4712, 0x2306, "1.16"}).records[0]),
                  RecordVerdict::WrongLoader);
        // Neither refusal counts as an announcement.
        EXPECT_FALSE(loader.Announced());
    }
    // A data record of another image with the same key and identity, at the position expected.
    {
        // Same key and identity but seed 8. Its record 2 fails the check at the expected position,
        // so a data record is bound to the announced image, and the checker still accepts the
        // right record 2 afterwards.
        auto other = BuildRecords(GenerateFirmwareImage(300, 8), kIdentity, kKey);
        RecordChecker loader = Loader();
        ASSERT_EQ(loader.Take(s.records[0]), RecordVerdict::Accepted);
        ASSERT_EQ(loader.Take(s.records[1]), RecordVerdict::Accepted);
        EXPECT_EQ(loader.Take(other[2]), RecordVerdict::BadCheck);
        EXPECT_EQ(loader.Take(s.records[2]), RecordVerdict::Accepted);
    }
}

// A second announcement partway through a load sets the count back to 0, and the load then runs
// from record 1 to the end.
TEST(RecordCipher, AnnouncementRestartsALoadAndTheLastRecordChecksTheImage) {
    Sealed s = Seal(300);
    RecordChecker loader = Loader();
    ASSERT_EQ(loader.Take(s.records[0]), RecordVerdict::Accepted);
    ASSERT_EQ(loader.Take(s.records[1]), RecordVerdict::Accepted);
    ASSERT_EQ(loader.Take(s.records[0]), RecordVerdict::Accepted);
    EXPECT_EQ(loader.RecordsTaken(), 0u);
    for (std::size_t i = 1; i < s.records.size(); ++i)
        ASSERT_EQ(loader.Take(s.records[i]), RecordVerdict::Accepted);
    EXPECT_TRUE(loader.ImageVerified());
}

// An empty record list is the refusal: here for an image one byte over kMaxImageLength, or for a
// version text one character over kRecordVersionSize.
TEST(RecordCipher, RefusesOversizedImages) {
    std::vector<std::uint8_t> big(kMaxImageLength + 1);
    EXPECT_TRUE(BuildRecords(big, kIdentity, kKey).empty());
    ImageIdentity long_version = kIdentity;
    long_version.version_text.assign(kRecordVersionSize + 1, '1');
    EXPECT_TRUE(BuildRecords(std::vector<std::uint8_t>(10), long_version, kKey).empty());
}

} // namespace

namespace {

// An image of 20 data records with optional spans, loaded with a set of records left out.
TEST(RecordCipher, OptionalSpansCheckWithOrWithoutTheirRecords) {
    // An image 5 bytes short of 20 slices still needs 20 data records, the last one 5 bytes short,
    // so there are 21 records with the announcement.
    const std::vector<std::uint8_t> image = GenerateFirmwareImage(20 * kRecordSliceSize - 5, 3);
    struct Case {
        const char* what;
        std::vector<OptionalSpan> spans;
        std::vector<std::size_t> left_out;               // data record numbers not sent
        bool complete, verified;                         // after the last record sent
        RecordVerdict refused = RecordVerdict::Accepted; // the first verdict that is not Accepted
    };
    // A span is {first data record, count}. For example, {8, 4} covers records 8 to 11, and {15,
    // 6} covers records 15 to 20, the last one.
    const Case cases[] = {
        {"no spans, all sent", {}, {}, true, true},
        {"a span in the middle, sent", {{8, 4}}, {}, true, true},
        {"a span in the middle, left out", {{8, 4}}, {8, 9, 10, 11}, true, true},
        {"a span at the end, sent", {{15, 6}}, {}, true, true},
        // Nothing can follow, so the image is complete but the loader cannot know it is the end.
        {"a span at the end, left out", {{15, 6}}, {15, 16, 17, 18, 19, 20}, true, false},
        {"two spans, both left out", {{3, 2}, {15, 6}}, {3, 4, 15, 16, 17, 18, 19, 20}, true, false},
        {"half a span left out", {{8, 4}}, {10, 11}, false, false, RecordVerdict::OutOfOrder},
        {"a record outside the spans left out", {{8, 4}}, {5}, false, false, RecordVerdict::OutOfOrder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // BuildRecords signals a refused span list with an empty result. The loop below shows this
        // for spans that start at record 0, run past record 20, have count 0 or are listed out of
        // order. The size check confirms that each case's spans were sealed.
        const auto records = BuildRecords(image, kIdentity, kKey, c.spans);
        ASSERT_EQ(records.size(), 21u);
        RecordChecker loader = Loader();
        RecordVerdict first_refusal = RecordVerdict::Accepted;
        // Records are sent in order, skipping those left out, until the first refusal. Leaving out
        // only records 10 and 11 of the span 8 to 11 makes record 12 arrive OutOfOrder.
        for (std::size_t n = 0; n < records.size() && first_refusal == RecordVerdict::Accepted; ++n)
            if (std::find(c.left_out.begin(), c.left_out.end(), n) == c.left_out.end())
                first_refusal = loader.Take(records[n]);
        EXPECT_EQ(first_refusal, c.refused);
        EXPECT_EQ(loader.ImageComplete(), c.complete);
        EXPECT_EQ(loader.ImageVerified(), c.verified);
        // Data record n carries the image bytes from (n - 1) slices up to n slices, clamped to the
        // image length; for record 20 that range stops 5 bytes early.
        if (c.complete) {
            // The image as loaded: the slices of spans left out keep the fill.
            std::vector<std::uint8_t> expected = image;
            for (std::size_t n : c.left_out)
                for (std::size_t i = (n - 1) * kRecordSliceSize;
                     i < std::min(expected.size(), n * kRecordSliceSize); ++i)
                    expected[i] = 0xFF;
            EXPECT_EQ(loader.Image(), expected);
        }
    }
    // Spans the loader could not follow are not sealed.
    for (const std::vector<OptionalSpan>& bad : std::vector<std::vector<OptionalSpan>>{
             {{0, 2}}, {{20, 2}}, {{5, 0}}, {{8, 2}, {3, 2}}, {{2, 1}, {4, 1}, {6, 1}}})
        EXPECT_TRUE(BuildRecords(image, kIdentity, kKey, bad).empty());
}

} // namespace
