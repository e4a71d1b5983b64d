// Writing a picture as an LFL file, in the shortest coding there is.
//
// The file is laid out as lfl_reader.h describes it: a 12-byte header (the
// width in pixels at position 4, the height at 6, the position of the pixel
// data at 10, and 0 in the bytes the reader never interprets), then the run
// codes, every byte inverted unless the file is to be written plain.
//
// What each run costs:
//
//   literal run of 1..7 pixels       0nnncccc                one byte
//   literal run of 8..256 pixels     0000cccc, count         two bytes
//   copy run of 1..127 pixels        1nnnnnnn                one byte
//   copy run of 128..256 pixels      10000000, count         two bytes
//
// (a count byte of 0 stands for 256).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/indexed_image.h"

// The header; the pixel data follows it at once.
constexpr std::size_t kLflHeaderSize = 12;

// The largest picture the header can describe: a width of whole 8-pixel
// strips in 16 bits, and a height in 16 bits.
constexpr unsigned kLflMaxWidth = 65528;
constexpr unsigned kLflMaxHeight = 65535;

// The coder's working memory: a band of a few MiB of columns.
struct LflCodingMemory {
    std::unique_ptr<std::uint8_t[]> band;
    unsigned band_columns = 0;
};

// False when the memory cannot be had.
bool allocate_coding_memory(LflCodingMemory& memory, const IndexedImage& image);

// Finds the shortest coding of image's pixels (each 0..15) and returns its
// length in bytes, the header not counted. The choice made at each pixel is
// kept in the pixel's spare top bits, so that no memory beside the pixel
// store and the band is needed; write_lfl reads it back and clears it.
// memory comes from allocate_coding_memory for this image.
std::uint64_t plan_shortest_coding(IndexedImage& image, LflCodingMemory& memory);

// Where the file goes: into bytes, with room for the whole file; or, with a
// file, to it through bytes, a buffer of room bytes (kLflSinkMinRoom at
// least). The outcome of the writes is left to the stream's error flag.
struct LflSink {
    std::FILE* file = nullptr;
    std::uint8_t* bytes = nullptr;
    std::size_t room = 0;
};
constexpr std::size_t kLflSinkMinRoom = 64;

// Writes the whole file for a planned image to sink: kLflHeaderSize +
// coded_size bytes (coded_size from plan_shortest_coding), inverted unless
// plain. Leaves the pixels as they were before the plan.
void write_lfl(IndexedImage& image, LflCodingMemory& memory, std::uint64_t coded_size, bool plain,
               const LflSink& sink);
