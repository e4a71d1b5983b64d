// A strict PCX reader for tests: it decodes what the converter writes and
// says where a file departs from the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pcxtest {

struct PcxFile {
    std::string error;  // empty when the file was read
    std::uint16_t xmax = 0, ymax = 0, bytes_per_line = 0;
    std::uint16_t width = 0, height = 0;  // from the window, modulo 65536
    std::vector<std::uint8_t> pixels;     // width * height, row-major
    std::array<std::uint8_t, 768> palette{};
};

// Reads a whole file: checks the fixed header fields, decodes every row
// (runs may not cross the end of a row) and requires the 769-byte trailer
// to follow the last row exactly.
PcxFile read_pcx_strictly(const std::vector<std::uint8_t>& file);

// The colour of palette index i (0..15), as 8-bit red, green, blue.
std::array<std::uint8_t, 3> base_colour(unsigned index);

// The PCX file's rules, value by value: the models the writer is checked
// against. The coding of one row: runs of at most 63 equal values, a count
// byte 0xC0 + n before any run longer than one or any value of 0xC0 or more.
std::vector<std::uint8_t> reference_row_coding(const std::uint8_t* row, std::size_t length);
// The whole file for a picture: the 128-byte header, every row's coding and
// the 769-byte palette trailer.
std::vector<std::uint8_t> reference_pcx(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                                        std::uint16_t height);

}  // namespace pcxtest
