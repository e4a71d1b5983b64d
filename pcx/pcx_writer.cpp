#include "pcx/pcx_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
// The row is looked at 64 pixels at a time, as a mask with one bit per
// pixel: "a run ends here" (the pixel differs from the next one, or ends the
// row). Runs are then found with a count of trailing zeros, not pixel by
// pixel. On the benchmark's picture of short runs this took the writer from
// 22.6 to 6.8 ms (build/trovane_bench --benchmark_filter=encode_rows), and a
// second mask, of lone values that go out bare, lets stretches of them go
// out whole. The mask from SSE2 compares, where the machine has them, took
// the wide pictures of short runs from 8.0 to 6.6 ms, of dithering from 6.6
// to 5.6, of noise from 7.5 to 6.6.

constexpr std::size_t kMaskWidth = 64;

struct RowMasks {
    std::uint64_t ends = 0;  // bit i: pixel base + i ends a run (pixels past the row have none)
    std::uint64_t bare = 0;  // bit i: pixel base + i is a lone value below the run flag
};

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
// without making its mask. (On the benchmark's picture of long runs this
// took the writer from 2.6 to 0.9 ms.)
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

// A stretch of bytes that stand for themselves, through the stream's calls.
void put_bytes(PcxSink& sink, const std::uint8_t* bytes, std::size_t count) {
    if (count < 16) {
        for (std::size_t i = 0; i < count; ++i) stream_put(bytes[i], sink.file);
    } else {
        stream_write(bytes, count, sink.file);
    }
}

// A run as the format codes it, through the stream's calls: pieces of
// kMaxRun from its start, then what is left; a lone value below the run flag
// goes out bare.
void put_run(PcxSink& sink, std::uint8_t value, std::size_t run) {
    for (; run > kMaxRun; run -= kMaxRun) {
        put_byte(sink, kRunFlag + kMaxRun);
        put_byte(sink, value);
    }
    if (run > 1 || value >= kRunFlag) {
        put_byte(sink, kRunFlag + static_cast<unsigned>(run));
    }
    put_byte(sink, value);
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

namespace {

// So many bytes of a bare stretch are copied at once, even when it is
// shorter: the window's bytes past the stretch are written over next.
constexpr std::size_t kCopyAhead = 32;

// Copies a stretch of bare values, row[from, to), to the window, which has
// room for it and kCopyAhead bytes more.
void copy_bare(StreamWindow& out, const std::uint8_t* row, std::size_t length, std::size_t from,
               std::size_t to) {
    const std::size_t n = to - from;
    if (n <= kCopyAhead && from + kCopyAhead <= length) {
        std::memcpy(out.next, row + from, kCopyAhead);
    } else {
        std::memcpy(out.next, row + from, n);
    }
    out.next += n;
}

// The counted runs of a word, from their masks: the k-th start belongs to
// the k-th end, for the bare values are in neither. A start at bit 0 is
// where the word's first run starts, run_start, which may be before base.
struct CountedRuns {
    std::uint64_t ends;
    std::uint64_t starts;
};

// The counted runs of a word, and the bare values before each, through the
// stream's calls: for a word whose bytes may not fit the window, or whose
// first run is longer than a count can say. Returns where the next bare
// stretch starts.
std::size_t put_word_runs(PcxSink& sink, const std::uint8_t* row, std::size_t base, std::size_t run_start,
                          CountedRuns runs, std::size_t start) {
    for (; runs.ends != 0; runs.ends &= runs.ends - 1, runs.starts &= runs.starts - 1) {
        const unsigned s = lowest_bit(runs.starts), i = lowest_bit(runs.ends);
        const std::size_t first = s != 0 ? base + s : run_start, end = base + i + 1;
        put_bytes(sink, row + start, first - start);
        put_run(sink, row[end - 1], end - first);
        start = end;
    }
    return start;
}

}  // namespace

void encode_row_fast(PcxSink& sink, const std::uint8_t* row, std::uint16_t length) {
    // The row is walked from one counted run (a run of two or more, or a
    // lone value that needs a count byte) to the next; the bare values
    // before each go out as one stretch. Both go straight into the stream's
    // buffer when a word's worst case fits it, with no branch on what the
    // pixels are. Against runs found one by one and written with putc, this
    // took the writer on the wide pictures of dithering from 9.9 to 6.2 ms,
    // and of noise from 13.5 to 7.2 ms; short runs stayed within the noise,
    // 6.4 to 9.0 ms before and 7.3 to 7.8 after (build/trovane_bench
    // --benchmark_filter=encode_rows/fast). The window's room and the
    // count's limit tested once a word, not once a run, and the starts of
    // counted runs taken from a mask of their own, took short runs from 6.5
    // to 5.8 ms, dithering from 5.9 to 5.4, noise from 6.8 to 6.3.
    StreamWindow out = stream_window(sink.file);
    std::size_t start = 0;      // the first pixel not yet written
    std::size_t run_start = 0;  // where the run in progress at base starts
    std::uint64_t ends = 1;
    for (std::size_t base = 0; base < length; base += kMaskWidth) {
        if (ends == 0 && whole_word_of(row, length, base, row[base - 1])) {
            continue;  // ends stays 0: the next word may be the run's too
        }
        const RowMasks masks = row_masks(row, length, base);
        ends = masks.ends;
        if (ends == 0) {
            continue;
        }
        // A run starts after each run end, and at bit 0 whatever pixel base is.
        CountedRuns runs{ends & ~masks.bare, ((ends << 1) | 1) & ~masks.bare};
        // Only the word's first run can be longer than a count says; the
        // word gives at most its bare values since start, and two bytes a
        // run, with kCopyAhead bytes of copying to spare.
        const std::size_t worst = base + kMaskWidth - start + 2 * kMaskWidth + kCopyAhead;
        if (base + lowest_bit(ends) + 1 - run_start <= kMaxRun &&
            static_cast<std::size_t>(out.end - out.next) >= worst) {
            if ((masks.bare & (masks.bare - 1)) == 0) {
                // One bare value at most: each run goes out on its own, one
                // byte when bare, with no stretch to copy. (Short runs 5.7
                // to 4.2 ms; dithering 5.2 to 4.8 and noise 6.3 to 5.9, for
                // the counted runs' loop is left with the words it suits.)
                copy_bare(out, row, length, start, run_start);
                start = run_start;
                for (std::uint64_t e = ends; e != 0; e &= e - 1) {
                    const std::size_t end = base + lowest_bit(e) + 1;
                    const std::uint8_t value = row[end - 1];
                    const std::size_t run = end - start;
                    const bool bare = run == 1 && value < kRunFlag;
                    out.next[0] = static_cast<unsigned char>(bare ? value : kRunFlag + run);
                    out.next[1] = value;
                    out.next += bare ? 1 : 2;
                    start = end;
                }
            } else {
                // Counted runs, each after the stretch of bare values before it.
                for (; runs.ends != 0; runs.ends &= runs.ends - 1, runs.starts &= runs.starts - 1) {
                    const unsigned s = lowest_bit(runs.starts), i = lowest_bit(runs.ends);
                    const std::size_t first = s != 0 ? base + s : run_start, end = base + i + 1;
                    copy_bare(out, row, length, start, first);
                    out.next[0] = static_cast<unsigned char>(kRunFlag + (end - first));
                    out.next[1] = row[end - 1];
                    out.next += 2;
                    start = end;
                }
            }
        } else if (runs.ends != 0) {
            stream_commit(sink.file, out);
            start = put_word_runs(sink, row, base, run_start, runs, start);
            out = stream_window(sink.file);
        }
        run_start = base + highest_bit(ends) + 1;
    }
    // The bare values that end the row.
    if (static_cast<std::size_t>(out.end - out.next) >= length - start + kCopyAhead) {
        copy_bare(out, row, length, start, length);
    } else {
        stream_commit(sink.file, out);
        put_bytes(sink, row + start, length - start);
        out = stream_window(sink.file);
    }
    stream_commit(sink.file, out);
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

void write_pcx(PcxSink& sink, const std::uint8_t* pixels, std::size_t stride, std::uint16_t width,
               std::uint16_t height) {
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
            encode_row(sink, pixels + y * stride, width);
        }
    }
    write_palette(sink);
}
