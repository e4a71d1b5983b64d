// Reading a PCX picture held in memory, of the two kinds that paletted
// pictures are written in:
//
//   one plane of 8 bits   a palette index per byte; the 256-colour palette
//                         in the trailer (marker 0x0C, then 768 levels) that
//                         ends the file
//   four planes of 1 bit  each row as four planes of bytes_per_line bytes,
//                         the plane p holding bit p of each pixel's index,
//                         the leftmost pixel in the top bit; the 16-colour
//                         palette in the header at position 16
//
// The header: 0x0A at 0, encoding 1 (run-length) at 2, bits per pixel at 3,
// the window xmin, ymin, xmax, ymax at 4..11, planes at 65, bytes per line
// (of one plane) at 66. The rows follow at 128, run-length coded: a byte
// 0xC0 + n (n = 0..63) repeats the byte after it n times, any other byte
// stands for itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/indexed_image.h"

struct PcxPicture {
    unsigned width = 0;   // 1..65536, from the window
    unsigned height = 0;  // 1..65536
    unsigned planes = 0;  // 1 (8 bits) or 4 (1 bit)
    unsigned bytes_per_line = 0;
    unsigned colours = 0;                // palette entries: 256 or 16
    std::uint8_t palette[256 * 3] = {};  // 8-bit red, green, blue
};

// Reads the header and the palette. False when the bytes are not a PCX
// picture of either kind, or its rows cannot hold its width.
bool read_pcx_header(const std::uint8_t* file, std::size_t size, PcxPicture& picture);

// Decodes every row into image, which holds a store for picture.width x
// picture.height pixels, as palette indices (0..255 or 0..15). False when
// the coded rows end before the last row does.
bool read_pcx_pixels(const std::uint8_t* file, std::size_t size, const PcxPicture& picture,
                     IndexedImage& image);
