#include "tests/reference_pcx.h"

namespace pcxtest {

std::array<std::uint8_t, 3> base_colour(unsigned index) {
    // The 6-bit levels of the 16 base colours, written times 4. Entry 5 is
    // 45, 0, 45: the format's own value, not a slip for 43.
    static const std::uint8_t levels[16][3] = {
        {0, 0, 0},    {0, 0, 43},   {0, 43, 0},   {0, 43, 43},  {43, 0, 0}, {45, 0, 45},
        {43, 27, 0},  {43, 43, 43}, {27, 27, 27}, {27, 27, 63}, {0, 63, 0}, {0, 63, 63},
        {63, 31, 31}, {63, 0, 63},  {63, 63, 0},  {63, 63, 63},
    };
    return {static_cast<std::uint8_t>(levels[index][0] * 4), static_cast<std::uint8_t>(levels[index][1] * 4),
            static_cast<std::uint8_t>(levels[index][2] * 4)};
}

std::vector<std::uint8_t> reference_row_coding(const std::uint8_t* row, std::size_t length) {
    std::vector<std::uint8_t> out;
    for (std::size_t x = 0; x < length;) {
        std::size_t n = 1;
        while (n < 63 && x + n < length && row[x + n] == row[x]) ++n;
        if (n > 1 || row[x] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 + n));
        out.push_back(row[x]);
        x += n;
    }
    return out;
}

std::vector<std::uint8_t> reference_pcx(const std::vector<std::uint8_t>& pixels, std::uint16_t width,
                                        std::uint16_t height) {
    std::vector<std::uint8_t> file;
    auto byte = [&](unsigned v) { file.push_back(static_cast<std::uint8_t>(v)); };
    auto word = [&](unsigned v) {
        byte(v & 0xFF);
        byte((v >> 8) & 0xFF);
    };
    auto zeros = [&](std::size_t n) { file.insert(file.end(), n, 0); };
    byte(0x0A);                   //   0 manufacturer
    byte(5);                      //   1 version
    byte(1);                      //   2 encoding: run-length
    byte(8);                      //   3 bits per pixel per plane
    word(0);                      //   4 Xmin
    word(0);                      //   6 Ymin
    word((width - 1) & 0xFFFF);   //   8 Xmax
    word((height - 1) & 0xFFFF);  //  10 Ymax
    word(width);                  //  12 horizontal resolution: the width in pixels
    word(height);                 //  14 vertical resolution: the height
    zeros(48);                    //  16 16-colour header palette, all zero
    byte(0);                      //  64 reserved
    byte(1);                      //  65 colour planes
    word(width);                  //  66 bytes per line
    word(1);                      //  68 palette information: colour
    word(width);                  //  70 horizontal screen size
    word(height);                 //  72 vertical screen size
    zeros(54);                    //  74 filler, up to 128
    for (std::size_t y = 0; y < height && width > 0; ++y) {
        const auto row = reference_row_coding(&pixels[y * width], width);
        file.insert(file.end(), row.begin(), row.end());
    }
    byte(0x0C);  // palette marker, then 16 base colours and 240 black ones
    for (unsigned i = 0; i < 16; ++i) {
        for (std::uint8_t level : base_colour(i)) byte(level);
    }
    zeros(std::size_t{240} * 3);
    return file;
}

}  // namespace pcxtest
