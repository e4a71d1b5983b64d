// Writing an IndexedImage as a PCX file: version 5, 8 bits per pixel, one
// plane, run-length encoded, with a 256-colour palette trailer.
//
//   header   128 bytes: 0x0A, version 5, encoding 1, 8 bits per pixel,
//            window 0,0..width-1,height-1, then bytes per line = width
//   rows     each row run-length encoded on its own: a count byte 0xC0 + n
//            (n = 1..63) followed by the value, or a bare value below 0xC0
//            for a single pixel
//   trailer  769 bytes: marker 0x0C, then 256 red, green, blue triples
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// A counted run is its count byte and its value, for one pixel or more; a
// bare value is one byte for one pixel. So a pixel costs at most a counted
// run of one: a lone value with both top bits set.
constexpr std::size_t kCountedRunBytes = 2;
constexpr std::size_t kMaxCodeBytesPerPixel = kCountedRunBytes;

// The palette's base colours, the only ones an LFL picture has.
constexpr int kBaseColours = 16;

// The base colours as the trailer writes them: red, green, blue, each an
// 8-bit level, colour by colour. Other formats' palettes are made from it.
void base_palette(std::uint8_t rgb[kBaseColours * 3]);

// The room the coding of a row of width pixels may need.
constexpr std::size_t row_codes_size(std::uint16_t width) {
    return kMaxCodeBytesPerPixel * width;
}

struct FreeRowCodes {
    void operator()(std::uint8_t* codes) const;
};

// How a sink writes to its file: write_stream, or in a test a write that
// fails where the test says. True when all size bytes were written.
using WriteCall = bool (*)(std::FILE* file, const std::uint8_t* from, std::size_t size);
// std::fwrite.
bool write_stream(std::FILE* file, const std::uint8_t* from, std::size_t size);

// The open output file, and the buffer that each row is coded into before
// it goes to the file in one write. A write that fails sets write_failed;
// what the stream still holds is written by the close, which reports its
// own failure.
struct PcxSink {
    std::FILE* file = nullptr;
    WriteCall write = write_stream;
    std::unique_ptr<std::uint8_t, FreeRowCodes> row_codes;  // row_codes_size(width) bytes
    bool write_failed = false;
};

// Obtains the sink's row buffer for rows of width pixels. False when the
// memory cannot be had. Rows of width 0 need none.
bool allocate_row_codes(PcxSink& sink, std::uint16_t width);

// Writes the run-length coding of one row of length pixels to codes, which
// has room for row_codes_size(length) bytes, and returns how many bytes it
// wrote: the build's choice of the two forms below, which write the same.
std::size_t encode_row(const std::uint8_t* row, std::uint16_t length, std::uint8_t* codes);
// The run rule value by value.
std::size_t encode_row_plain(const std::uint8_t* row, std::uint16_t length, std::uint8_t* codes);
// The same coding found many values at a time.
std::size_t encode_row_fast(const std::uint8_t* row, std::uint16_t length, std::uint8_t* codes);

// Writes the whole file: header, every row, trailer. pixels holds height
// rows of width bytes, each stride bytes after the one before; the sink's
// row buffer comes from allocate_row_codes for width.
void write_pcx(PcxSink& sink, const std::uint8_t* pixels, std::size_t stride, std::uint16_t width,
               std::uint16_t height);

// The program's 16 colours, as the format's 6-bit levels (0..63): channel 0
// is red, 1 green, 2 blue. index is 0..15.
std::uint8_t base_palette_level(unsigned index, unsigned channel);
