// The writer's calls that differ between C libraries, in one place. One
// thread writes the output, so the stream's unlocked forms are used where the
// library has them (CMake looks for each); the ISO forms elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _MSC_VER
#include <intrin.h>
#endif

inline void stream_put(unsigned char byte, std::FILE* file) {
#if TROVANE_HAVE_PUTC_UNLOCKED
    putc_unlocked(byte, file);
#else
    std::putc(byte, file);
#endif
}

inline void stream_write(const std::uint8_t* bytes, std::size_t count, std::FILE* file) {
#if TROVANE_HAVE_FWRITE_UNLOCKED
    fwrite_unlocked(bytes, 1, count, file);
#else
    std::fwrite(bytes, 1, count, file);
#endif
}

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
