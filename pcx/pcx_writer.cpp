#include "pcx/pcx_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

// Eight bytes as one word, the first byte lowest, on any machine: compilers
// make this one load where the machine is little-endian.
std::uint64_t load_le64(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | bytes[i];
    }
    return word;
}

// The first byte in [from, limit) that differs from value, or limit.
// Compares 8 bytes at a time: a run may be up to 63 long.
const std::uint8_t* run_end(const std::uint8_t* from, const std::uint8_t* limit, std::uint8_t value) {
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    const std::uint64_t pattern = std::uint64_t{value} * 0x0101010101010101;
    while (static_cast<std::size_t>(limit - from) >= kWord) {
        std::uint64_t word;
        std::memcpy(&word, from, kWord);
        if (word != pattern) {
            break;
        }
        from += kWord;
    }
    while (from < limit && *from == value) {
        ++from;
    }
    return from;
}

// The end of the stretch of lone values below the run flag that starts at
// from: the first byte that equals the one after it or has its two top bits
// set. Tests 8 bytes at a time; the lowest marked byte of a word is the one
// sought.
const std::uint8_t* lone_stretch_end(const std::uint8_t* from, const std::uint8_t* end) {
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    constexpr std::uint64_t kLow = 0x0101010101010101, kHigh = 0x8080808080808080;
    while (static_cast<std::size_t>(end - from) > kWord) {
        const std::uint64_t word = load_le64(from), following = load_le64(from + 1);
        const std::uint64_t same = word ^ following;  // a zero byte where a pixel equals the next
        // Bit 7 marks each byte that ends the stretch; only the lowest mark
        // of the zero-byte test is exact, and only the lowest is used.
        const std::uint64_t marks = ((same - kLow) & ~same & kHigh) | (word & (word << 1) & kHigh);
        if (marks != 0) {
            return from + lowest_bit(marks) / 8;
        }
        from += kWord;
    }
    for (; from < end; ++from) {
        if (*from >= kRunFlag || (from + 1 < end && from[1] == *from)) {
            break;
        }
    }
    return from;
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

void encode_row_fast(PcxSink& sink, const std::uint8_t* row, std::uint16_t length) {
    const std::uint8_t* position = row;
    const std::uint8_t* const end = row + length;
    while (position < end) {
        // Lone values below the run flag stand for themselves: a stretch of
        // them goes out as it is.
        const std::uint8_t* const lone = lone_stretch_end(position, end);
        if (lone != position) {
            stream_write(position, static_cast<std::size_t>(lone - position), sink.file);
            position = lone;
            if (position == end) {
                break;
            }
        }
        const std::uint8_t value = *position;
        const std::uint8_t* const limit = position + std::min<std::size_t>(kMaxRun, end - position);
        const std::uint8_t* const next = run_end(position + 1, limit, value);
        const auto run = static_cast<unsigned>(next - position);
        // A lone value whose top two bits are set would read as a count.
        if (run > 1 || value >= kRunFlag) {
            put_byte(sink, kRunFlag + run);
        }
        put_byte(sink, value);
        position = next;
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
