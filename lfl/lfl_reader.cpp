#include "lfl/lfl_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "codec/word_at_a_time.h"

namespace {

// Header positions.
constexpr std::uint64_t kWidthPosition = 4;
constexpr std::int64_t kUnusedFieldSize = 2;  // positions 8..9, between height and data offset
constexpr int kStripShift = 3;                // kStripWidth pixels per strip
static_assert(1u << kStripShift == kStripWidth, "a strip is 8 pixels");

// Run codes.
constexpr std::uint8_t kCopyRunBit = 0x80;     // 1xxxxxxx
constexpr std::uint8_t kCopyCountMask = 0x7F;  // 1nnnnnnn
constexpr int kLiteralCountShift = 4;          // 0nnn....
constexpr std::uint8_t kColourMask = 0x0F;     // ....cccc
constexpr std::size_t kLongestRun = 256;       // a count byte of 0
// The codes of single pixels: a copy run of 1, and a literal run of 1 in
// any colour (its top four bits, kind and count, are 0001).
constexpr std::uint8_t kSingleCopy = kCopyRunBit | 1;
constexpr std::uint8_t kKindAndLiteralCount = 0xF0;
constexpr std::uint8_t kSingleLiteral = 1 << kLiteralCountShift;

// What a byte that cannot be read counts as, before inversion.
constexpr std::uint8_t kMissingByte = 0xFF;

}  // namespace

// ---- Byte source -------------------------------------------------------------

void open_source(LflSource& source, std::FILE* file) {
    source.file = file;
    source.next = source.end = 0;
    source.block_position = 0;
    source.read_failed = false;
}

void close_source(LflSource& source) {
    if (source.file != nullptr) {
        std::fclose(source.file);  // its result tells nothing about the picture
        source.file = nullptr;
    }
}

std::size_t read_stream(std::FILE* file, std::uint8_t* to, std::size_t size, bool& failed) {
    std::clearerr(file);
    const std::size_t read = std::fread(to, 1, size, file);
    failed = read < size && std::ferror(file) != 0;
    return read;
}

void refill(LflSource& source) {
    source.block_position += source.end;
    bool failed = false;
    const std::size_t read = source.read(source.file, source.block, kSourceBlock, failed);
    const std::uint8_t inversion = source.already_decoded ? 0x00 : 0xFF;
    for (std::size_t i = 0; i < read; ++i) {
        source.block[i] ^= inversion;
    }
    source.next = 0;
    // A bad sector beyond what the picture needs fails no conversion: the
    // bytes before it are used, and only a byte at the failure fails it.
    if (failed && read != 0) {
        source.end = read;
        return;
    }
    // That failure would give a wrong picture, so it is recorded for the
    // caller. The end of the file is the format's own: missing bytes are a
    // run of stored 0xFF, as far as anyone reads, for old files are often
    // cut short, and still convert.
    source.read_failed = source.read_failed || failed;
    std::memset(source.block + read, kMissingByte ^ inversion, kSourceBlock - read);
    source.end = kSourceBlock;
}

std::uint16_t read_word(LflSource& source) {
    const std::uint16_t low = read_byte(source);
    const std::uint16_t high = read_byte(source);
    return static_cast<std::uint16_t>(low | (high << 8));
}

namespace {

// fseek takes a long, of 32 bits on Windows and 32-bit systems: a position
// beyond its reach is reached in steps. The header's positions all are
// within it.
void seek_file(std::FILE* file, std::uint64_t position) {
    constexpr auto kLongestStep = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    std::uint64_t step = std::min(position, kLongestStep);
    std::fseek(file, static_cast<long>(step), SEEK_SET);
    for (position -= step; position != 0; position -= step) {
        step = std::min(position, kLongestStep);
        std::fseek(file, static_cast<long>(step), SEEK_CUR);
    }
}

}  // namespace

void seek_to(LflSource& source, std::uint64_t position) {
    // A position inside the block needs no reading: the header's fields and,
    // in a small file, the pixel data are all in the first block.
    if (position >= source.block_position && position - source.block_position < source.end) {
        source.next = static_cast<std::size_t>(position - source.block_position);
        return;
    }
    // Unchecked on purpose: a position past the end simply reads as missing bytes.
    seek_file(source.file, position);
    source.block_position = position;
    source.next = source.end = 0;
}

void skip(LflSource& source, std::int64_t distance) {
    seek_to(source, source_position(source) + static_cast<std::uint64_t>(distance));
}

std::uint64_t source_position(const LflSource& source) {
    return source.block_position + source.next;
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
    const std::size_t width = image.width, stride = image.stride;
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
            std::uint8_t& pixel = pixels[y * stride + x];
            pixel = !copy ? colour : x == 0 ? 0 : pixels[y * stride + x - 1];
        }
    }
}

// ---- Column run decoder, fast form --------------------------------------------

namespace {

// The band holds its columns one after another, with the row memory just
// before the first: so the pixel to the left of band position p is at
// p - height, whatever the column, and runs go down the band without a
// stop at each column's end.
//
// Runs are stored kChunk bytes at a time, which may write up to kChunk - 1
// bytes past the run: later runs overwrite them, and the band has kSlack
// bytes to spare at its end. Most runs are one store (bench/README.md,
// decode_columns).
constexpr std::size_t kChunk = sizeof(Bytes16);
constexpr std::size_t kSlack = kChunk;
// Columns go from the band to the row-major store in square tiles of this
// many rows and columns.
constexpr std::size_t kTile = 8;
static_assert(kStripWidth % kTile == 0, "a picture's width is whole tiles");

// Decoding goes through a column-major band of about this size: a few
// columns of a tall picture, up to kMaxBandColumns of a short one. A
// multiple of kTile columns, so that whole tiles leave it (a picture's
// width is a multiple of 8 too). 2 MiB holds 64 columns of 32760 rows, a
// whole cache line of each row of the store, where 1 MiB would leave each
// line half written until the next band (bench/README.md,
// decode_columns/fast/.*-tall).
constexpr std::size_t kBandBytes = std::size_t{2048} << 10;
constexpr std::size_t kMaxBandColumns = 256;

// The columns of a band of a picture this tall.
std::size_t band_columns(std::size_t height) {
    return std::clamp<std::size_t>(kBandBytes / height / kTile * kTile, kTile, kMaxBandColumns);
}

// What each run code does to a chunk: pixel = (left & keep) | paint. A copy
// run keeps the pixels to its left, a literal run paints its colour, with
// no branch on the kind.
struct ChunkMasks {
    Bytes16 keep;
    Bytes16 paint;
};

std::array<ChunkMasks, 256> make_chunk_masks() {
    std::array<ChunkMasks, 256> masks{};
    for (std::size_t code = 0; code < masks.size(); ++code) {
        const bool copy = (code & kCopyRunBit) != 0;
        masks[code].keep = repeat16(copy ? 0xFF : 0x00);
        masks[code].paint = repeat16(static_cast<std::uint8_t>(copy ? 0 : code & kColourMask));
    }
    return masks;
}

const std::array<ChunkMasks, 256> kChunkMasks = make_chunk_masks();

// Each code's length: its short count, or kCountByteFollows, longer than
// any, when a count byte follows.
constexpr std::uint8_t kCountByteFollows = 0xFF;
static_assert(kCountByteFollows > kCopyCountMask, "no short count reaches it");

constexpr std::array<std::uint8_t, 256> make_run_lengths() {
    std::array<std::uint8_t, 256> lengths{};
    for (std::size_t code = 0; code < lengths.size(); ++code) {
        const std::size_t count =
            (code & kCopyRunBit) != 0 ? code & kCopyCountMask : code >> kLiteralCountShift;
        lengths[code] = static_cast<std::uint8_t>(count != 0 ? count : kCountByteFollows);
    }
    return lengths;
}

constexpr std::array<std::uint8_t, 256> kRunLengths = make_run_lengths();

// A run that a band left unfinished: its code and how many pixels it still covers.
struct Run {
    std::uint8_t code = 0;
    std::size_t left = 0;
};

// The length that a count byte gives: 0 is 256.
std::size_t long_count(std::uint8_t count_byte) {
    return count_byte == 0 ? kLongestRun : count_byte;
}

// Stores one chunk of a run at to: the chunk to its left, kept or painted over as masks say.
void store_chunk(std::uint8_t* to, std::size_t height, const ChunkMasks& masks) {
    store16(to, (load16(to - height) & masks.keep) | masks.paint);
}

// Stores n pixels of a run with the given code at to (n at least 1). Each
// chunk is loaded after the one before it is stored, so that a copy run
// longer than a column repeats its own pixels. A chunk would load pixels of
// its own from columns shorter than itself: those copy pixel by pixel.
void store_run(std::uint8_t* to, std::size_t height, std::uint8_t code, std::size_t n) {
    const ChunkMasks& masks = kChunkMasks[code];
    if (height < kChunk && (code & kCopyRunBit) != 0) {
        const std::uint8_t* const left = to - height;
        for (std::size_t i = 0; i < n; ++i) to[i] = left[i];
        return;
    }
    for (std::size_t i = 0; i < n; i += kChunk) store_chunk(to + i, height, masks);
}

// Stores the run whose code is codes[k] at at, and moves k to its last
// byte (its count byte, if it has one) and at past its pixels. One test
// of the length finds both the runs longer than a chunk and those with a
// count byte, which is quicker than a test for each (bench/README.md,
// decode_columns/fast).
inline void take_run(const std::uint8_t* codes, std::size_t& k, std::uint8_t*& at, std::size_t height) {
    const std::uint8_t code = codes[k];
    std::size_t count = kRunLengths[code];
    store_chunk(at, height, kChunkMasks[code]);
    if (count > kChunk) {
        if (count == kCountByteFollows) {
            count = long_count(codes[++k]);
        }
        if (count > kChunk) {
            store_run(at + kChunk, height, code, count - kChunk);
        }
    }
    at += count;
}

// Decodes runs from codes on, count bytes and all, into the band at to,
// which it moves past their pixels: codes that start before byte n, for as
// long as to is below limit. The last code's count byte may be byte n.
// Returns how many bytes it took. A function of its own, with nothing of
// the band's bookkeeping in sight, keeps its loop in registers; count bytes
// are read in the loop, not by leaving it, and the band's end is tested
// against limit, not as a number of codes (bench/README.md,
// decode_columns/fast).
std::size_t decode_runs(const std::uint8_t* codes, std::size_t n, std::uint8_t*& to,
                        const std::uint8_t* limit, std::size_t height) {
    std::uint8_t* at = to;
    std::size_t k = 0;
    for (; k < n && at < limit; ++k) {
        take_run(codes, k, at, height);
    }
    to = at;
    return k;
}

// Decodes as decode_runs does, but first takes the single-pixel codes
// before each run, up to a chunk of them at once: their number from a
// compare mask, their pixels, each its colour or the pixel to its left,
// in one store. Its limit must leave a chunk more room than decode_runs's,
// and it stops a chunk before byte n. The next code's place then waits on
// the data, which pays only where the series are long (dithering, random
// pixels) and costs where they are short, so prefers_series chooses it
// (bench/README.md, decode_columns/fast).
std::size_t decode_runs_in_series(const std::uint8_t* codes, std::size_t n, std::uint8_t*& to,
                                  const std::uint8_t* limit, std::size_t height) {
    const Bytes16 single_copy = repeat16(kSingleCopy), kind_and_count = repeat16(kKindAndLiteralCount),
                  single_literal = repeat16(kSingleLiteral), colour = repeat16(kColourMask);
    std::uint8_t* at = to;
    std::size_t k = 0;
    for (; k + kChunk < n && at < limit; ++k) {
        const Bytes16 series = load16(codes + k);
        const Bytes16 copy = equal16(series, single_copy);
        const Bytes16 literal = equal16(series & kind_and_count, single_literal);
        store16(at, (load16(at - height) & copy) | (series & literal & colour));
        const unsigned singles = leading_ones16(copy | literal);
        at += singles;
        k += singles;
        take_run(codes, k, at, height);
    }
    to = at;
    return k;
}

// Whether the codes from codes on come in long series of single-pixel
// codes, judged on the first kSeriesSample bytes of n, count bytes taken
// as codes too: when at least three of every four single-pixel codes are
// followed by another, series are about four codes long or longer. The
// kinds of picture that decode faster in series lie above that share, those
// that decode slower well below it (bench/README.md, the series loop's
// sample). Codes of which less than half are single pixels are known for
// what they are sooner: a band of long runs has hardly more codes than the
// sample, which is kept short for the bands of short runs.
constexpr std::size_t kSeriesSample = 64;
constexpr std::size_t kSampleStep = 16;

bool prefers_series(const std::uint8_t* codes, std::size_t n) {
    const std::size_t sample = std::min(n, kSeriesSample);
    std::size_t singles = 0, followed = 0;
    bool last = false;
    for (std::size_t k = 0; k < sample;) {
        for (const std::size_t step_end = std::min(k + kSampleStep, sample); k < step_end; ++k) {
            const bool single = kRunLengths[codes[k]] == 1;
            singles += single;
            followed += single && last;
            last = single;
        }
        if (2 * singles < k) {
            return false;
        }
    }
    return singles != 0 && 4 * followed >= 3 * singles;
}

// A run code as read one at a time, and how many pixels it covers.
struct Code {
    std::uint8_t code;
    std::size_t count;
};

// Reads the next code, and its count byte if it has one, from the source's
// block at next: from the block itself while both bytes are surely there,
// through the source near the block's end, where it refills the block.
// next and end follow the source's. The header's first seek, to position
// 4, starts the first block there, so blocks end at file positions 65540,
// 131076, ...; only pixel data placed outside that block starts a block
// of its own.
Code read_code(LflSource& source, std::size_t& next, std::size_t& end) {
    const std::uint8_t* const block = source.block;
    if (next + 2 <= end) {
        const std::uint8_t code = block[next++];
        const std::size_t count = kRunLengths[code];
        return {code, count == kCountByteFollows ? long_count(block[next++]) : count};
    }
    source.next = next;
    const std::uint8_t code = read_byte(source);
    const std::size_t count = kRunLengths[code];
    const Code read{code, count == kCountByteFollows ? long_count(read_byte(source)) : count};
    next = source.next;
    end = source.end;
    return read;
}

// Where the loops of many codes a step must stop: once the band has less
// room than the longest run, and for the series loop a chunk sooner.
struct BandLimits {
    const std::uint8_t* runs;
    const std::uint8_t* series;
};

// The limits for a band of size pixels at band.
BandLimits band_limits(std::uint8_t* band, std::size_t size) {
    const std::uint8_t* const runs = size > kLongestRun ? band + size - kLongestRun : band;
    return {runs, size > kLongestRun + kChunk ? runs - kChunk : band};
}

// Decodes the codes from block[next] on, up to a byte before end, into
// the band from position p with the loop that the codes ahead choose;
// moves next past them and returns the band position after their pixels.
// None of their runs passes the band's end.
std::size_t decode_codes(const std::uint8_t* block, std::size_t& next, std::size_t end, std::uint8_t* band,
                         std::size_t p, const BandLimits& limits, std::size_t height) {
    std::uint8_t* to = band + p;
    const std::size_t n = end - next - 1;  // so that a count byte is always there
    next += prefers_series(block + next, n)
                ? decode_runs_in_series(block + next, n, to, limits.series, height)
                : decode_runs(block + next, n, to, limits.runs, height);
    return static_cast<std::size_t>(to - band);
}

// Decodes the next size pixels of the picture into the band, after the run
// that the previous band left unfinished; a run that passes the band's end
// is left unfinished for the next. The source's position lives in locals
// while the band is decoded: the pixel stores could alias it.
void decode_band(LflSource& source, Run& carried, std::uint8_t* band, std::size_t size, std::size_t height) {
    std::size_t p = std::min(carried.left, size);
    if (p != 0) {
        store_run(band, height, carried.code, p);
        if (carried.left > size) {
            carried.left -= size;  // the whole band is the old run's
            return;
        }
    }
    // Most codes go through the loops of many codes a step, which need
    // columns at least a chunk tall; what is left near the band's end or
    // the block's goes one code at a time.
    const bool chunks_fit = height >= kChunk;
    const BandLimits limits = band_limits(band, size);
    std::size_t next = source.next, end = source.end;
    Code code{carried.code, 0};
    while (p < size) {
        if (chunks_fit && next + 1 < end && band + p < limits.runs) {
            p = decode_codes(source.block, next, end, band, p, limits, height);
        }
        code = read_code(source, next, end);
        store_run(band + p, height, code.code, std::min(code.count, size - p));
        p += code.count;
    }
    source.next = next;
    carried = Run{code.code, p - size};
}

// Transposes an 8 x 8 tile of bytes held as eight little-endian words:
// byte i of word j becomes byte j of word i.
void transpose_8x8(std::uint64_t m[kTile]) {
    for (int k = 0; k < 4; ++k) {  // 4 x 4 quarters
        const std::uint64_t a = m[k], b = m[k + 4];
        m[k] = (a & 0x00000000FFFFFFFF) | (b << 32);
        m[k + 4] = (a >> 32) | (b & 0xFFFFFFFF00000000);
    }
    for (int k : {0, 1, 4, 5}) {  // 2 x 2 quarters of those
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
// the row-major store at column x0: 16 x 16 tiles where they fit and the
// compiler has vector shuffles, then 8 x 8 tiles of words, then the rows
// below the last whole tile byte by byte. The band's width is a multiple
// of kTile, so no column is left right of the tiles. The 16 x 16 tiles
// are quicker than 8 x 8 ones alone (bench/README.md, decode_columns).
void store_band(const std::uint8_t* scratch, std::size_t band, std::size_t height, IndexedImage& image,
                std::size_t x0) {
    const std::size_t stride = image.stride;
    std::uint8_t* const store = image.pixels.get() + x0;
    const std::size_t wide_down = kFastTranspose16 ? height / 16 * 16 : 0;
    const std::size_t wide_across = kFastTranspose16 ? band / 16 * 16 : 0;
    if constexpr (kFastTranspose16) {
        for (std::size_t y = 0; y < wide_down; y += 16) {
            for (std::size_t c = 0; c < wide_across; c += 16) {
                transpose_16x16(scratch + c * height + y, height, store + y * stride + c, stride);
            }
        }
    }
    // 8 x 8 tiles: the columns right of the 16 x 16 tiles, then the rows below them.
    const std::size_t tiles_down = height / kTile * kTile;
    for (std::size_t y = 0; y < tiles_down; y += kTile) {
        for (std::size_t c = y < wide_down ? wide_across : 0; c < band; c += kTile) {
            std::uint64_t m[kTile];
            for (std::size_t k = 0; k < kTile; ++k) {
                m[k] = load_le64(scratch + (c + k) * height + y);
            }
            transpose_8x8(m);
            for (std::size_t k = 0; k < kTile; ++k) {
                store_le64(store + (y + k) * stride + c, m[k]);
            }
        }
    }
    for (std::size_t y = tiles_down; y < height; ++y) {
        for (std::size_t c = 0; c < band; ++c) {
            store[y * stride + c] = scratch[c * height + y];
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
    // The row memory holds the column left of the band; all 0 before column
    // 0, so that a copy run there gives 0. Walking the row-major store
    // column by column would touch one cache line per pixel, so columns are
    // decoded into the column-major band and stored from there row by row.
    std::uint8_t* const row_memory = memory.bytes.get();
    std::uint8_t* const band = row_memory + height;
    const std::size_t band_width = band_columns(height);  // as allocate_decode_memory made room for
    Run run;                                              // none yet: the first pixel reads a run code
    for (std::size_t x0 = 0; x0 < width; x0 += band_width) {
        const std::size_t columns = std::min(band_width, width - x0);
        decode_band(source, run, band, columns * height, height);
        std::memcpy(row_memory, band + (columns - 1) * height, height);
        store_band(band, columns, height, image, x0);
    }
}

void FreeMemory::operator()(std::uint8_t* memory) const {
    std::free(memory);
}

bool allocate_decode_memory(DecodeMemory& memory, const IndexedImage& image) {
    memory.bytes.reset();
    if (pixel_count(image) == 0) {
        return true;
    }
    const std::size_t columns = band_columns(image.height);
    // The row memory has an entry for every row of the picture, however tall.
    const std::size_t size = image.height + columns * image.height + kSlack;
    memory.bytes.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    return memory.bytes != nullptr;
}

void decode_columns(LflSource& source, IndexedImage& image, DecodeMemory& memory) {
    if (TROVANE_PLAIN_CODECS) {
        decode_columns_plain(source, image);
    } else {
        decode_columns_fast(source, image, memory);
    }
}
