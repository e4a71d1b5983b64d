#include "pcx/pcx_writer.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codec/word_at_a_time.h"

namespace {

// Header.
constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kEncodingRle = 1;
constexpr std::uint8_t kBitsPerPixel = 8;
constexpr std::uint8_t kPlanes = 1;
constexpr std::uint16_t kPaletteInfoColour = 1;

// Rows.
constexpr std::uint8_t kRunFlag = 0xC0;  // 11nnnnnn: a count byte
constexpr unsigned kMaxRun = 63;         // the count's six bits

// Palette trailer: the marker, then the palette.
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr int kPaletteEntries = 256;
constexpr std::size_t kTrailerSize = 1 + kPaletteEntries * 3;
constexpr int kLevelShift = 2;  // 6-bit levels become 8-bit ones: 63 -> 252

// The 16 base colours as 6-bit red, green, blue levels. Entry 5 really is
// 45, 0, 45 (not 43, 0, 43): it is kept as the format's users know it.
constexpr std::uint8_t kBasePalette[kBaseColours * 3] = {
    0,  0,  0,   // 0  black
    0,  0,  43,  // 1  blue
    0,  43, 0,   // 2  green
    0,  43, 43,  // 3  cyan
    43, 0,  0,   // 4  red
    45, 0,  45,  // 5  magenta
    43, 27, 0,   // 6  brown
    43, 43, 43,  // 7  light grey
    27, 27, 27,  // 8  dark grey
    27, 27, 63,  // 9  light blue
    0,  63, 0,   // 10 light green
    0,  63, 63,  // 11 light cyan
    63, 31, 31,  // 12 light red
    63, 0,  63,  // 13 light magenta
    63, 63, 0,   // 14 yellow
    63, 63, 63,  // 15 white
};

// Both forms of the row encoder keep within row_codes_size by writing at
// most kMaxCodeBytesPerPixel bytes for each pixel they have coded.
static_assert(kCountedRunBytes <= kMaxCodeBytesPerPixel, "a counted run of one fits its pixel's room");
static_assert(row_codes_size(0xFFFF) == 2 * std::size_t{0xFFFF},
              "the widest row's room holds two bytes a pixel");

// Stores value at at, low byte first.
void put_le16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// ---- Row encoder, plain form ---------------------------------------------------

// The run rule value by value, as the format states it.
std::size_t encode_row_plain(const std::uint8_t* row, std::uint16_t length, std::uint8_t* codes) {
    std::size_t n = 0;
    std::uint16_t position = 0;
    while (position < length) {
        const std::uint8_t value = row[position++];
        unsigned run = 1;
        while (run < kMaxRun && position < length && row[position] == value) {
            ++run;
            ++position;
        }
        // A lone value with both top bits set would read as a count.
        if (run > 1 || value >= kRunFlag) {
            codes[n++] = static_cast<std::uint8_t>(kRunFlag + run);
        }
        codes[n++] = value;
    }
    return n;
}

// ---- Row encoder, fast form ----------------------------------------------------

namespace {

// The row is looked at 64 pixels at a time, as masks with one bit per
// pixel: where runs end, and which pixels are lone values that go out bare.
// Runs are then found with a count of trailing zeros, not pixel by pixel,
// and stretches of bare values go out whole (bench/README.md, encode_rows).
constexpr std::size_t kMaskWidth = 64;

struct RowMasks {
    std::uint64_t ends = 0;  // bit i: pixel base + i ends a run (pixels past the row have none)
    std::uint64_t bare = 0;  // bit i: pixel base + i is a lone value below the run flag
};

// The masks of the 64 pixels from base on; a whole word of them is made
// from SSE2 compares where the machine has them (see differences64).
RowMasks row_masks(const std::uint8_t* row, std::size_t length, std::size_t base) {
    RowMasks masks;
    std::uint64_t high = 0;  // bit i: pixel base + i has both top bits set
    if (base + kMaskWidth < length) {
        const Differences64 d = differences64(row + base);
        masks.ends = d.ends;
        // Pictures of 16 colours have no value with its top bits set: when
        // not one of the 64 bytes has both, none needs looking at.
        if ((d.folded & (d.folded << 1) & kHighBits) != 0) {
            for (std::size_t k = 0; k < kMaskWidth; k += 8) {
                const std::uint64_t here = load_le64(row + base + k);
                high |= gather_high_bits(here & (here << 1)) << k;
            }
        }
    } else {
        for (std::size_t x = base; x < length; ++x) {
            masks.ends |= std::uint64_t{x + 1 == length || row[x] != row[x + 1]} << (x - base);
            high |= std::uint64_t{row[x] >= kRunFlag} << (x - base);
        }
    }
    // A pixel starts a run if the one before it ends one, or it opens the row.
    const bool first_starts = base == 0 || row[base - 1] != row[base];
    const std::uint64_t starts = (masks.ends << 1) | std::uint64_t{first_starts};
    masks.bare = masks.ends & starts & ~high;
    return masks;
}

// Whether the 64 pixels from base on, and the one after them, all hold
// value: a long run passes over such a word with this plain comparison,
// without making its masks (bench/README.md, encode_rows/fast/long-runs).
bool whole_word_of(const std::uint8_t* row, std::size_t length, std::size_t base, std::uint8_t value) {
    if (base + kMaskWidth >= length) {
        return false;
    }
    const std::uint64_t pattern = kLowBits * value;
    std::uint64_t differ = 0;
    for (std::size_t k = 0; k < kMaskWidth; k += 8) {
        differ |= load_le64(row + base + k) ^ pattern;
    }
    return differ == 0 && row[base + kMaskWidth] == value;
}

// So many bytes of a stretch of bare values are copied at once, even when
// it is shorter: the codes after the stretch are written over them next.
// Only where the row has so many pixels from the stretch's start on: then
// nothing past the row is read and, since that start has cost at most
// kMaxCodeBytesPerPixel bytes a pixel before it, nothing past the row's
// room is written.
constexpr std::size_t kCopyAhead = 32;

// Copies the bare values row[from, to) to out; returns the end of the copy.
std::uint8_t* copy_bare(std::uint8_t* out, const std::uint8_t* row, std::size_t length, std::size_t from,
                        std::size_t to) {
    const std::size_t n = to - from;
    if (n <= kCopyAhead && from + kCopyAhead <= length) {
        std::memcpy(out, row + from, kCopyAhead);
    } else {
        std::memcpy(out, row + from, n);
    }
    return out + n;
}

// Codes a run of any length: pieces of kMaxRun from its start, then what
// is left; a lone value below the run flag goes out bare. Returns the end
// of its codes.
std::uint8_t* put_run(std::uint8_t* out, std::uint8_t value, std::size_t run) {
    for (; run > kMaxRun; run -= kMaxRun) {
        *out++ = kRunFlag + kMaxRun;
        *out++ = value;
    }
    if (run > 1 || value >= kRunFlag) {
        *out++ = static_cast<std::uint8_t>(kRunFlag + run);
    }
    *out++ = value;
    return out;
}

// Where the walk of a row stands: its codes end at out; the pixels before
// start are coded, those from start to run_start are bare values not yet
// copied, and the run in progress at the word being coded starts at
// run_start.
struct RowWalk {
    std::uint8_t* out;
    std::size_t start;
    std::size_t run_start;
};

// The counted runs of a word, from its masks: the k-th start belongs to the
// k-th end, for the bare values are in neither. A start at bit 0 is where
// the word's first run starts, run_start, which may be before the word.
struct CountedRuns {
    std::uint64_t ends;
    std::uint64_t starts;
};

// Codes the word's first run when it is longer than a count says, with the
// bare values before it, and takes it off ends and runs. Only the first run
// can be: the others start inside the word.
void code_long_first_run(RowWalk& walk, const std::uint8_t* row, std::size_t length, std::size_t base,
                         std::uint64_t& ends, CountedRuns& runs) {
    const std::size_t end = base + lowest_bit(ends) + 1;
    if (end - walk.run_start <= kMaxRun) {
        return;
    }
    walk.out = copy_bare(walk.out, row, length, walk.start, walk.run_start);
    walk.out = put_run(walk.out, row[end - 1], end - walk.run_start);
    walk.start = walk.run_start = end;
    ends &= ends - 1;
    runs.ends &= runs.ends - 1;
    runs.starts &= runs.starts - 1;
}

// Codes the word's runs one by one, for a word with one bare value at most:
// each run's two bytes stored with no branch, a bare one's value over its
// count byte; no stretch to copy (bench/README.md, encode_rows/fast).
void code_runs_one_by_one(RowWalk& walk, const std::uint8_t* row, std::size_t length, std::size_t base,
                          std::uint64_t ends) {
    walk.out = copy_bare(walk.out, row, length, walk.start, walk.run_start);
    std::size_t start = walk.run_start;
    for (; ends != 0; ends &= ends - 1) {
        const std::size_t end = base + lowest_bit(ends) + 1;
        const std::uint8_t value = row[end - 1];
        const std::size_t run = end - start;
        const bool bare = run == 1 && value < kRunFlag;
        walk.out[0] = static_cast<std::uint8_t>(bare ? value : kRunFlag + run);
        walk.out[1] = value;
        walk.out += bare ? 1 : kCountedRunBytes;
        start = end;
    }
    walk.start = start;
}

// Codes the word's counted runs, each after the stretch of bare values
// before it.
void code_counted_runs(RowWalk& walk, const std::uint8_t* row, std::size_t length, std::size_t base,
                       CountedRuns runs) {
    for (; runs.ends != 0; runs.ends &= runs.ends - 1, runs.starts &= runs.starts - 1) {
        const unsigned s = lowest_bit(runs.starts), i = lowest_bit(runs.ends);
        const std::size_t first = s != 0 ? base + s : walk.run_start, end = base + i + 1;
        walk.out = copy_bare(walk.out, row, length, walk.start, first);
        walk.out[0] = static_cast<std::uint8_t>(kRunFlag + (end - first));
        walk.out[1] = row[end - 1];
        walk.out += kCountedRunBytes;
        walk.start = end;
    }
}

// Codes the runs that end in the word at base, whose masks show one end or
// more; the bare values after the last counted one wait for the next.
void code_word(RowWalk& walk, const std::uint8_t* row, std::size_t length, std::size_t base,
               const RowMasks& masks) {
    std::uint64_t ends = masks.ends;
    // A run starts after each run end, and at bit 0 whatever pixel base is.
    CountedRuns runs{ends & ~masks.bare, ((ends << 1) | 1) & ~masks.bare};
    code_long_first_run(walk, row, length, base, ends, runs);
    if ((masks.bare & (masks.bare - 1)) == 0) {
        code_runs_one_by_one(walk, row, length, base, ends);
    } else {
        code_counted_runs(walk, row, length, base, runs);
    }
    walk.run_start = base + highest_bit(masks.ends) + 1;
}

}  // namespace

// The row is walked from one counted run (a run of two or more, or a lone
// value that needs a count byte) to the next, a word of pixels at a time;
// the bare values before each run go out as one stretch.
std::size_t encode_row_fast(const std::uint8_t* row, std::uint16_t length, std::uint8_t* codes) {
    RowWalk walk{codes, 0, 0};
    std::uint64_t ends = 1;  // of the word before; the first has no run in progress
    for (std::size_t base = 0; base < length; base += kMaskWidth) {
        if (ends == 0 && whole_word_of(row, length, base, row[base - 1])) {
            continue;  // ends stays 0: the next word may be the run's too
        }
        const RowMasks masks = row_masks(row, length, base);
        ends = masks.ends;
        if (ends != 0) {
            code_word(walk, row, length, base, masks);
        }
    }
    walk.out = copy_bare(walk.out, row, length, walk.start, length);  // the bare values that end the row
    return static_cast<std::size_t>(walk.out - codes);
}

std::size_t encode_row(const std::uint8_t* row, std::uint16_t length, std::uint8_t* codes) {
    return TROVANE_PLAIN_CODECS ? encode_row_plain(row, length, codes) : encode_row_fast(row, length, codes);
}

// ---- The file ------------------------------------------------------------------

namespace {

void put(PcxSink& sink, const std::uint8_t* from, std::size_t size) {
    if (!sink.write(sink.file, from, size)) {
        sink.write_failed = true;
    }
}

// Writes the 128-byte header of a picture of width x height pixels.
void write_header(PcxSink& sink, std::uint16_t width, std::uint16_t height) {
    const auto last_column = static_cast<std::uint16_t>(width - 1);  // 0xFFFF for width 0
    const auto last_row = static_cast<std::uint16_t>(height - 1);
    // Field by field in file order; the rest is 0: the 16-colour palette at
    // 16, the reserved byte at 64, the filler from 74. The resolution fields
    // (12 and 14) hold the picture's size, not dots per inch: so the files
    // have always been written, and readers ignore the fields.
    std::uint8_t header[kHeaderSize] = {};
    header[0] = kManufacturer;                  // manufacturer
    header[1] = kVersion;                       // version
    header[2] = kEncodingRle;                   // encoding
    header[3] = kBitsPerPixel;                  // bits per pixel per plane
    put_le16(header + 4, 0);                    // Xmin
    put_le16(header + 6, 0);                    // Ymin
    put_le16(header + 8, last_column);          // Xmax
    put_le16(header + 10, last_row);            // Ymax
    put_le16(header + 12, width);               // horizontal resolution
    put_le16(header + 14, height);              // vertical resolution
    header[65] = kPlanes;                       // colour planes
    put_le16(header + 66, width);               // bytes per line
    put_le16(header + 68, kPaletteInfoColour);  // palette information
    put_le16(header + 70, width);               // horizontal screen size
    put_le16(header + 72, height);              // vertical screen size
    put(sink, header, sizeof header);
}

// Writes the 769-byte trailer: the marker, the base colours as 8-bit levels,
// then black.
void write_palette(PcxSink& sink) {
    std::uint8_t trailer[kTrailerSize] = {};
    trailer[0] = kPaletteMarker;
    base_palette(trailer + 1);
    put(sink, trailer, sizeof trailer);
}

}  // namespace

void base_palette(std::uint8_t rgb[kBaseColours * 3]) {
    for (int i = 0; i < kBaseColours * 3; ++i) {
        rgb[i] = static_cast<std::uint8_t>(kBasePalette[i] << kLevelShift);
    }
}

bool write_stream(std::FILE* file, const std::uint8_t* from, std::size_t size) {
    return std::fwrite(from, 1, size, file) == size;
}

void FreeRowCodes::operator()(std::uint8_t* codes) const {
    std::free(codes);
}

bool allocate_row_codes(PcxSink& sink, std::uint16_t width) {
    sink.row_codes.reset();
    if (width == 0) {
        return true;
    }
    sink.row_codes.reset(static_cast<std::uint8_t*>(std::malloc(row_codes_size(width))));
    return sink.row_codes != nullptr;
}

void write_pcx(PcxSink& sink, const std::uint8_t* pixels, std::size_t stride, std::uint16_t width,
               std::uint16_t height) {
    write_header(sink, width, height);
    // A zero-length row has no coding at all.
    std::uint8_t* const codes = sink.row_codes.get();
    for (std::size_t y = 0; y < height && width != 0; ++y) {
        put(sink, codes, encode_row(pixels + y * stride, width, codes));
    }
    write_palette(sink);
}

std::uint8_t base_palette_level(unsigned index, unsigned channel) {
    return kBasePalette[index * 3 + channel];
}
