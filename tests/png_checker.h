// A strict reader of the indexed PNG files the converter writes: it checks
// every chunk's CRC and the chunks' order, and says where a file departs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

struct PngFile {
    std::string error;                // empty when the file was read
    std::vector<std::string> chunks;  // the chunks' types, in file order
    std::uint32_t width = 0, height = 0;
    unsigned bit_depth = 0, colour_type = 0, interlace = 0;
    std::vector<std::uint8_t> palette;  // red, green, blue per entry
    std::vector<std::uint8_t> indices;  // width * height, row-major, unpacked
};

// Reads a whole file: the signature, every chunk's length and CRC (by a
// CRC-32 of its own), IHDR first, PLTE before the IDAT chunks, which follow
// one another, IEND last with nothing after it; then inflates the rows and
// undoes their filters.
PngFile read_png(const std::vector<std::uint8_t>& file);

}  // namespace pngtest
