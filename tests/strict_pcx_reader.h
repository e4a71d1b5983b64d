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

}  // namespace pcxtest
