// Writing a picture of palette indices as an indexed PNG file, compressed
// by zlib. Nothing but the chunks such a file needs:
//
//   signature  137 'P' 'N' 'G' 13 10 26 10
//   chunks     each a 4-byte big-endian length, a 4-byte type, the data,
//              and the CRC-32 of the type and the data
//   IHDR       width and height (4 bytes each, big-endian), bit depth,
//              colour type 3 (palette), compression 0, filter 0, interlace 0
//   PLTE       red, green, blue of each palette entry
//   IDAT       the zlib stream of every row: filter type 0 (none), then the
//              indices, two to a byte high half first at bit depth 4
//   IEND       no data
//
// Bit depth 4 where every index is below 16, 8 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct z_stream_s;  // zlib's compressor state

struct FreePngMemory {
    void operator()(std::uint8_t* bytes) const;
    void operator()(z_stream_s* stream) const;
};

// How a sink writes to its file: write_png_stream, or in a test a write
// that fails where the test says. True when all size bytes were written.
using PngWriteCall = bool (*)(std::FILE* file, const std::uint8_t* from, std::size_t size);
// std::fwrite.
bool write_png_stream(std::FILE* file, const std::uint8_t* from, std::size_t size);

// The open output file and the writer's memory: the compressor, one row as
// it is compressed and the IDAT chunk being filled. Every byte of the file
// goes through write; one that fails sets write_failed. What the stream
// still holds is written by the close, which reports its own failure.
struct PngSink {
    std::FILE* file = nullptr;
    PngWriteCall write = write_png_stream;
    std::unique_ptr<z_stream_s, FreePngMemory> stream;
    std::unique_ptr<std::uint8_t, FreePngMemory> row;    // the filter byte, then the row
    std::unique_ptr<std::uint8_t, FreePngMemory> chunk;  // kIdatBytes of compressed data
    bool write_failed = false;
};

// The most compressed bytes one IDAT chunk holds.
constexpr std::size_t kIdatBytes = std::size_t{256} << 10;

// Whether a PNG file can hold a picture of width x height pixels: it has
// no empty one.
constexpr bool png_can_hold(std::uint32_t width, std::uint32_t height) {
    return width != 0 && height != 0;
}

// Whether this build writes PNG files: one without zlib (the WebAssembly
// build, whose page has its own PNG library) has png_unavailable.cpp in
// place of the writer, and writes none.
bool png_writer_available();

// Obtains the sink's memory for rows of width pixels. False when the memory
// cannot be had.
bool allocate_png_memory(PngSink& sink, std::uint32_t width);

// Writes the whole file: signature, IHDR, PLTE, IDAT, IEND. pixels holds
// height rows of width indices, each stride bytes after the one before;
// the sink's memory comes from allocate_png_memory for width. palette holds
// colours red, green, blue triples; indices past them are black. Returns
// false when the compressor failed (a write that failed sets the sink's
// write_failed).
bool write_png(PngSink& sink, const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
               std::uint32_t height, const std::uint8_t* palette, unsigned colours);
