// Upload records of the firmware package: how the package builder seals an image into records for
// the instrument and how the instrument's boot loader checks and reassembles them.
//
// The records are opaque to the wizard: it forwards them unchanged, in order. Only the builder
// (tools/zpack) and the boot loader (the simulated instrument) look inside.
//
// Record 0, the announcement (66 bytes), deciphered:
//   0  u16  record number, always 0
//   2  u16  firmware identifier the image is for
//   4  u16  loader version the image is for
//   6  u32  image length in bytes
//  10  u16  number of data records that follow
//  12  u16  slice size (72)
//  14  20   firmware version text, code page 1251, zero-filled
//  34  16   image digest
//  50  8    optional spans: two of (u16 first data record, u16 record count); count 0: none
//  58  8    check value over bytes 0..57
// Record n >= 1, a data record (82 bytes), deciphered:
//   0  u16  record number n
//   2  72   slice n-1 of the image; past the image's end the slice is filled with 0xFF
//  74  8    check value over the image digest and bytes 0..73
// All numbers little-endian. Every byte of a record is enciphered with a keystream drawn from the
// instrument's 128-bit key; the keystream of a data record depends on the image digest and on the
// record number, and its check value is keyed too, so a record from another image, another key or
// another position does not check. The number field of a data record is enciphered separately, so
// the loader can tell a repeated or skipped record from a damaged one.
//
// An optional span (a region the program writes only when asked to, such as factory settings) may
// be left out whole: the image digest is taken over the image with the bytes of every optional
// span replaced by the slice fill, so the image checks with or without them, and each of their
// records is still checked by its own keyed check value. The loader moves past a span left out
// when the record after it arrives in its place. Once every record outside the spans that are
// still to come has been taken, the image is complete and can be started.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/keyed_hash.h"

using RecordKey = std::array<std::uint8_t, 16>;

constexpr std::size_t kAnnounceRecordSize = 66;
constexpr std::size_t kDataRecordSize = 82;
constexpr std::size_t kRecordSliceSize = 72;
constexpr std::size_t kRecordVersionSize = 20;
// The record number is 16 bits wide; record 0 is the announcement.
constexpr std::size_t kMaxDataRecords = 0xFFFF;
constexpr std::size_t kMaxImageLength = kMaxDataRecords * kRecordSliceSize;

// Data records [first, first + count) that the program may leave out, in the announcement.
struct OptionalSpan {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};
constexpr std::size_t kMaxOptionalSpans = 2;

// What the announcement says about the image.
struct ImageIdentity {
    std::uint16_t firmware_id = 0;
    std::uint16_t loader_version = 0;
    std::string version_text; // code page 1251 bytes, at most kRecordVersionSize
};

// 32 hexadecimal digits (spaces and colons between them allowed) -> key.
std::optional<RecordKey> ParseRecordKey(std::string_view text);

// The stand-in firmware image: `length` bytes drawn deterministically from `seed`.
std::vector<std::uint8_t> GenerateFirmwareImage(std::uint32_t length, std::uint64_t seed);

// Number of data records an image of `length` bytes needs.
std::size_t DataRecordCount(std::size_t length);

// Seals an image into its records: the announcement, then one data record per slice. Returns an
// empty list when the image is longer than kMaxImageLength, the version text longer than
// kRecordVersionSize, or the optional spans are more than kMaxOptionalSpans, empty, out of order
// or outside the data records (a sealed image always has at least its announcement).
std::vector<std::vector<std::uint8_t>> BuildRecords(std::span<const std::uint8_t> image,
                                                    const ImageIdentity& identity, const RecordKey& key,
                                                    std::span<const OptionalSpan> optional = {});

// The boot loader's answer to one record.
enum class RecordVerdict {
    Accepted,        // taken; after the last data record also: the whole image verified
    WrongSize,       // neither 66 nor 82 bytes
    BadCheck,        // check value wrong: damaged, another key, or from another image
    ForeignFirmware, // a sound announcement of an image for another firmware identifier
    WrongLoader,     // a sound announcement of an image for another loader version
    NotAnnounced,    // a data record while no image has been announced
    Repeated,        // a data record that has already been taken (also any after the last one)
    OutOfOrder,      // a data record ahead of the one expected
    ImageCorrupt,    // the last data record checked, but the assembled image does not match its digest
};

const char* RecordVerdictName(RecordVerdict verdict);

// The boot loader's side: takes records one by one and reassembles the announced image.
// A sound announcement always starts a new load, so a load broken off can be started again.
class RecordChecker {
  public:
    RecordChecker(const RecordKey& key, std::uint16_t firmware_id, std::uint16_t loader_version);

    RecordVerdict Take(std::span<const std::uint8_t> record);

    // Forgets any load in progress.
    void Reset();

    bool Announced() const { return announced_; }
    // The number of the last data record taken (records of spans left out count as passed) /
    // data records announced in the current load.
    std::size_t RecordsTaken() const { return next_ - 1; }
    std::size_t RecordsExpected() const { return count_; }
    // Every record but those of optional spans still to come has been taken and the image
    // matched its digest: the image can be started, and optional records may still follow.
    bool ImageComplete() const { return complete_; }
    // The image is complete and no record can follow: the last data record has been taken.
    bool ImageVerified() const { return verified_; }
    // The announced identity (version text in code page 1251); meaningful once Announced().
    const ImageIdentity& Identity() const { return identity_; }
    // The complete image, optional spans left out filled with the slice fill (empty until
    // ImageComplete()).
    std::vector<std::uint8_t> Image() const;

  private:
    RecordVerdict TakeAnnouncement(std::span<const std::uint8_t> record);
    RecordVerdict TakeData(std::span<const std::uint8_t> record);
    // The first record after the optional spans that begin at `number` one after another.
    std::size_t PastOptional(std::size_t number) const;

    RecordKey key_;
    std::uint16_t firmware_id_;
    std::uint16_t loader_version_;
    bool announced_ = false;
    bool verified_ = false;
    bool complete_ = false;
    std::vector<OptionalSpan> spans_;
    ImageIdentity identity_;
    std::array<std::uint8_t, 16> digest_{};
    std::uint32_t length_ = 0;
    std::size_t count_ = 0;
    std::size_t next_ = 1;
    std::vector<std::uint8_t> image_;
};
