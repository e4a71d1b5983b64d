#include "lfl/lfl_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "image/words.h"

namespace {

// Header positions.
constexpr long kWidthPosition = 4;
constexpr long kUnusedFieldSize = 2;  // positions 8..9, between height and data offset
constexpr int kStripShift = 3;        // kStripWidth pixels per strip
static_assert(1u << kStripShift == kStripWidth, "a strip is 8 pixels");

// Run codes.
constexpr std::uint8_t kCopyRunBit = 0x80;     // 1xxxxxxx
constexpr std::uint8_t kCopyCountMask = 0x7F;  // 1nnnnnnn
constexpr int kLiteralCountShift = 4;          // 0nnn....
constexpr std::uint8_t kColourMask = 0x0F;     // ....cccc
constexpr std::size_t kLongestRun = 256;       // a count byte of 0

// What a byte that cannot be read counts as, before inversion.
constexpr std::uint8_t kMissingByte = 0xFF;

}  // namespace

// ---- Byte source -------------------------------------------------------------

void open_source(LflSource& source, std::FILE* file) {
    source.file = file;
    source.next = source.end = 0;
    source.block_position = 0;
}

void close_source(LflSource& source) {
    if (source.file != nullptr) {
        std::fclose(source.file);  // its result tells nothing about the picture
        source.file = nullptr;
    }
}

void refill(LflSource& source) {
    source.block_position += static_cast<long>(source.end);
    const std::size_t read = std::fread(source.block, 1, kSourceBlock, source.file);
    const std::uint8_t inversion = source.already_decoded ? 0x00 : 0xFF;
    for (std::size_t i = 0; i < read; ++i) {
        source.block[i] ^= inversion;
    }
    // Missing bytes are a run of stored 0xFF, as far as anyone reads: old
    // files are often cut short, and still convert.
    std::memset(source.block + read, kMissingByte ^ inversion, kSourceBlock - read);
    source.next = 0;
    source.end = kSourceBlock;
}

std::uint16_t read_word(LflSource& source) {
    const std::uint16_t low = read_byte(source);
    const std::uint16_t high = read_byte(source);
    return static_cast<std::uint16_t>(low | (high << 8));
}

void seek_to(LflSource& source, long position) {
    // A position inside the block needs no reading: the header's fields and,
    // in a small file, the pixel data are all in the first block.
    if (position >= source.block_position &&
        position < source.block_position + static_cast<long>(source.end)) {
        source.next = static_cast<std::size_t>(position - source.block_position);
        return;
    }
    // Unchecked on purpose: a position past the end simply reads as missing bytes.
    std::fseek(source.file, position, SEEK_SET);
    source.block_position = position;
    source.next = source.end = 0;
}

void skip(LflSource& source, long distance) {
    seek_to(source, source_position(source) + distance);
}

long source_position(const LflSource& source) {
    return source.block_position + static_cast<long>(source.next);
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

// ---- Column run decoder, plain form -------------------------------------------

// The decoding rules pixel by pixel, as the format states them. The row
// memory's entry y, when row y of column x is reached, holds the pixel at
// row y of column x - 1 (0 for column 0): it is read from the store itself.
void decode_columns_plain(LflSource& source, IndexedImage& image) {
    if (pixel_count(image) == 0) {
        return;  // nothing is read
    }
    const std::size_t width = image.width;
    std::uint8_t* const pixels = image.pixels.get();
    std::uint8_t counter = 1;  // 8 bits, counting modulo 256
    bool copy = false;
    std::uint8_t colour = 0;
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t y = 0; y < image.height; ++y) {
            --counter;
            if (counter == 0) {
                const std::uint8_t code = read_byte(source);
                copy = (code & kCopyRunBit) != 0;
                counter = copy ? code & kCopyCountMask : code >> kLiteralCountShift;
                if (counter == 0) {
                    counter = read_byte(source);  // 0 is 256: the counter wraps
                }
                colour = code & kColourMask;
            }
            std::uint8_t& pixel = pixels[y * width + x];
            pixel = !copy ? colour : x == 0 ? 0 : pixels[y * width + x - 1];
        }
    }
}

// ---- Column run decoder, fast form --------------------------------------------

namespace {

// Runs are stored kStoreWords words at a time, which may write up to
// kStoreBytes - 1 bytes past the run: the next run, or the next column,
// overwrites them. Almost every run fits one such store, so the store has no
// loop test in the common case. (Against stores of one word in a loop, this
// took decoding the pictures of short runs from 1.7 to about 1.0 ns a pixel:
// build/trovane_bench --benchmark_filter=decode_columns.)
constexpr std::size_t kStoreWords = 4;
constexpr std::size_t kStoreBytes = kStoreWords * 8;
// So every column of the band, and the row memory, has this much to spare
// past its last row.
constexpr std::size_t kSlack = kStoreBytes;
// Columns go from the band to the row-major store in square blocks of this
// many rows and columns.
constexpr std::size_t kBlock = 8;

// Decoding goes through a column-major band of about this size: a few
// columns of a tall picture, up to kMaxBandColumns of a short one. A
// multiple of kBlock columns, so that whole blocks leave it.
constexpr std::size_t kBandBytes = std::size_t{1024} << 10;
constexpr std::size_t kMaxBandColumns = 256;

std::size_t band_columns(std::size_t height) {
    return std::clamp<std::size_t>(kBandBytes / height / kBlock * kBlock, kBlock, kMaxBandColumns);
}

// What each of the 256 run codes means, worked out once: its short count
// (0 when a count byte follows) and the two masks of its chunk stores, which
// let short runs of either kind be one store, with no branch on the kind.
struct RunCode {
    std::uint64_t keep = 0;   // all ones for a copy run: its rows keep the previous column's pixels
    std::uint64_t paint = 0;  // a literal run's colour, in every byte
    std::size_t count = 0;
};

constexpr std::array<RunCode, 256> make_run_codes() {
    std::array<RunCode, 256> codes{};
    for (std::size_t code = 0; code < codes.size(); ++code) {
        if ((code & kCopyRunBit) != 0) {
            codes[code] = RunCode{~std::uint64_t{0}, 0, code & kCopyCountMask};
        } else {
            codes[code] = RunCode{0, (code & kColourMask) * kLowBits, code >> kLiteralCountShift};
        }
    }
    return codes;
}

constexpr std::array<RunCode, 256> kRunCodes = make_run_codes();

// A run in progress: how many pixels it still covers, and its chunk masks;
// and how many runs of one pixel came just before it.
struct Run {
    std::size_t left = 0;
    std::uint64_t keep = 0;
    std::uint64_t paint = 0;
    std::size_t singles = 0;
};

// So many runs of one pixel in a row make the decoder look for more of them
// a word at a time. Fewer would cost pictures of mixed runs more than it gains.
constexpr std::size_t kSinglesBeforeWords = 3;

// The length that a count byte gives: 0 is 256.
std::size_t long_count(std::uint8_t count_byte) {
    return count_byte == 0 ? kLongestRun : count_byte;
}

Run read_run(LflSource& source) {
    const RunCode& code = kRunCodes[read_byte(source)];
    Run run{code.count, code.keep, code.paint, 0};
    if (run.left == 0) {
        run.left = long_count(read_byte(source));
    }
    return run;
}

// How many of the eight codes in a word, from its lowest byte on, cover one
// pixel each (0x10 to 0x1F, or 0x81), and the pixels they give over the
// eight previous-column pixels in previous: a series of them, as dithered
// pictures are made of, is decoded eight at a time. (On the dithered
// benchmark picture this took decoding from 20.0 to 14.6 ms.)
struct SinglePixels {
    std::size_t count = 0;
    std::uint64_t pixels = 0;
};

SinglePixels single_pixel_codes(std::uint64_t codes, std::uint64_t previous) {
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0, kLowNibbles = 0x0F0F0F0F0F0F0F0F;
    const std::uint64_t literal = ~nonzero_bytes((codes & kHighNibbles) ^ (kLowBits << 4)) & kHighBits;
    const std::uint64_t copy = ~nonzero_bytes(codes ^ (kLowBits * (kCopyRunBit | 1))) & kHighBits;
    const std::uint64_t others = ~(literal | copy) & kHighBits;
    SinglePixels singles;
    singles.count = others == 0 ? 8 : lowest_bit(others) / 8;
    const std::uint64_t keep = (copy >> 7) * 0xFF, paint = (literal >> 7) * 0xFF;
    singles.pixels = (previous & keep) | (codes & kLowNibbles & paint);
    return singles;
}

// Stores kStoreBytes pixels at to, from the previous column's pixels at
// from through a run's masks, loading before storing, so that the compiler
// need not check whether the two columns overlap.
void store_chunk(const std::uint8_t* from, std::uint8_t* to, std::uint64_t keep, std::uint64_t paint) {
    std::uint64_t words[kStoreWords];
    for (std::size_t k = 0; k < kStoreWords; ++k) words[k] = load_le64(from + 8 * k);
    for (std::size_t k = 0; k < kStoreWords; ++k) store_le64(to + 8 * k, (words[k] & keep) | paint);
}

// Stores n pixels of a run at column + y (n at least 1): one chunk, and the
// rest, for a run longer than a chunk, apart, so that the common case stays
// small enough to be inlined.
void store_rest(std::uint64_t keep, std::uint64_t paint, const std::uint8_t* previous, std::uint8_t* column,
                std::size_t y, std::size_t n) {
    for (std::size_t i = kStoreBytes; i < n; i += kStoreBytes) {
        store_chunk(previous + y + i, column + y + i, keep, paint);
    }
}

inline void store_run(std::uint64_t keep, std::uint64_t paint, const std::uint8_t* previous,
                      std::uint8_t* column, std::size_t y, std::size_t n) {
    store_chunk(previous + y, column + y, keep, paint);
    if (n > kStoreBytes) {
        store_rest(keep, paint, previous, column, y, n);
    }
}

// Decodes one column from the previous one: a literal run paints its rows, a
// copy run repeats the previous column's rows. The run that the previous
// column left unfinished goes on first; a run that passes the column's end
// is left unfinished for the next. The state lives in locals while the
// column is decoded: the pixel stores could alias anything, and would make
// the compiler reload it after each one.
void decode_column(LflSource& source, Run& carried, const std::uint8_t* previous, std::uint8_t* column,
                   std::size_t height) {
    std::uint64_t keep = carried.keep, paint = carried.paint;
    std::size_t singles = carried.singles, count = carried.left;
    std::size_t y = 0;
    if (count != 0) {
        y = std::min(count, height);
        store_run(keep, paint, previous, column, 0, y);
        if (count > height) {
            carried.left = count - height;  // the whole column is the old run's
            return;
        }
    }
    const std::uint8_t* const block = source.block;
    std::size_t next = source.next, end = source.end;
    while (y < height) {
        // After a few codes that cover one pixel each, expect more: take
        // them eight at a time until a word holds another code. The store's
        // bytes past the codes taken are written again later.
        if (singles >= kSinglesBeforeWords && next + 8 <= end && y + 8 <= height) {
            const SinglePixels found = single_pixel_codes(load_le64(block + next), load_le64(previous + y));
            store_le64(column + y, found.pixels);
            y += found.count;
            next += found.count;
            if (found.count < 8) {
                singles = 0;
            }
            continue;
        }
        if (next + 2 <= end) {
            const RunCode& code = kRunCodes[block[next]];
            count = code.count;
            keep = code.keep;
            paint = code.paint;
            next += 1;
            if (count == 0) {
                count = long_count(block[next]);
                next += 1;
            }
        } else {  // near the end of the block: through the source, which refills it
            source.next = next;
            const Run run = read_run(source);
            count = run.left;
            keep = run.keep;
            paint = run.paint;
            next = source.next;
            end = source.end;
        }
        singles = (singles + 1) & (std::size_t{0} - std::size_t{count == 1});  // no branch
        store_run(keep, paint, previous, column, y, std::min(count, height - y));
        y += count;
    }
    source.next = next;
    carried = Run{y - height, keep, paint, singles};
}

// Transposes an 8 x 8 block of bytes held as eight little-endian words:
// byte i of word j becomes byte j of word i.
void transpose_8x8(std::uint64_t m[kBlock]) {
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
// the row-major store at column x0: 16 x 16 blocks where they fit and the
// compiler has vector shuffles, then 8 x 8 blocks of words, then byte by
// byte. (Against 8 x 8 blocks alone, the 16 x 16 blocks took decoding the
// tall pictures of long runs from 44 to 27 ms, of short runs from 106 to
// 90 ms, of noise from 207 to 156 ms: build/trovane_bench
// --benchmark_filter=decode_columns.)
void store_band(const std::uint8_t* scratch, std::size_t band, std::size_t height, IndexedImage& image,
                std::size_t x0) {
    const std::size_t width = image.width;
    std::uint8_t* const store = image.pixels.get() + x0;
    const std::size_t wide_down = kFastTranspose16 ? height / 16 * 16 : 0;
    const std::size_t wide_across = kFastTranspose16 ? band / 16 * 16 : 0;
    if constexpr (kFastTranspose16) {
        for (std::size_t y = 0; y < wide_down; y += 16) {
            for (std::size_t c = 0; c < wide_across; c += 16) {
                transpose_16x16(scratch + c * height + y, height, store + y * width + c, width);
            }
        }
    }
    // 8 x 8 blocks: the columns right of the 16 x 16 blocks, then the rows below them.
    const std::size_t blocks_down = height / kBlock * kBlock;
    const std::size_t blocks_across = band / kBlock * kBlock;
    for (std::size_t y = 0; y < blocks_down; y += kBlock) {
        for (std::size_t c = y < wide_down ? wide_across : 0; c < blocks_across; c += kBlock) {
            std::uint64_t m[kBlock];
            for (std::size_t k = 0; k < kBlock; ++k) {
                m[k] = load_le64(scratch + (c + k) * height + y);
            }
            transpose_8x8(m);
            for (std::size_t k = 0; k < kBlock; ++k) {
                store_le64(store + (y + k) * width + c, m[k]);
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

void decode_columns_fast(LflSource& source, IndexedImage& image, DecodeMemory& memory) {
    const std::size_t width = image.width;
    const std::size_t height = image.height;
    if (width == 0 || height == 0) {
        return;  // nothing is read
    }
    // The row memory holds the previous column; all 0 before column 0, so
    // that a copy run there gives 0. Walking the row-major store column by
    // column would touch one cache line per pixel, so columns are decoded
    // into the column-major band and stored from there row by row. Both are
    // zeroed: the chunk stores read a few bytes past what they keep.
    std::uint8_t* const row_memory = memory.bytes.get();
    std::uint8_t* const band = row_memory + height + kSlack;
    Run run;  // none yet: the first pixel reads a run code
    for (std::size_t x0 = 0; x0 < width; x0 += memory.band_columns) {
        const std::size_t columns = std::min(memory.band_columns, width - x0);
        const std::uint8_t* previous = row_memory;
        for (std::size_t c = 0; c < columns; ++c) {
            std::uint8_t* column = band + c * height;
            decode_column(source, run, previous, column, height);
            previous = column;
        }
        std::memcpy(row_memory, previous, height);
        store_band(band, columns, height, image, x0);
    }
}

void FreeMemory::operator()(std::uint8_t* memory) const {
    std::free(memory);
}

bool allocate_decode_memory(DecodeMemory& memory, const IndexedImage& image) {
    memory.bytes.reset();
    memory.band_columns = 0;
    if (pixel_count(image) == 0) {
        return true;
    }
    const std::size_t columns = band_columns(image.height);
    // The row memory has an entry for every row of the picture, however tall.
    const std::size_t size = image.height + kSlack + columns * image.height + kSlack;
    memory.bytes.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    memory.band_columns = columns;
    return memory.bytes != nullptr;
}

void decode_columns(LflSource& source, IndexedImage& image, DecodeMemory& memory) {
    if (TROVANE_PLAIN_CODECS) {
        decode_columns_plain(source, image);
    } else {
        decode_columns_fast(source, image, memory);
    }
}
