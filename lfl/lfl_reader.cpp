#include "lfl/lfl_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Header positions.
constexpr long kWidthPosition = 4;
constexpr long kUnusedFieldSize = 2;  // positions 8..9, between height and data offset
constexpr int kStripShift = 3;        // 8 pixels per strip

// Run codes.
constexpr std::uint8_t kCopyRunBit = 0x80;     // 1xxxxxxx
constexpr std::uint8_t kCopyCountMask = 0x7F;  // 1nnnnnnn
constexpr int kLiteralCountShift = 4;          // 0nnn....
constexpr std::uint8_t kColourMask = 0x0F;     // ....cccc

// What a byte that cannot be read counts as, before inversion.
constexpr std::uint8_t kMissingByte = 0xFF;

// The format's row memory holds 128 rows; it is kept one entry per possible
// row here so that taller pictures decode by the same rules.
constexpr std::size_t kRowMemorySize = 65536;
static_assert(kRowMemorySize > UINT16_MAX, "one entry for every row");
constexpr std::size_t kLongestRun = 256;  // a count byte of 0
constexpr std::size_t kChunk = 8;         // short runs are stored 8 bytes at a time

// Decoding goes through a column-major band of about this size: a few
// columns of a tall picture, up to kMaxBandColumns of a short one.
constexpr std::size_t kBandBytes = std::size_t{1024} << 10;
constexpr std::size_t kMaxBandColumns = 256;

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

namespace {

// What each of the 256 run codes means, worked out once: its short count
// (0 when a count byte follows) and the two masks of its chunk stores, which
// let short runs of either kind be one store, with no branch on the kind.
struct RunCode {
    std::uint64_t keep = 0;   // all ones for a copy run: its rows keep the previous column's pixels
    std::uint64_t paint = 0;  // a literal run's colour, in every byte
    std::size_t count = 0;
};

constexpr std::array<RunCode, 256> make_run_codes() {
    constexpr std::uint64_t kEveryByte = 0x0101010101010101;
    std::array<RunCode, 256> codes{};
    for (std::size_t code = 0; code < codes.size(); ++code) {
        if ((code & kCopyRunBit) != 0) {
            codes[code] = RunCode{~std::uint64_t{0}, 0, code & kCopyCountMask};
        } else {
            codes[code] = RunCode{0, (code & kColourMask) * kEveryByte, code >> kLiteralCountShift};
        }
    }
    return codes;
}

constexpr std::array<RunCode, 256> kRunCodes = make_run_codes();

// A run in progress: how many pixels it still covers, and its chunk masks.
struct Run {
    std::size_t left = 0;
    std::uint64_t keep = 0;
    std::uint64_t paint = 0;
};

Run read_run(LflSource& source) {
    const RunCode& code = kRunCodes[read_byte(source)];
    Run run{code.count, code.keep, code.paint};
    if (run.left == 0) {
        run.left = read_byte(source);
        if (run.left == 0) {
            run.left = kLongestRun;
        }
    }
    return run;
}

// Decodes one column from the previous one: a literal run paints its rows, a
// copy run repeats the previous column's rows. A new run is read only when a
// pixel needs one. Runs are stored 8 bytes at a time, which may write up to
// 7 bytes past the run: the next run, or the next column, overwrites them, and
// both column and previous have kChunk bytes to spare past the last row.
void decode_column(LflSource& source, Run& run, const std::uint8_t* previous, std::uint8_t* column,
                   std::size_t height) {
    std::size_t y = 0;
    while (y < height) {
        if (run.left == 0) {
            run = read_run(source);
        }
        const std::size_t n = std::min(run.left, height - y);
        std::size_t i = 0;
        do {  // n is at least 1, and most runs take one chunk
            std::uint64_t chunk;
            std::memcpy(&chunk, previous + y + i, kChunk);
            chunk = (chunk & run.keep) | run.paint;
            std::memcpy(column + y + i, &chunk, kChunk);
            i += kChunk;
        } while (i < n);
        y += n;
        run.left -= n;
    }
}

bool little_endian() {
    const std::uint16_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Transposes an 8 x 8 block of bytes held as eight little-endian words:
// byte i of word j becomes byte j of word i.
void transpose_8x8(std::uint64_t m[kChunk]) {
    for (int k = 0; k < 4; ++k) {  // 4 x 4 blocks
        const std::uint64_t a = m[k], b = m[k + 4];
        m[k] = (a & 0x00000000FFFFFFFF) | (b << 32);
        m[k + 4] = (a >> 32) | (b & 0xFFFFFFFF00000000);
    }
    for (int k : {0, 1, 4, 5}) {  // 2 x 2 blocks
        const std::uint64_t a = m[k], b = m[k + 2];
        m[k] = (a & 0x0000FFFF0000FFFF) | ((b & 0x0000FFFF0000FFFF) << 16);
        m[k + 2] = ((a >> 16) & 0x0000FFFF0000FFFF) | (b & 0xFFFF0000FFFF0000);
    }
    for (int k = 0; k < 8; k += 2) {  // single bytes
        const std::uint64_t a = m[k], b = m[k + 1];
        m[k] = (a & 0x00FF00FF00FF00FF) | ((b & 0x00FF00FF00FF00FF) << 8);
        m[k + 1] = ((a >> 8) & 0x00FF00FF00FF00FF) | (b & 0xFF00FF00FF00FF00);
    }
}

// Copies a band of columns, held one column after another in scratch, into
// the row-major store at column x0: 8 x 8 blocks at a time where they fit.
void store_band(const std::uint8_t* scratch, std::size_t band, std::size_t height, IndexedImage& image,
                std::size_t x0) {
    const std::size_t width = image.width;
    std::uint8_t* const store = image.pixels.get() + x0;
    const std::size_t blocks_down = little_endian() ? height / kChunk * kChunk : 0;
    const std::size_t blocks_across = band / kChunk * kChunk;
    for (std::size_t y = 0; y < blocks_down; y += kChunk) {
        for (std::size_t c = 0; c < blocks_across; c += kChunk) {
            std::uint64_t m[kChunk];
            for (std::size_t k = 0; k < kChunk; ++k) {
                std::memcpy(&m[k], scratch + (c + k) * height + y, kChunk);
            }
            transpose_8x8(m);
            for (std::size_t k = 0; k < kChunk; ++k) {
                std::memcpy(store + (y + k) * width + c, &m[k], kChunk);
            }
        }
    }
    // What the blocks left: the columns to the right of them, then the rows below.
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* row = store + y * width;
        for (std::size_t c = y < blocks_down ? blocks_across : 0; c < band; ++c) {
            row[c] = scratch[c * height + y];
        }
    }
}

}  // namespace

void decode_columns(LflSource& source, IndexedImage& image) {
    const std::size_t width = image.width;
    const std::size_t height = image.height;
    if (width == 0 || height == 0) {
        return;
    }
    // The row memory holds the previous column; all 0 before column 0, so
    // that a copy run there gives 0.
    std::array<std::uint8_t, kRowMemorySize + kChunk> row_memory{};
    // Walking the row-major store column by column would touch one cache line
    // per pixel; columns are decoded into a small column-major band first and
    // stored row by row. Without memory for a band, one column is the band.
    // Both start zeroed: the chunk stores read a few bytes past what they
    // keep, and those must be defined values too.
    std::array<std::uint8_t, kRowMemorySize + kChunk> one_column{};
    std::size_t band =
        std::clamp<std::size_t>(kBandBytes / height / kChunk * kChunk, kChunk, kMaxBandColumns);
    const std::unique_ptr<std::uint8_t[], void (*)(void*)> band_store(
        static_cast<std::uint8_t*>(std::calloc(band * height + kChunk, 1)), std::free);
    std::uint8_t* scratch = band_store.get();
    if (scratch == nullptr) {
        band = 1;
        scratch = one_column.data();
    }
    Run run;  // none yet: the first pixel reads a run code
    for (std::size_t x0 = 0; x0 < width; x0 += band) {
        const std::size_t columns = std::min(band, width - x0);
        const std::uint8_t* previous = row_memory.data();
        for (std::size_t c = 0; c < columns; ++c) {
            std::uint8_t* column = scratch + c * height;
            decode_column(source, run, previous, column, height);
            previous = column;
        }
        std::memcpy(row_memory.data(), previous, height);
        store_band(scratch, columns, height, image, x0);
    }
}
