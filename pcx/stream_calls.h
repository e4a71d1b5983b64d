// The writer's stream calls, which differ between C libraries. One thread
// writes the output, so the stream's unlocked forms are used where the
// library has them (CMake looks for each); the ISO forms elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
