/*
 * Checks a PCX header, then decodes the run-length coded rows into palette indices.
 * read_pcx_header has to succeed first: it fills in the sizes and the palette, and its size checks
 * let rows_end take off the trailer without wrapping below zero. read_pcx_pixels then gathers one
 * row at a time, all its planes together, in a line buffer, and copies or merges that into the
 * image's row.
 */
#include "pcx/pcx_reader.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Header.
constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kEncodingRle = 1;
constexpr std::size_t kEncodingAt = 2;
constexpr std::size_t kBitsAt = 3;
constexpr std::size_t kWindowAt = 4;  // xmin, ymin, xmax, ymax
constexpr std::size_t kHeaderPaletteAt = 16;
constexpr std::size_t kHeaderPaletteSize = std::size_t{16} * 3;
constexpr std::size_t kPlanesAt = 65;
constexpr std::size_t kBytesPerLineAt = 66;

// Rows.
constexpr std::uint8_t kRunFlag = 0xC0;  // 11nnnnnn: repeat the next byte n times
constexpr std::uint8_t kRunCount = 0x3F;

// Palette trailer.
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::size_t kTrailerSize = 1 + 256 * 3;

// Low byte first: the bytes 0x40, 0x01 give 0x0140 = 320.
unsigned le16(const std::uint8_t* at) {
    return at[0] | unsigned{at[1]} << 8;
}

// Where the coded rows end: before the trailer of an 8-bit picture.
std::size_t rows_end(const PcxPicture& picture, std::size_t size) {
    return picture.planes == 1 ? size - kTrailerSize : size;
}

}  // namespace

bool read_pcx_header(const std::uint8_t* file, std::size_t size, PcxPicture& picture) {
    if (size < kHeaderSize || file[0] != kManufacturer || file[kEncodingAt] != kEncodingRle) {
        return false;
    }
    const unsigned bits = file[kBitsAt];
    // The fields are filled in before they are checked, so picture may be partly changed when the
    // result is false.
    picture.planes = file[kPlanesAt];
    picture.bytes_per_line = le16(file + kBytesPerLineAt);
    const unsigned xmin = le16(file + kWindowAt), ymin = le16(file + kWindowAt + 2);
    const unsigned xmax = le16(file + kWindowAt + 4), ymax = le16(file + kWindowAt + 6);
    // Tested before the unsigned subtractions below, which would wrap.
    if (xmax < xmin || ymax < ymin) {
        return false;
    }
    // Both edges belong to the window: 0..319 is 320 pixels.
    picture.width = xmax - xmin + 1;
    picture.height = ymax - ymin + 1;
    if (bits == 8 && picture.planes == 1) {
        // The size is tested before the marker is read, as size - kTrailerSize must not wrap.
        if (picture.bytes_per_line < picture.width || size < kHeaderSize + kTrailerSize ||
            file[size - kTrailerSize] != kPaletteMarker) {
            return false;
        }
        picture.colours = 256;
        std::memcpy(picture.palette, file + size - kTrailerSize + 1, kTrailerSize - 1);
        return true;
    }
    if (bits == 1 && picture.planes == 4) {
        if (std::size_t{picture.bytes_per_line} * 8 < picture.width) {
            return false;
        }
        picture.colours = 16;
        // Fills the first 48 bytes of palette only; the other entries keep what they held.
        std::memcpy(picture.palette, file + kHeaderPaletteAt, kHeaderPaletteSize);
        return true;
    }
    return false;
}

// The coded bytes are taken as one stream of rows: some writers let a run
// go on from one row into the next, and the bytes come out the same.
bool read_pcx_pixels(const std::uint8_t* file, std::size_t size, const PcxPicture& picture,
                     IndexedImage& image) {
    const std::size_t line_size = std::size_t{picture.planes} * picture.bytes_per_line;
    const std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[line_size]);
    if (line == nullptr) {
        return false;
    }
    const std::size_t end = rows_end(picture, size);
    std::size_t at = kHeaderSize;
    // Declared outside the row loop, with value, so that a run cut by a row's end goes on in the
    // next.
    unsigned repeat = 0;  // what is left of a run
    std::uint8_t value = 0;
    for (unsigned y = 0; y < picture.height; ++y) {
        std::size_t i = 0;
        while (i < line_size) {
            if (repeat == 0) {
                if (at == end) {
                    return false;
                }
                value = file[at++];
                repeat = 1;
                if ((value & kRunFlag) == kRunFlag) {
                    // 0xC3, 0x07 gives three 7s. After 0xC0 the next byte is still consumed, then
                    // the loop reads a new code.
                    repeat = value & kRunCount;  // 0 repeats nothing
                    if (at == end) {
                        return false;
                    }
                    value = file[at++];
                    continue;
                }
            }
            line[i++] = value;
            --repeat;
        }
        std::uint8_t* row = row_pixels(image, y);
        if (picture.planes == 1) {
            // The bytes past width are padding and are dropped.
            std::memcpy(row, line.get(), picture.width);
            continue;
        }
        for (unsigned x = 0; x < picture.width; ++x) {
            const unsigned bit = 7 - x % 8;
            unsigned index = 0;
            for (unsigned p = 0; p < 4; ++p) {
                // For x = 10, bit 5 of byte 1 in each plane: set in planes 0 and 2 only, it gives
                // index 1 + 4 = 5.
                index |= ((line[p * picture.bytes_per_line + x / 8] >> bit) & 1u) << p;
            }
            row[x] = static_cast<std::uint8_t>(index);
        }
    }
    return true;
}
