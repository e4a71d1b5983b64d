// The word-at-a-time helpers against their definitions byte by byte, in
// both forms: the one this machine uses and the plain one in words that
// machines without a faster form use. A build with TROVANE_PORTABLE_WORDS
// runs them all on the forms of compilers without GCC's builtins.
#include "codec/word_at_a_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

Differences64 differences_byte_by_byte(const std::uint8_t* bytes) {
    Differences64 d;
    for (int i = 0; i < 64; ++i) {
        d.ends |= std::uint64_t{bytes[i] != bytes[i + 1]} << i;
        d.folded |= std::uint64_t{bytes[i]} << (8 * (i % 8));
    }
    return d;
}

TEST(Words, BitNumbersAndLittleEndianBytes) {
    for (unsigned i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        EXPECT_EQ(lowest_bit(bit), i);
        EXPECT_EQ(highest_bit(bit), i);
        EXPECT_EQ(lowest_bit(~(bit - 1)), i) << "bit " << i << " and every bit above it";
        EXPECT_EQ(highest_bit(bit | (bit - 1)), i) << "bit " << i << " and every bit below it";
    }
    const std::uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(load_le64(bytes), 0xEFCDAB8967452301u);
    std::uint8_t stored[8] = {};
    store_le64(stored, 0xEFCDAB8967452301u);
    EXPECT_EQ(std::memcmp(stored, bytes, sizeof bytes), 0);
}

TEST(Differences64, BothFormsMatchTheBytes) {
    using Form = Differences64 (*)(const std::uint8_t*);
    const std::pair<const char*, Form> forms[] = {{"this machine's", differences64},
                                                  {"plain", differences64_words}};
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        // Runs of random lengths, values from a few or from all 256, and
        // an offset, so that loads start at every alignment.
        std::vector<std::uint8_t> buffer(80);
        const unsigned values = round % 2 == 0 ? 3 : 256;
        for (std::size_t i = 0; i < buffer.size();) {
            const std::size_t n = 1 + random() % (round % 3 == 0 ? 20 : 3);
            const auto v = static_cast<std::uint8_t>(random() % values);
            for (std::size_t k = 0; k < n && i < buffer.size(); ++k) buffer[i++] = v;
        }
        const std::uint8_t* bytes = buffer.data() + round % 15;
        const Differences64 expected = differences_byte_by_byte(bytes);
        for (const auto& [name, form] : forms) {
            const Differences64 got = form(bytes);
            ASSERT_EQ(got.ends, expected.ends) << name << " form, round " << round;
            ASSERT_EQ(got.folded, expected.folded) << name << " form, round " << round;
        }
    }
}

TEST(Bytes16, EqualBytesAndLeadingOnesMatchTheBytes) {
    // Masks from comparing random bytes with one value: runs of equal bytes
    // from the start of every length, 0 to 16, then anything.
    using Form = unsigned (*)(Bytes16);
    const std::pair<const char*, Form> forms[] = {{"this machine's", leading_ones16},
                                                  {"plain", leading_ones16_words}};
    std::mt19937 random(12);
    for (int round = 0; round < 2000; ++round) {
        std::uint8_t a[16], b[16];
        const std::uint8_t value = static_cast<std::uint8_t>(random());
        const unsigned leading = round % 17;
        for (unsigned i = 0; i < 16; ++i) {
            a[i] = i < leading || random() % 2 == 0 ? value
                                                    : static_cast<std::uint8_t>(value ^ (1u << random() % 8));
            b[i] = value;
        }
        if (leading < 16) a[leading] = static_cast<std::uint8_t>(value ^ 0x80);  // the first that differs
        std::uint8_t equal[16];
        const Bytes16 mask = equal16(load16(a), load16(b));
        store16(equal, mask);
        for (unsigned i = 0; i < 16; ++i) {
            ASSERT_EQ(equal[i], a[i] == b[i] ? 0xFF : 0x00) << "byte " << i << ", round " << round;
        }
        for (const auto& [name, form] : forms) {
            ASSERT_EQ(form(mask), leading) << name << " form, round " << round;
        }
    }
}

}  // namespace
