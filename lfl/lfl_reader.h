// Reading one picture out of an LFL data file.
//
// Every stored byte is inverted (all eight bits complemented) unless the file
// has already been decoded. After that step the file holds:
//
//   position 0..3    not interpreted
//   position 4..5    picture width in pixels, little-endian; only width / 8
//                    whole strips of 8 pixels are used
//   position 6..7    picture height in rows
//   position 8..9    not interpreted
//   position 10..11  absolute file position of the pixel data
//
// The pixel data is a stream of run codes, visited column by column (column 0
// top to bottom, then column 1, ...); a run that reaches the bottom of a
// column carries on at the top of the next one.
//
//   1nnnnnnn          copy run: n pixels repeat the pixel to their left
//                     (0 in column 0)
//   0nnncccc          literal run: n pixels of colour c
//
// A count n of 0 means that the next byte holds the count, and a count byte
// of 0 means 256 pixels.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/indexed_image.h"

// The input file, and whether its bytes are stored in plain form.
struct LflSource {
    std::FILE* file = nullptr;
    bool already_decoded = false;
};

struct LflHeader {
    std::uint16_t strip_count = 0;  // stored width in pixels / 8
    std::uint16_t height = 0;
    std::uint16_t data_offset = 0;
};

// The next byte, inverted unless already_decoded. A byte that cannot be read
// (end of file, read error) counts as 0xFF before inversion.
std::uint8_t read_byte(LflSource& source);
// Two bytes, low byte first.
std::uint16_t read_word(LflSource& source);
// Absolute and relative positioning; neither reports failure.
void seek_to(LflSource& source, long position);
void skip(LflSource& source, long distance);

// Reads the header fields; leaves the source at position 12.
LflHeader read_lfl_header(LflSource& source);

// Fills every pixel of image from the run codes at the source's position.
// image.pixels must hold width * height bytes. Any height is decoded: the row
// memory has an entry for every row.
void decode_columns(LflSource& source, IndexedImage& image);
