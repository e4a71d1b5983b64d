// A reference PCX writer for tests: the PCX file's rules, value by value,
// which the program's writer is checked against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcxtest {

// The colour of palette index i (0..15), as 8-bit red, green, blue.
std::array<std::uint8_t, 3> base_colour(unsigned index);

// The coding of one row: runs of at most 63 equal values, a count
// byte 0xC0 + n before any run longer than one or any value of 0xC0 or more.
std::vector<std::uint8_t> reference_row_coding(const std::uint8_t* row, std::size_t length);
// The whole file for a picture: the 128-byte header, every row's coding and
// the 769-byte palette trailer.
std::vector<std::uint8_t> reference_pcx(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                                        std::uint16_t height);

}  // namespace pcxtest
