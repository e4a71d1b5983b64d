// Word-at-a-time helpers for the reader's and the writer's fast paths: what
// differs between compilers and machines, in one place. Words hold bytes
// little-endian on every machine, so that bit 8 k belongs to byte k.
//
// Each helper has two forms: one with GCC's or Clang's builtins and vector
// extensions, and one in plain C++ for other compilers, MSVC among them.
// Defining TROVANE_PORTABLE_WORDS (CMake's -DTROVANE_PORTABLE_WORDS=ON)
// makes any compiler take the plain forms, so that the suite checks them.
// SSE2, which every x86-64 has, is used on x86-64 with either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#if defined(__GNUC__) && !defined(TROVANE_PORTABLE_WORDS)
#define TROVANE_GNU_WORDS 1
#else
#define TROVANE_GNU_WORDS 0
#endif

// The number of the lowest set bit of a word that is not 0.
inline unsigned lowest_bit(std::uint64_t word) {
#if TROVANE_GNU_WORDS
    return static_cast<unsigned>(__builtin_ctzll(word));
#else
    unsigned index = 0;  // halves with no set bit shifted out: six steps
    for (unsigned half = 32; half != 0; half /= 2) {
        if ((word & ((std::uint64_t{1} << half) - 1)) == 0) {
            word >>= half;
            index += half;
        }
    }
    return index;
#endif
}

// The number of the highest set bit of a word that is not 0.
inline unsigned highest_bit(std::uint64_t word) {
#if TROVANE_GNU_WORDS
    return 63 - static_cast<unsigned>(__builtin_clzll(word));
#else
    unsigned index = 0;  // halves with a set bit shifted down: six steps
    for (unsigned half = 32; half != 0; half /= 2) {
        if ((word >> half) != 0) {
            word >>= half;
            index += half;
        }
    }
    return index;
#endif
}

// Eight bytes as one word, the first byte lowest, on any machine; GCC and
// Clang make each of these one load or store where the machine is
// little-endian.
inline std::uint64_t load_le64(const std::uint8_t* bytes) {
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
           std::uint64_t{bytes[3]} << 24 | std::uint64_t{bytes[4]} << 32 | std::uint64_t{bytes[5]} << 40 |
           std::uint64_t{bytes[6]} << 48 | std::uint64_t{bytes[7]} << 56;
}

inline void store_le64(std::uint8_t* bytes, std::uint64_t word) {
    for (int k = 0; k < 8; ++k) {
        bytes[k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
}

constexpr std::uint64_t kLowBits = 0x0101010101010101;   // the low bit of every byte
constexpr std::uint64_t kHighBits = 0x8080808080808080;  // the high bit of every byte

// The high bit of each byte of a word that is not 0, exactly: no borrow or
// carry passes from one byte to the next.
inline std::uint64_t nonzero_bytes(std::uint64_t word) {
    return (((word & ~kHighBits) + ~kHighBits) | word) & kHighBits;
}

// The high bit of each byte of a word, gathered into the low 8 bits: bit 8k
// moves to bit 56 + k, and no two products share a bit, so nothing carries.
inline std::uint64_t gather_high_bits(std::uint64_t word) {
    return (((word & kHighBits) >> 7) * 0x0102040810204080) >> 56;
}

// What a row encoder needs of 64 bytes (65 are read): bit i of ends is set
// where byte i differs from byte i + 1, and folded is the OR of all eight
// words of them. The plain form, in words, works everywhere; SSE2, which
// every x86-64 has, compares and gathers 16 bits in four instructions.
struct Differences64 {
    std::uint64_t ends = 0;
    std::uint64_t folded = 0;
};

inline Differences64 differences64_words(const std::uint8_t* bytes) {
    Differences64 d;
    for (int k = 0; k < 64; k += 8) {
        const std::uint64_t here = load_le64(bytes + k);
        const std::uint64_t differ = nonzero_bytes(here ^ load_le64(bytes + k + 1));
        d.ends |= gather_high_bits(differ) << k;
        d.folded |= here;
    }
    return d;
}

inline Differences64 differences64(const std::uint8_t* bytes) {
#if defined(__x86_64__) || defined(_M_X64)
    Differences64 d;
    __m128i folded = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k + 1));
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
        d.ends |= std::uint64_t{~same & 0xFFFF} << k;
        folded = _mm_or_si128(folded, here);
    }
    folded = _mm_or_si128(folded, _mm_srli_si128(folded, 8));
    d.folded = static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded));
    return d;
#elif defined(__wasm_simd128__)
    // WebAssembly's SIMD gathers the 16 bits in one instruction too.
    Differences64 d;
    v128_t folded = wasm_i64x2_splat(0);
    for (int k = 0; k < 64; k += 16) {
        const v128_t here = wasm_v128_load(bytes + k);
        const v128_t next = wasm_v128_load(bytes + k + 1);
        const auto same = static_cast<unsigned>(wasm_i8x16_bitmask(wasm_i8x16_eq(here, next)));
        d.ends |= std::uint64_t{~same & 0xFFFF} << k;
        folded = wasm_v128_or(folded, here);
    }
    d.folded =
        static_cast<std::uint64_t>(wasm_i64x2_extract_lane(folded, 0) | wasm_i64x2_extract_lane(folded, 1));
    return d;
#else
    return differences64_words(bytes);
#endif
}

// Sixteen bytes handled at once: a vector where GCC's or Clang's vector
// extensions give one, two words elsewhere. Only loads, stores, AND and OR.
// GCC notes that without SSE (a 32-bit x86 build) vectors are passed in
// another way than with it: these functions are inline, within one build.
#if defined(__GNUC__) && !defined(__clang__) && defined(__i386__) && !defined(__SSE__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#if TROVANE_GNU_WORDS
typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
#else
struct Bytes16 {
    std::uint64_t low, high;
};
inline Bytes16 operator&(Bytes16 a, Bytes16 b) {
    return {a.low & b.low, a.high & b.high};
}
inline Bytes16 operator|(Bytes16 a, Bytes16 b) {
    return {a.low | b.low, a.high | b.high};
}
#endif

inline Bytes16 load16(const std::uint8_t* bytes) {
    Bytes16 v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

inline void store16(std::uint8_t* bytes, Bytes16 v) {
    std::memcpy(bytes, &v, sizeof v);
}

// Sixteen copies of one byte.
inline Bytes16 repeat16(std::uint8_t byte) {
    Bytes16 v;
    std::memset(&v, byte, sizeof v);
    return v;
}

// Bytes of 0xFF where a and b hold the same byte, of 0 elsewhere.
inline Bytes16 equal16(Bytes16 a, Bytes16 b) {
#if TROVANE_GNU_WORDS
    const auto same = a == b;  // a vector of signed bytes, -1 or 0
    Bytes16 mask;
    std::memcpy(&mask, &same, sizeof mask);
    return mask;
#else
    const auto equal = [](std::uint64_t x, std::uint64_t y) { return ~((nonzero_bytes(x ^ y) >> 7) * 0xFF); };
    return {equal(a.low, b.low), equal(a.high, b.high)};
#endif
}

// How many of the first bytes of a mask (bytes of 0xFF or 0) are 0xFF: 0 to
// 16. SSE2 gathers the 16 bits in one instruction; the plain form, in
// words, works everywhere.
inline unsigned leading_ones16_words(Bytes16 mask) {
    std::uint8_t bytes[16];
    std::memcpy(bytes, &mask, sizeof bytes);
    const std::uint64_t bits = gather_high_bits(load_le64(bytes)) | gather_high_bits(load_le64(bytes + 8))
                                                                        << 8;
    return lowest_bit(~bits);  // bit 16 and up are set in ~bits
}

inline unsigned leading_ones16(Bytes16 mask) {
#if defined(__x86_64__) || defined(_M_X64)
    __m128i m;
    std::memcpy(&m, &mask, sizeof m);
    return lowest_bit(~std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(m))});
#elif defined(__wasm_simd128__)
    v128_t m;
    std::memcpy(&m, &mask, sizeof m);
    return lowest_bit(~std::uint64_t{static_cast<unsigned>(wasm_i8x16_bitmask(m))});
#else
    return leading_ones16_words(mask);
#endif
}

// Transposes a 16 x 16 tile of bytes: byte c of row r of from (rows
// from_stride apart) becomes byte r of row c of to. With GCC's or Clang's
// vector extensions, four rounds that interleave rows i and i + 8 do it in
// 64 shuffles. Elsewhere kFastTranspose16 is false, and the function is only
// declared: callers test the constant with if constexpr and do without it.
#if TROVANE_GNU_WORDS && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define TROVANE_VECTOR_SHUFFLES 1
#endif
#endif

#ifdef TROVANE_VECTOR_SHUFFLES
constexpr bool kFastTranspose16 = true;
typedef std::uint8_t Vector16 __attribute__((vector_size(16)));

// One round: rows i and i + 8 of in, interleaved, become rows 2i and 2i + 1 of out.
inline void interleave_rows(const Vector16 (&in)[16], Vector16 (&out)[16]) {
    for (std::size_t i = 0; i < 8; ++i) {
        out[2 * i] =
            __builtin_shufflevector(in[i], in[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        out[2 * i + 1] = __builtin_shufflevector(in[i], in[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                                 29, 14, 30, 15, 31);
    }
}

// The rounds go back and forth between two arrays, never copying one into
// the other: WebAssembly makes such a copy a call of the C library's memcpy.
inline void transpose_16x16(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to,
                            std::size_t to_stride) {
    Vector16 rows[16], next[16];
    for (std::size_t r = 0; r < 16; ++r) std::memcpy(&rows[r], from + r * from_stride, 16);
    interleave_rows(rows, next);
    interleave_rows(next, rows);
    interleave_rows(rows, next);
    interleave_rows(next, rows);
    for (std::size_t r = 0; r < 16; ++r) std::memcpy(to + r * to_stride, &rows[r], 16);
}
#else
constexpr bool kFastTranspose16 = false;

void transpose_16x16(const std::uint8_t* from, std::size_t from_stride, std::uint8_t* to,
                     std::size_t to_stride);
#endif
