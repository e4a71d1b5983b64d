// Builds PNG files from pixels, for tests: the rows unfiltered and the
// image data in stored (uncompressed) deflate blocks, with every checksum
// the format asks for.
#pragma once

#include <cstdint>

#include "tests/test_support.h"

namespace pngtest {

using testsupport::Bytes;

struct PngLayout {
    unsigned width = 0;
    unsigned height = 0;
    unsigned bit_depth = 8;
    unsigned colour_type = 2;  // 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
    Bytes palette;             // PLTE's red, green, blue triples, for colour type 3
};

// A whole file: signature, IHDR, PLTE when there is a palette, one IDAT
// holding rows (each row's bytes packed as the format packs them, without
// its filter byte), IEND.
Bytes make_png(const PngLayout& layout, const Bytes& rows);

// 8-bit RGB from red, green, blue triples, row by row.
Bytes rgb_png(unsigned width, unsigned height, const Bytes& rgb);

// The chunk of type (four letters) holding data, with its length and CRC.
Bytes chunk(const char* type, const Bytes& data);

}  // namespace pngtest
