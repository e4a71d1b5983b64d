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

// The open output file. Bytes go out unchanged through the stream's own
// buffering; the outcome of each write is left to the stream's error flag.
struct PcxSink {
    std::FILE* file = nullptr;
};

// Writes the low 8 bits of value.
void put_byte(PcxSink& sink, unsigned value);
// Writes value low byte first.
void put_word(PcxSink& sink, std::uint16_t value);

// Writes the run-length coding of one row of length bytes: the build's
// choice of the two forms below, which write the same bytes.
void encode_row(PcxSink& sink, const std::uint8_t* row, std::uint16_t length);
// The run rule value by value.
void encode_row_plain(PcxSink& sink, const std::uint8_t* row, std::uint16_t length);
// The same coding found many values at a time.
void encode_row_fast(PcxSink& sink, const std::uint8_t* row, std::uint16_t length);
// Writes the 769-byte palette trailer.
void write_palette(PcxSink& sink);
// Writes the whole file: header, every row, trailer. pixels holds height
// rows of width bytes, each stride bytes after the one before.
void write_pcx(PcxSink& sink, const std::uint8_t* pixels, std::size_t stride, std::uint16_t width,
               std::uint16_t height);
