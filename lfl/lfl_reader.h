// Reading one picture out of an LFL data file.
//
// Every stored byte is inverted (all eight bits complemented) unless the file
// has already been decoded. After that step the file holds:
//
//   position 0..3    not interpreted
//   position 4..5    picture width in pixels, little-endian; only width / 8
//                    whole strips of 8 pixels are used
//   position 6..7    picture height in rows
//   position 8..9    not interpreted
//   position 10..11  absolute file position of the pixel data
//
// The pixel data is a stream of run codes, visited column by column (column 0
// top to bottom, then column 1, ...); a run that reaches the bottom of a
// column carries on at the top of the next one.
//
//   1nnnnnnn          copy run: n pixels repeat the pixel to their left
//                     (0 in column 0)
//   0nnncccc          literal run: n pixels of colour c
//
// A count n of 0 means that the next byte holds the count, and a count byte
// of 0 means 256 pixels. The format keeps the pixel to the left in a row
// memory of 128 rows; here it has one entry for every possible row, so that
// taller pictures decode by the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/indexed_image.h"

// The picture's width is counted in strips of this many pixels.
constexpr unsigned kStripWidth = 8;

// How a source reads its file: read_stream, or in a test a read that fails
// where the test says. Reads up to size bytes into to and gives how many it
// read; failed tells whether it stopped short for an error other than the
// end of the file.
using ReadCall = std::size_t (*)(std::FILE* file, std::uint8_t* to, std::size_t size, bool& failed);
// std::fread, with the stream's error flag cleared before, so that an error
// is that read's own.
std::size_t read_stream(std::FILE* file, std::uint8_t* to, std::size_t size, bool& failed);

// The input file, and whether its bytes are stored in plain form. Bytes are
// read a block at a time, straight from the file into the block, and
// inverted as the block comes in; the decoder scans the block itself. The
// record is large: it belongs in static or heap memory, not on the stack.
constexpr std::size_t kSourceBlock = std::size_t{64} << 10;
struct LflSource {
    std::FILE* file = nullptr;
    bool already_decoded = false;
    ReadCall read = read_stream;
    std::uint8_t block[kSourceBlock] = {};  // bytes as read_byte yields them
    std::size_t next = 0;                   // the next byte to yield
    // How much of block holds the file's bytes: all of it, but after a read
    // that failed part way, where it failed (see refill); 0 before the
    // first read and after a seek out of the block.
    std::size_t end = 0;
    std::uint64_t block_position = 0;  // the file position of block[0]; pixel data reaches past 4 GiB
    bool read_failed = false;          // a byte that was needed could not be read
};

struct LflHeader {
    std::uint16_t strip_count = 0;  // stored width in pixels / kStripWidth
    std::uint16_t height = 0;
    std::uint16_t data_offset = 0;
};

// Reads from file, positioned at its start; close_source closes it (again
// is harmless).
void open_source(LflSource& source, std::FILE* file);
void close_source(LflSource& source);

// Fills the block from the file at the block's end, inverted unless
// already_decoded. Past the end of the file the block is filled as stored
// 0xFF bytes. A read that fails part way fills the block up to the failure
// only: the bytes past it are read again only if they are needed, when the
// decoder reaches the failure. A read that fails at once fills the block as
// past the end and sets read_failed, for the caller to report. Used by
// read_byte and by the decoder's own scan of the block.
void refill(LflSource& source);

// The next byte, inverted unless already_decoded. A byte that cannot be read
// counts as 0xFF before inversion.
inline std::uint8_t read_byte(LflSource& source) {
    if (source.next == source.end) {
        refill(source);
    }
    return source.block[source.next++];
}
// Two bytes, low byte first.
std::uint16_t read_word(LflSource& source);
// Absolute and relative positioning; neither reports failure.
void seek_to(LflSource& source, std::uint64_t position);
void skip(LflSource& source, std::int64_t distance);
// The file position of the next byte read_byte yields.
std::uint64_t source_position(const LflSource& source);

// Reads the header fields; leaves the source at position 12.
LflHeader read_lfl_header(LflSource& source);

// The decoder's working memory, obtained before decoding starts: the row
// memory and a column-major band of columns, as many as the picture's
// height leaves room for.
struct FreeMemory {
    void operator()(std::uint8_t* memory) const;
};
struct DecodeMemory {
    std::unique_ptr<std::uint8_t, FreeMemory> bytes;
};
// False when the memory cannot be had. An empty picture needs none.
bool allocate_decode_memory(DecodeMemory& memory, const IndexedImage& image);

// Fills every pixel of image from the run codes at the source's position.
// image holds a store from allocate_pixels; memory comes from
// allocate_decode_memory for this image.
// The build's choice of the two forms below.
void decode_columns(LflSource& source, IndexedImage& image, DecodeMemory& memory);
// The rules pixel by pixel, walking the row-major store column by column.
void decode_columns_plain(LflSource& source, IndexedImage& image);
// The same result a band of columns at a time, many pixels per step.
void decode_columns_fast(LflSource& source, IndexedImage& image, DecodeMemory& memory);
