// Word-at-a-time helpers for the reader's and the writer's fast paths: what
// differs between compilers and machines, in one place. Words hold bytes
// little-endian on every machine, so that bit 8 k belongs to byte k.
#pragma once

#include <cstdint>
#include <cstring>

#ifdef _MSC_VER
#include <intrin.h>
#endif

// The number of the lowest set bit of a word that is not 0.
inline unsigned lowest_bit(std::uint64_t word) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(word));
#elif defined(_MSC_VER) && defined(_WIN64)
    unsigned long index;
    _BitScanForward64(&index, word);
    return index;
#else
    unsigned index = 0;
    for (; (word & 1) == 0; word >>= 1) ++index;
    return index;
#endif
}

// Eight bytes as one word, the first byte lowest.
inline std::uint64_t load_le64(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

inline void store_le64(std::uint8_t* bytes, std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    std::memcpy(bytes, &word, sizeof word);
}

constexpr std::uint64_t kLowBits = 0x0101010101010101;   // the low bit of every byte
constexpr std::uint64_t kHighBits = 0x8080808080808080;  // the high bit of every byte

// The high bit of each byte of a word that is not 0, exactly: no borrow or
// carry passes from one byte to the next.
inline std::uint64_t nonzero_bytes(std::uint64_t word) {
    return (((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
}
