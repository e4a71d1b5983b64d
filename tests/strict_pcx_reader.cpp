#include "tests/strict_pcx_reader.h"

#include <cstddef>

namespace pcxtest {

namespace {

std::uint16_t word_at(const std::vector<std::uint8_t>& f, std::size_t at) {
    return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}

}  // namespace

PcxFile read_pcx_strictly(const std::vector<std::uint8_t>& file) {
    PcxFile pcx;
    constexpr std::size_t header = 128, trailer = 769;
    if (file.size() < header + trailer) {
        pcx.error = "file shorter than header and trailer";
        return pcx;
    }
    if (file[0] != 0x0A || file[1] != 5 || file[2] != 1 || file[3] != 8 || file[65] != 1) {
        pcx.error = "not an 8-bit, one-plane, run-length PCX version 5";
        return pcx;
    }
    if (word_at(file, 4) != 0 || word_at(file, 6) != 0) {
        pcx.error = "window does not start at 0,0";
        return pcx;
    }
    pcx.xmax = word_at(file, 8);
    pcx.ymax = word_at(file, 10);
    pcx.bytes_per_line = word_at(file, 66);
    pcx.width = static_cast<std::uint16_t>(pcx.xmax + 1);
    pcx.height = static_cast<std::uint16_t>(pcx.ymax + 1);
    if (pcx.bytes_per_line != pcx.width) {
        pcx.error = "bytes per line differs from the width";
        return pcx;
    }
    const std::size_t end = file.size() - trailer;
    std::size_t at = header;
    pcx.pixels.reserve(std::size_t(pcx.width) * pcx.height);
    for (std::size_t y = 0; y < pcx.height; ++y) {
        std::size_t filled = 0;
        while (filled < pcx.width) {
            if (at >= end) {
                pcx.error = "image data runs into the trailer at row " + std::to_string(y);
                return pcx;
            }
            std::size_t count = 1;
            std::uint8_t value = file[at++];
            if (value >= 0xC0) {
                count = value & 0x3F;
                if (at >= end) {
                    pcx.error = "count byte without a value";
                    return pcx;
                }
                value = file[at++];
            }
            if (count == 0 || filled + count > pcx.width) {
                pcx.error =
                    "run of " + std::to_string(count) + " crosses the end of row " + std::to_string(y);
                return pcx;
            }
            pcx.pixels.insert(pcx.pixels.end(), count, value);
            filled += count;
        }
    }
    if (at != end) {
        pcx.error = std::to_string(end - at) + " stray bytes between the image data and the trailer";
        return pcx;
    }
    if (file[end] != 0x0C) {
        pcx.error = "no palette marker 769 bytes before the end";
        return pcx;
    }
    for (std::size_t i = 0; i < 768; ++i) {
        pcx.palette[i] = file[end + 1 + i];
    }
    return pcx;
}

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
