// Reading a PNG picture held in memory, of any colour type and depth, as
// 8-bit red, green, blue and alpha: the decoder is stb_image's, which needs
// nothing but the C library, so that every build of the program has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct FreePngPixels {
    void operator()(std::uint8_t* pixels) const;
};

struct PngPicture {
    unsigned width = 0;
    unsigned height = 0;
    // width * height pixels of four bytes (red, green, blue, alpha), row by
    // row; 16-bit levels keep their high byte.
    std::unique_ptr<std::uint8_t, FreePngPixels> pixels;
};

constexpr std::size_t kPngPixelBytes = 4;

enum class PngStatus { ok, unreadable, no_memory };

// Reads the size from the header. False when the bytes are not a whole PNG
// file: every chunk there up to IEND, each with its CRC.
bool read_png_size(const std::uint8_t* file, std::size_t size, PngPicture& picture);

// Decodes the whole picture into picture.pixels.
PngStatus read_png_pixels(const std::uint8_t* file, std::size_t size, PngPicture& picture);
