// Upload records of the firmware package: sealing by the package builder, checking by the loader.
#include "package/record_cipher.h"

#include <algorithm>
#include <cstring>

#include "text/hex.h"

namespace {

// With the check value taking each record's last 8 bytes, this covers bytes 0..57 of the
// announcement, and kDataBody covers bytes 0..73 of a data record.
constexpr std::size_t kAnnounceBody = kAnnounceRecordSize - 8; // bytes covered by the check value
constexpr std::size_t kDataBody = kDataRecordSize - 8;
// The fill pads the last slice past the image's end and stands in for optional spans left out,
// both in the sealed digest and in the loader's image buffer.
constexpr std::uint8_t kSliceFill = 0xFF;

// Fixed keys of the image digest: the digest names the image, the instrument's key guards it.
constexpr RecordKey kDigestKeyLow = {'Q', 'X', '4', '7', '0', ' ', 'i', 'm',
                                     'a', 'g', 'e', ' ', 'l', 'o', 'w', '.'};
constexpr RecordKey kDigestKeyHigh = {'Q', 'X', '4', '7', '0', ' ', 'i', 'm',
                                      'a', 'g', 'e', ' ', 'h', 'i', 'g', 'h'};

// Kinds of keystream and check value, so that no two uses of the key meet on the same input.
enum Domain : std::uint8_t { kStreamBody = 1, kStreamNumber = 2, kCheckAnnounce = 3, kCheckData = 4 };

using Digest = std::array<std::uint8_t, 16>;

// The loop runs from p[7] down to p[0], so p[0] lands in the low byte: it reads back what put64
// wrote.
std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Check values use the record key with every byte XORed by a constant, so they are never keyed the
// same way as the keystream.
RecordKey CheckKey(const RecordKey& key) {
    RecordKey k = key;
    for (auto& b : k)
        b ^= 0x5C;
    return k;
}

// XORs `data` with the keystream of (domain, session, record number): 8-byte blocks, each the keyed
// hash of those three and the block's index.
void ApplyKeystream(const RecordKey& key, Domain domain, const Digest& session, std::uint16_t number,
                    std::span<std::uint8_t> data) {
    // Layout of the hash input: domain byte at 0, session at 1..16, record number at 17..18, block
    // index at 19..22. Only the index changes inside the loop.
    std::uint8_t input[1 + 16 + 2 + 4];
    input[0] = domain;
    std::memcpy(input + 1, session.data(), session.size());
    put16(input + 17, number);
    std::uint8_t block[8];
    // Each 8-byte block gets its own hash, and a final partial block uses only the first bytes of
    // it. For example, the 66-byte announcement takes nine blocks, and the last one uses 2 of its
    // 8 bytes.
    for (std::size_t pos = 0, index = 0; pos < data.size(); pos += 8, ++index) {
        put32(input + 19, static_cast<std::uint32_t>(index));
        put64(block, KeyedHash(key, input));
        for (std::size_t i = 0; i < 8 && pos + i < data.size(); ++i)
            data[pos + i] ^= block[i];
    }
}

// The hash input is the domain byte, then the session, then the body. The announcement passes
// kNoSession, and data records pass the image digest.
std::uint64_t CheckValue(const RecordKey& key, Domain domain, const Digest& session,
                         std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> input;
    input.reserve(1 + session.size() + body.size());
    input.push_back(domain);
    input.insert(input.end(), session.begin(), session.end());
    input.insert(input.end(), body.begin(), body.end());
    return KeyedHash(CheckKey(key), input);
}

// Two 64-bit keyed hashes of the same image, under the two fixed keys, fill the 16-byte digest
// side by side.
Digest ImageDigest(std::span<const std::uint8_t> image) {
    Digest d;
    put64(d.data(), KeyedHash(kDigestKeyLow, image));
    put64(d.data() + 8, KeyedHash(kDigestKeyHigh, image));
    return d;
}

// The digest of the image with the bytes of the optional spans replaced by the slice fill, so that
// it is the same whether they were written or left out.
Digest SealedDigest(std::span<const std::uint8_t> image, std::span<const OptionalSpan> spans) {
    // The image is copied so the caller's bytes stay unchanged. Records are numbered from 1, so
    // span {first 3, count 2} fills bytes 144..287, clipped to the image length.
    std::vector<std::uint8_t> sealed(image.begin(), image.end());
    for (const OptionalSpan& span : spans) {
        const std::size_t from = std::min(sealed.size(), (span.first - 1u) * kRecordSliceSize);
        const std::size_t to = std::min(sealed.size(), (span.first - 1u + span.count) * kRecordSliceSize);
        std::fill(sealed.begin() + static_cast<std::ptrdiff_t>(from),
                  sealed.begin() + static_cast<std::ptrdiff_t>(to), kSliceFill);
    }
    return ImageDigest(sealed);
}

// Spans that the loader can follow: at most two, none empty, in order, within the data records.
bool SpansFit(std::span<const OptionalSpan> spans, std::size_t count) {
    if (spans.size() > kMaxOptionalSpans)
        return false;
    std::size_t next = 1;
    for (const OptionalSpan& span : spans) {
        // Each span must start at or after the previous one's end and must end by record count.
        // With 5 data records, {2,2},{4,2} fits, while {4,3} would reach record 6 and fails.
        if (span.count == 0 || span.first < next || span.first + std::size_t{span.count} > count + 1)
            return false;
        next = span.first + std::size_t{span.count};
    }
    return true;
}

// The announcement's session: its keystream and check value cannot depend on a digest the loader
// has not read yet.
constexpr Digest kNoSession{};

// The data record's number is enciphered apart from the rest, with a keystream of the image only.
void ApplyNumberMask(const RecordKey& key, const Digest& session, std::span<std::uint8_t> number) {
    // Number 0 is passed so the mask depends only on key and digest. The loader can strip it
    // before knowing which record it holds, and then use the number to pick the body keystream.
    ApplyKeystream(key, kStreamNumber, session, 0, number);
}

} // namespace

// Spaces and colons are skipped anywhere. Each digit shifts into the current byte high nibble
// first, so "1F" gives 0x1F. A rejected character, a 33rd digit or fewer than 32 digits give no
// key.
std::optional<RecordKey> ParseRecordKey(std::string_view text) {
    RecordKey key{};
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ' ' || c == ':')
            continue;
        const int v = text::HexDigit(c);
        if (v < 0)
            return std::nullopt;
        if (digits == 32)
            return std::nullopt;
        key[digits / 2] = static_cast<std::uint8_t>(key[digits / 2] << 4 | v);
        ++digits;
    }
    if (digits != 32)
        return std::nullopt;
    return key;
}

std::vector<std::uint8_t> GenerateFirmwareImage(std::uint32_t length, std::uint64_t seed) {
    // splitmix64: a fixed, well-spread sequence from any seed.
    std::vector<std::uint8_t> image(length);
    std::uint64_t state = seed;
    // Each step yields 8 bytes, low byte first. A length that is not a multiple of 8 keeps only
    // the first bytes of the last value.
    for (std::size_t pos = 0; pos < image.size(); pos += 8) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (std::size_t i = 0; i < 8 && pos + i < image.size(); ++i)
            image[pos + i] = static_cast<std::uint8_t>(z >> (8 * i));
    }
    return image;
}

std::size_t DataRecordCount(std::size_t length) {
    // Rounds up: 72 bytes need 1 record, 73 need 2, and 0 bytes need none.
    return (length + kRecordSliceSize - 1) / kRecordSliceSize;
}

std::vector<std::vector<std::uint8_t>> BuildRecords(std::span<const std::uint8_t> image,
                                                    const ImageIdentity& identity, const RecordKey& key,
                                                    std::span<const OptionalSpan> optional) {
    std::vector<std::vector<std::uint8_t>> records;
    // Failure returns an empty list. Since success always yields the announcement, an empty list
    // means the input was rejected.
    if (image.size() > kMaxImageLength || identity.version_text.size() > kRecordVersionSize)
        return records;
    const std::size_t count = DataRecordCount(image.size());
    if (!SpansFit(optional, count))
        return records;
    // The digest must exist before any data record, since each one's keystream and check value
    // depend on it.
    const Digest digest = SealedDigest(image, optional);

    // The buffer starts zero-filled, so unused version bytes and the slots of absent spans read as
    // zero. The loader treats a span count of 0 as no span.
    std::vector<std::uint8_t> first(kAnnounceRecordSize, 0);
    put16(&first[0], 0);
    put16(&first[2], identity.firmware_id);
    put16(&first[4], identity.loader_version);
    put32(&first[6], static_cast<std::uint32_t>(image.size()));
    put16(&first[10], static_cast<std::uint16_t>(count));
    put16(&first[12], static_cast<std::uint16_t>(kRecordSliceSize));
    std::memcpy(&first[14], identity.version_text.data(), identity.version_text.size());
    std::memcpy(&first[34], digest.data(), digest.size());
    // Span i occupies byte 50+4i (first) and byte 52+4i (count), so the second span sits at 54 and
    // 56.
    for (std::size_t i = 0; i < optional.size(); ++i) {
        put16(&first[50 + 4 * i], optional[i].first);
        put16(&first[52 + 4 * i], optional[i].count);
    }
    // The check value is computed over the plain bytes and then enciphered along with the rest of
    // the record, so the loader must decipher before checking.
    put64(&first[kAnnounceBody],
          CheckValue(key, kCheckAnnounce, kNoSession, std::span(first).first(kAnnounceBody)));
    ApplyKeystream(key, kStreamBody, kNoSession, 0, first);
    records.push_back(std::move(first));

    for (std::size_t n = 1; n <= count; ++n) {
        // The record starts filled with the fill, so a short last slice keeps it. For a 100-byte
        // image, record 2 copies 28 bytes and keeps 44 bytes of fill.
        std::vector<std::uint8_t> rec(kDataRecordSize, kSliceFill);
        put16(&rec[0], static_cast<std::uint16_t>(n));
        const std::size_t from = (n - 1) * kRecordSliceSize;
        const std::size_t take = std::min(kRecordSliceSize, image.size() - from);
        std::memcpy(&rec[2], image.data() + from, take);
        put64(&rec[kDataBody], CheckValue(key, kCheckData, digest, std::span(rec).first(kDataBody)));
        // The check value is taken over the plain number and slice. Then the number is masked, and
        // the other 80 bytes are enciphered under a keystream chosen by n. TakeData undoes these
        // steps in reverse order.
        ApplyNumberMask(key, digest, std::span(rec).first(2));
        ApplyKeystream(key, kStreamBody, digest, static_cast<std::uint16_t>(n), std::span(rec).subspan(2));
        records.push_back(std::move(rec));
    }
    return records;
}

const char* RecordVerdictName(RecordVerdict verdict) {
    switch (verdict) {
    case RecordVerdict::Accepted:
        return "accepted";
    case RecordVerdict::WrongSize:
        return "wrong size";
    case RecordVerdict::BadCheck:
        return "bad check value";
    case RecordVerdict::ForeignFirmware:
        return "foreign firmware";
    case RecordVerdict::WrongLoader:
        return "wrong loader";
    case RecordVerdict::NotAnnounced:
        return "not announced";
    case RecordVerdict::Repeated:
        return "repeated";
    case RecordVerdict::OutOfOrder:
        return "out of order";
    case RecordVerdict::ImageCorrupt:
        return "image corrupt";
    }
    return "?";
}

RecordChecker::RecordChecker(const RecordKey& key, std::uint16_t firmware_id, std::uint16_t loader_version)
    : key_(key), firmware_id_(firmware_id), loader_version_(loader_version) {}

void RecordChecker::Reset() {
    announced_ = false;
    verified_ = false;
    complete_ = false;
    spans_.clear();
    identity_ = {};
    digest_ = {};
    length_ = 0;
    count_ = 0;
    next_ = 1;
    image_.clear();
}

std::vector<std::uint8_t> RecordChecker::Image() const {
    if (!complete_)
        return {};
    // image_ holds whole slices, so it is cut to length_ to drop the tail fill.
    return {image_.begin(), image_.begin() + length_};
}

// The length alone tells an announcement from a data record.
RecordVerdict RecordChecker::Take(std::span<const std::uint8_t> record) {
    if (record.size() == kAnnounceRecordSize)
        return TakeAnnouncement(record);
    if (record.size() == kDataRecordSize)
        return TakeData(record);
    return RecordVerdict::WrongSize;
}

RecordVerdict RecordChecker::TakeAnnouncement(std::span<const std::uint8_t> record) {
    std::array<std::uint8_t, kAnnounceRecordSize> plain;
    // Take has already matched the record's size to this buffer. Copying keeps the caller's record
    // unchanged.
    std::copy(record.begin(), record.end(), plain.begin());
    ApplyKeystream(key_, kStreamBody, kNoSession, 0, plain);
    const std::span body = std::span(plain).first(kAnnounceBody);
    if (load64(&plain[kAnnounceBody]) != CheckValue(key_, kCheckAnnounce, kNoSession, body))
        return RecordVerdict::BadCheck;
    const std::uint32_t length = get32(&plain[6]);
    const std::size_t count = get16(&plain[10]);
    // A well-keyed announcement that contradicts itself is as unusable as a damaged one.
    std::vector<OptionalSpan> spans;
    for (std::size_t i = 0; i < kMaxOptionalSpans; ++i)
        if (const std::uint16_t records = get16(&plain[52 + 4 * i]); records != 0)
            spans.push_back(OptionalSpan{get16(&plain[50 + 4 * i]), records});
    // These tests come only after the check value passed. For example, length 100 with count 1 is
    // refused, since DataRecordCount(100) is 2.
    if (get16(&plain[0]) != 0 || get16(&plain[12]) != kRecordSliceSize || count != DataRecordCount(length) ||
        !SpansFit(spans, count))
        return RecordVerdict::BadCheck;
    // The identity is compared only once the record proves sound, so a damaged record reads as
    // BadCheck, never as foreign firmware.
    if (get16(&plain[2]) != firmware_id_)
        return RecordVerdict::ForeignFirmware;
    if (get16(&plain[4]) != loader_version_)
        return RecordVerdict::WrongLoader;

    // Reset runs only after every test passes, so a refused announcement leaves a load in progress
    // untouched.
    Reset();
    announced_ = true;
    identity_.firmware_id = get16(&plain[2]);
    identity_.loader_version = get16(&plain[4]);
    const auto text = std::span(plain).subspan(14, kRecordVersionSize);
    // The text ends at the first zero byte, or spans all 20 bytes if there is none.
    identity_.version_text.assign(text.begin(), std::find(text.begin(), text.end(), 0));
    std::copy_n(&plain[34], digest_.size(), digest_.begin());
    length_ = length;
    count_ = count;
    spans_ = std::move(spans);
    // Prefilling means slices of spans left out already hold what the sealed digest expects.
    image_.assign(count_ * kRecordSliceSize, kSliceFill);
    // An image with no data records has nothing to wait for. It is complete and verified at once
    // if the digest matches that of no bytes, and otherwise it is corrupt.
    if (count_ == 0)
        verified_ = complete_ = ImageDigest({}) == digest_;
    return verified_ || count_ > 0 ? RecordVerdict::Accepted : RecordVerdict::ImageCorrupt;
}

// Follows spans that chain: with spans {3,2} and {5,1}, 3 leads to 5 and then to 6, because spans_
// is in order.
std::size_t RecordChecker::PastOptional(std::size_t number) const {
    for (const OptionalSpan& span : spans_)
        if (span.first == number)
            number += span.count;
    return number;
}

RecordVerdict RecordChecker::TakeData(std::span<const std::uint8_t> record) {
    if (!announced_)
        return RecordVerdict::NotAnnounced;
    std::array<std::uint8_t, kDataRecordSize> plain;
    std::copy(record.begin(), record.end(), plain.begin());
    // The number is unmasked first because the body keystream depends on it. A damaged number
    // yields the wrong keystream, so the record then fails its check value.
    ApplyNumberMask(key_, digest_, std::span(plain).first(2));
    const std::uint16_t number = get16(&plain[0]);
    ApplyKeystream(key_, kStreamBody, digest_, number, std::span(plain).subspan(2));
    const std::span body = std::span(plain).first(kDataBody);
    if (load64(&plain[kDataBody]) != CheckValue(key_, kCheckData, digest_, body))
        return RecordVerdict::BadCheck;
    // This comes after the check value, so a well-keyed record naming no announced record is still
    // refused.
    if (number == 0 || number > count_)
        return RecordVerdict::BadCheck;
    // With next_ at 4, record 3 again is Repeated. Once next_ passes count_, every further record
    // is Repeated.
    if (number < next_)
        return RecordVerdict::Repeated;
    // A record past the one expected is taken only in place of the optional spans that begin there:
    // they were left out whole, and their slices keep the fill.
    if (number > next_ && PastOptional(next_) != number)
        return RecordVerdict::OutOfOrder;

    // Each slice goes to its own position, so the slices of skipped spans keep their fill.
    std::copy_n(&plain[2], kRecordSliceSize, image_.begin() + (number - 1) * kRecordSliceSize);
    // After record 2 with span {3,2}, record 5 is accepted next, since PastOptional(3) is 5.
    next_ = number + 1u;
    // Completion is tested once, when no record outside the remaining spans is due. With 6 records
    // and span {5,2}, taking record 4 gives PastOptional(5) = 7 > 6, so the image is checked
    // before records 5 and 6 arrive.
    if (!complete_ && PastOptional(next_) > count_) {
        // Every record outside the optional spans is in: the image must match the announced
        // digest, and the tail of the last slice must be the fill the builder puts there.
        const bool fill_ok = std::all_of(image_.begin() + length_, image_.end(),
                                         [](std::uint8_t b) { return b == kSliceFill; });
        // SealedDigest refills spans that did arrive, so the digest matches whether or not they
        // were written.
        complete_ = fill_ok && SealedDigest(std::span(image_).first(length_), spans_) == digest_;
        if (!complete_)
            return RecordVerdict::ImageCorrupt;
    }
    // An image whose trailing spans were skipped stays complete but not verified until its last
    // record arrives.
    verified_ = complete_ && next_ > count_;
    return RecordVerdict::Accepted;
}
