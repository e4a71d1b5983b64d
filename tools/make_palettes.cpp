// Writes the program's palette for image editors, from the one table the
// PCX writer has: a GIMP palette, a JASC (Paint Shop Pro) palette and an
// Adobe colour table.
//
//   make_palettes DIR   writes DIR/trovane.gpl, DIR/trovane.pal, DIR/trovane.act
//
// trovane.gpl  "GIMP Palette", a name and a column count, then one line a
//              colour: red, green, blue in decimal and a name
// trovane.pal  "JASC-PAL", "0100", the number of colours, then one line a
//              colour: red, green, blue; lines end in CR LF
// trovane.act  256 red, green, blue triples (past the colours, black), then
//              the number of colours and the transparent index (0xFFFF:
//              none), both 2 bytes big-endian
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pcx/pcx_writer.h"

namespace {

constexpr int kActEntries = 256;
constexpr unsigned kActNoTransparency = 0xFFFF;

bool write_gimp(const std::string& path, const std::uint8_t* rgb) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "GIMP Palette\nName: trovane LFL\nColumns: %d\n#\n", kBaseColours);
    for (std::size_t i = 0; i < kBaseColours; ++i) {
        std::fprintf(file, "%3u %3u %3u\tIndex %u\n", rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2],
                     static_cast<unsigned>(i));
    }
    return std::ferror(file) == 0 && std::fclose(file) == 0;
}

bool write_jasc(const std::string& path, const std::uint8_t* rgb) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "JASC-PAL\r\n0100\r\n%d\r\n", kBaseColours);
    for (std::size_t i = 0; i < kBaseColours; ++i) {
        std::fprintf(file, "%u %u %u\r\n", rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    }
    return std::ferror(file) == 0 && std::fclose(file) == 0;
}

bool write_act(const std::string& path, const std::uint8_t* rgb) {
    std::uint8_t table[kActEntries * 3 + 4] = {};
    for (int i = 0; i < kBaseColours * 3; ++i) {
        table[i] = rgb[i];
    }
    table[kActEntries * 3 + 0] = 0;
    table[kActEntries * 3 + 1] = static_cast<std::uint8_t>(kBaseColours);
    table[kActEntries * 3 + 2] = static_cast<std::uint8_t>(kActNoTransparency >> 8);
    table[kActEntries * 3 + 3] = static_cast<std::uint8_t>(kActNoTransparency & 0xFF);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::fwrite(table, 1, sizeof table, file);
    return std::ferror(file) == 0 && std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_palettes DIR\n");
        return 1;
    }
    const std::string dir = argv[1];
    std::uint8_t rgb[kBaseColours * 3];
    base_palette(rgb);
    const bool written = write_gimp(dir + "/trovane.gpl", rgb) && write_jasc(dir + "/trovane.pal", rgb) &&
                         write_act(dir + "/trovane.act", rgb);
    if (!written) {
        std::fprintf(stderr, "make_palettes: cannot write the palettes in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
