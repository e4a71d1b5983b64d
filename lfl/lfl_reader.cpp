#include "lfl/lfl_reader.h"

#include <array>
#include <cstddef>

namespace {

// Header positions.
constexpr long kWidthPosition = 4;
constexpr long kUnusedFieldSize = 2;  // positions 8..9, between height and data offset
constexpr int kStripShift = 3;        // 8 pixels per strip

// Run codes.
constexpr std::uint8_t kCopyRunBit = 0x80;        // 1xxxxxxx
constexpr std::uint8_t kCopyCountMask = 0x7F;     // 1nnnnnnn
constexpr int kLiteralCountShift = 4;             // 0nnn....
constexpr std::uint8_t kColourMask = 0x0F;        // ....cccc

// What a byte that cannot be read counts as, before inversion.
constexpr std::uint8_t kMissingByte = 0xFF;

// The format's row memory holds 128 rows; it is kept one entry per possible
// row here so that taller pictures decode by the same rules.
constexpr std::size_t kRowMemorySize = 65536;

}  // namespace

std::uint8_t read_byte(LflSource& source) {
    const int c = getc_unlocked(source.file);
    const std::uint8_t stored = c == EOF ? kMissingByte : static_cast<std::uint8_t>(c);
    return source.already_decoded ? stored : static_cast<std::uint8_t>(~stored);
}

std::uint16_t read_word(LflSource& source) {
    const std::uint16_t low = read_byte(source);
    const std::uint16_t high = read_byte(source);
    return static_cast<std::uint16_t>(low | (high << 8));
}

void seek_to(LflSource& source, long position) {
    // Unchecked on purpose: a position past the end simply reads as missing
    // bytes. Streams that refuse to go past their end (memory streams) are
    // left at the end instead, which reads the same.
    if (std::fseek(source.file, position, SEEK_SET) != 0 && position >= 0) {
        std::fseek(source.file, 0, SEEK_END);
    }
}

void skip(LflSource& source, long distance) {
    const long here = std::ftell(source.file);
    if (here >= 0) {
        seek_to(source, here + distance);
    }
}

LflHeader read_lfl_header(LflSource& source) {
    // No field is validated: old files are taken as they are.
    LflHeader header;
    seek_to(source, kWidthPosition);
    header.strip_count = static_cast<std::uint16_t>(read_word(source) >> kStripShift);
    header.height = read_word(source);
    skip(source, kUnusedFieldSize);
    header.data_offset = read_word(source);
    return header;
}

void decode_columns(LflSource& source, IndexedImage& image) {
    static_assert(kRowMemorySize > UINT16_MAX, "one entry for every row");
    std::array<std::uint8_t, kRowMemorySize> row_memory{};
    std::uint8_t run_counter = 1;  // the first pixel reads a run code
    bool copy = false;
    std::uint8_t colour = 0;
    const std::size_t width = image.width;
    for (std::size_t x = 0; x < image.width; ++x) {
        for (std::size_t y = 0; y < image.height; ++y) {
            if (--run_counter == 0) {
                const std::uint8_t code = read_byte(source);
                copy = (code & kCopyRunBit) != 0;
                run_counter = copy ? code & kCopyCountMask
                                   : static_cast<std::uint8_t>(code >> kLiteralCountShift);
                if (run_counter == 0) {
                    run_counter = read_byte(source);  // 0 here wraps to a run of 256
                }
                colour = code & kColourMask;
            }
            if (!copy) {
                row_memory[y] = colour;
            }
            image.pixels[y * width + x] = row_memory[y];
        }
    }
}
