/*
 * Computes a 64-bit keyed hash of a byte span. Two little-endian key words seed four state words,
 * and each whole 8-byte data word is mixed in with two rounds. A last word carries the leftover
 * bytes and the length. Four finishing rounds then fold the state to one value.
 */
#include "package/keyed_hash.h"

namespace {

std::uint64_t rotl(std::uint64_t x, int b) {
    // Only called with b from 13 to 32; b of 0 or 64 would make one shift 64 bits wide, which is
    // undefined.
    return (x << b) | (x >> (64 - b));
}

// Eight bytes, little-endian.
std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

std::uint64_t KeyedHash(const std::array<std::uint8_t, 16>& key, std::span<const std::uint8_t> data) {
    const std::uint64_t k0 = load64(key.data());
    const std::uint64_t k1 = load64(key.data() + 8);
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    auto absorb = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    };
    const std::size_t whole = data.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8)
        absorb(load64(data.data() + i));
    // For 11 bytes, whole is 8, the top byte holds 11, and bytes 8–10 fill the lowest three bytes.
    std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xFF) << 56;
    for (std::size_t i = whole; i < data.size(); ++i)
        last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - whole));
    absorb(last);
    v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}
