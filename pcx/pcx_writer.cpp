#include "pcx/pcx_writer.h"

#include <algorithm>
#include <cstddef>

#include "image/words.h"
#include "pcx/stream_calls.h"

namespace {

// Header.
constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kEncodingRle = 1;
constexpr std::uint8_t kBitsPerPixel = 8;
constexpr std::uint8_t kPlanes = 1;
constexpr std::uint16_t kPaletteInfoColour = 1;
constexpr int kHeaderPaletteSize = 48;  // 16-colour header palette, left zero
constexpr int kFillerSize = 54;         // pads the header to 128 bytes

// Rows.
constexpr std::uint8_t kRunFlag = 0xC0;  // 11nnnnnn: a count byte
constexpr unsigned kMaxRun = 63;         // the count's six bits

// Palette trailer.
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr int kPaletteEntries = 256;
constexpr int kBaseColours = 16;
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

// ---- The fast row encoder's masks -------------------------------------------
//
// The row is looked at 64 pixels at a time, as two masks with one bit per
// pixel: "a run ends here" (the pixel differs from the next one, or ends the
// row) and "goes out bare" (a lone pixel below the run flag). Runs are then
// found with a count of trailing zeros, not pixel by pixel, and stretches of
// bare pixels go to the stream whole. On the benchmark's picture of short
// runs this took the writer from 22.6 to 6.8 ms
// (build/trovane_bench --benchmark_filter=encode_rows).

constexpr std::size_t kMaskWidth = 64;

// The high bit of each byte of a word, gathered into the low 8 bits: bit 8k
// moves to bit 56 + k, and no two products share a bit, so nothing carries.
unsigned gather_high_bits(std::uint64_t word) {
    return static_cast<unsigned>((((word & kHighBits) >> 7) * 0x0102040810204080) >> 56);
}

struct RowMasks {
    std::uint64_t ends = 0;  // bit i: pixel 64 w + i ends a run (pixels past the row end every run)
    std::uint64_t bare = 0;  // bit i: pixel 64 w + i is a lone value below the run flag
};

RowMasks row_masks(const std::uint8_t* row, std::size_t length, std::size_t w) {
    const std::size_t base = w * kMaskWidth;
    RowMasks masks;
    std::uint64_t high = 0;  // bit i: pixel 64 w + i has both top bits set, or lies past the row
    if (base + kMaskWidth < length) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < kMaskWidth; k += 8) {
            const std::uint64_t here = load_le64(row + base + k), next = load_le64(row + base + k + 1);
            masks.ends |= std::uint64_t{gather_high_bits(nonzero_bytes(here ^ next))} << k;
            any |= here;
        }
        // Pictures of 16 colours have no value with its top bits set: when
        // not one of the 64 bytes has both, none needs looking at.
        if ((any & (any << 1) & kHighBits) != 0) {
            for (std::size_t k = 0; k < kMaskWidth; k += 8) {
                const std::uint64_t here = load_le64(row + base + k);
                high |= std::uint64_t{gather_high_bits(here & (here << 1))} << k;
            }
        }
    } else {
        for (std::size_t i = 0; i < kMaskWidth; ++i) {
            const std::size_t x = base + i;
            const bool end = x + 1 >= length || row[x] != row[x + 1];
            masks.ends |= std::uint64_t{end} << i;
            high |= std::uint64_t{x >= length || row[x] >= kRunFlag} << i;  // none past the row is bare
        }
    }
    // A pixel starts a run if the one before it ends one, or it opens the row.
    const bool first_starts = base == 0 || base >= length || row[base - 1] != row[base];
    const std::uint64_t starts = (masks.ends << 1) | std::uint64_t{first_starts};
    masks.bare = masks.ends & starts & ~high;
    return masks;
}

// The masks of the word that the encoder is in, made once each.
struct MaskCursor {
    const std::uint8_t* row;
    std::size_t length;
    std::size_t word = SIZE_MAX;
    RowMasks masks;
    const RowMasks& at(std::size_t w) {
        if (w != word) {
            word = w;
            masks = row_masks(row, length, w);
        }
        return masks;
    }
};

// For a bare stretch that goes on past the end of its word: the first
// position from word w on that is not bare. There always is one: pixels past
// the row are never bare.
std::size_t bare_stretch_end(MaskCursor& cursor, std::size_t w) {
    std::uint64_t others = ~cursor.at(w).bare;
    while (others == 0) {
        others = ~cursor.at(++w).bare;
    }
    return w * kMaskWidth + lowest_bit(others);
}

// For a run of value that goes on past the end of its word: the position
// just past its end, from word w on. Whole words of the run are passed over
// with a plain comparison, without making their masks. (On the benchmark's
// picture of long runs this took the writer from 2.6 to 0.9 ms.)
std::size_t run_end(MaskCursor& cursor, std::size_t w, std::uint8_t value) {
    const std::uint64_t pattern = kLowBits * value;
    std::uint64_t ends = cursor.at(w).ends;
    while (ends == 0) {
        const std::size_t base = ++w * kMaskWidth;
        if (base + kMaskWidth < cursor.length) {
            std::uint64_t differ = 0;
            for (std::size_t k = 0; k < kMaskWidth; k += 8) {
                differ |= load_le64(cursor.row + base + k) ^ pattern;
            }
            if (differ == 0 && cursor.row[base + kMaskWidth] == value) {
                continue;  // the whole word, and the pixel after it, are the run's
            }
        }
        ends = cursor.at(w).ends;
    }
    return w * kMaskWidth + lowest_bit(ends) + 1;
}

// A stretch of bytes that stand for themselves: short ones byte by byte,
// long ones in one call.
void put_bytes(PcxSink& sink, const std::uint8_t* bytes, std::size_t count) {
    if (count < 16) {
        for (std::size_t i = 0; i < count; ++i) stream_put(bytes[i], sink.file);
    } else {
        stream_write(bytes, count, sink.file);
    }
}

void put_zeros(PcxSink& sink, int count) {
    for (int i = 0; i < count; ++i) {
        put_byte(sink, 0);
    }
}

}  // namespace

void put_byte(PcxSink& sink, unsigned value) {
    stream_put(static_cast<unsigned char>(value), sink.file);
}

void put_word(PcxSink& sink, std::uint16_t value) {
    put_byte(sink, value & 0xFF);
    put_byte(sink, value >> 8);
}

// The run rule value by value, as the format states it.
void encode_row_plain(PcxSink& sink, const std::uint8_t* row, std::uint16_t length) {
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
            put_byte(sink, kRunFlag + run);
        }
        put_byte(sink, value);
    }
}

void encode_row_fast(PcxSink& shared_sink, const std::uint8_t* row, std::uint16_t length) {
    // A copy of the sink that nothing else can see: the compiler keeps its
    // stream in a register instead of reloading it after every byte stored.
    PcxSink sink = shared_sink;
    MaskCursor cursor{row, length, SIZE_MAX, RowMasks{}};
    std::size_t position = 0;
    while (position < length) {
        // Everything that starts in this word of 64 pixels, from its masks.
        const std::size_t w = position / kMaskWidth, base = w * kMaskWidth;
        const RowMasks masks = cursor.at(w);
        const std::size_t word_end = std::min<std::size_t>(base + kMaskWidth, length);
        while (position < word_end) {
            const std::uint64_t from_here = ~std::uint64_t{0} << (position - base);
            if ((masks.bare >> (position - base) & 1) != 0) {
                // Lone values below the run flag stand for themselves: a
                // stretch of them goes out as it is.
                const std::uint64_t others = ~masks.bare & from_here;
                const std::size_t stretch_end = std::min<std::size_t>(
                    others != 0 ? base + lowest_bit(others) : bare_stretch_end(cursor, w + 1), length);
                put_bytes(sink, row + position, stretch_end - position);
                position = stretch_end;
                continue;
            }
            // A run of two or more, or a lone value that needs a count: cut
            // into runs of at most kMaxRun from its start.
            const std::uint8_t value = row[position];
            const std::uint64_t ends = masks.ends & from_here;
            const std::size_t end = ends != 0 ? base + lowest_bit(ends) + 1 : run_end(cursor, w + 1, value);
            std::size_t run = end - position;
            for (; run > kMaxRun; run -= kMaxRun) {
                put_byte(sink, kRunFlag + kMaxRun);
                put_byte(sink, value);
            }
            if (run > 1 || value >= kRunFlag) {
                put_byte(sink, kRunFlag + static_cast<unsigned>(run));
            }
            put_byte(sink, value);
            position = end;
        }
    }
}

void encode_row(PcxSink& sink, const std::uint8_t* row, std::uint16_t length) {
    if (TROVANE_PLAIN_CODECS) {
        encode_row_plain(sink, row, length);
    } else {
        encode_row_fast(sink, row, length);
    }
}

void write_palette(PcxSink& sink) {
    put_byte(sink, kPaletteMarker);
    for (const std::uint8_t level : kBasePalette) {
        put_byte(sink, level << kLevelShift);
    }
    put_zeros(sink, (kPaletteEntries - kBaseColours) * 3);
}

void write_pcx(PcxSink& sink, const std::uint8_t* pixels, std::uint16_t width, std::uint16_t height) {
    const auto last_column = static_cast<std::uint16_t>(width - 1);  // 0xFFFF for width 0
    const auto last_row = static_cast<std::uint16_t>(height - 1);
    // The header, field by field in file order. The resolution fields (12
    // and 14) hold the picture's size, not dots per inch: so the files have
    // always been written, and readers ignore the fields.
    put_byte(sink, kManufacturer);        //   0 manufacturer
    put_byte(sink, kVersion);             //   1 version
    put_byte(sink, kEncodingRle);         //   2 encoding
    put_byte(sink, kBitsPerPixel);        //   3 bits per pixel per plane
    put_word(sink, 0);                    //   4 Xmin
    put_word(sink, 0);                    //   6 Ymin
    put_word(sink, last_column);          //   8 Xmax
    put_word(sink, last_row);             //  10 Ymax
    put_word(sink, width);                //  12 horizontal resolution
    put_word(sink, height);               //  14 vertical resolution
    put_zeros(sink, kHeaderPaletteSize);  //  16 16-colour header palette
    put_byte(sink, 0);                    //  64 reserved
    put_byte(sink, kPlanes);              //  65 colour planes
    put_word(sink, width);                //  66 bytes per line
    put_word(sink, kPaletteInfoColour);   //  68 palette information
    put_word(sink, width);                //  70 horizontal screen size
    put_word(sink, height);               //  72 vertical screen size
    put_zeros(sink, kFillerSize);         //  74 filler, up to 128

    // A zero-length row has no coding at all.
    if (width != 0) {
        for (std::size_t y = 0; y < height; ++y) {
            encode_row(sink, pixels + y * width, width);
        }
    }
    write_palette(sink);
}
