// Builds LFL files from pixels, for tests and sample pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lfl/lfl_reader.h"  // kStripWidth
#include "tests/test_support.h"

namespace lfltest {

using testsupport::Bytes;

// A picture in row-major order, width a multiple of 8.
struct Picture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    Bytes pixels;

    Picture() = default;
    Picture(std::uint16_t w, std::uint16_t h, std::uint8_t fill = 0);
    std::uint8_t& at(unsigned x, unsigned y) { return pixels[std::size_t(y) * width + x]; }
    std::uint8_t at(unsigned x, unsigned y) const { return pixels[std::size_t(y) * width + x]; }
};

// Run codes in plain (not inverted) form. count is 1..256.
Bytes literal_run(std::uint8_t colour, unsigned count);
Bytes copy_run(unsigned count);

// The pixel data of a picture: walks it column by column and takes, at each
// pixel, the longer of a copy run (pixels equal to their left neighbour) and
// a literal run (pixels of one colour), both carried across columns.
// prefer_literal turns copy runs off, to test literal runs alone.
Bytes encode_pixels(const Picture& picture, bool prefer_literal = false);

struct LflLayout {
    std::uint16_t stored_width = 0;  // the header's width in pixels
    std::uint16_t height = 0;
    std::uint16_t data_offset = 12;  // data is padded up to here (never below 12)
    bool inverted = true;            // store every byte complemented
    std::uint8_t filler = 0x00;      // bytes 0..3, 8..9 and the padding, before inversion
};

// A whole file: the header of layout, then data at data_offset.
Bytes make_lfl(const LflLayout& layout, const Bytes& data);
// A whole file holding picture, inverted unless told otherwise.
Bytes make_lfl(const Picture& picture, bool inverted = true);

// The header's rules: what a file's header says, read from its bytes as
// stored. Bytes past the end count as 0xFF before inversion.
struct HeaderFields {
    unsigned strip_count = 0, height = 0, data_offset = 0;
    unsigned width() const { return strip_count * kStripWidth; }
};
HeaderFields reference_header(const Bytes& file, bool already_decoded);

// The program's reader over an open file, which it then owns (close_source
// closes it). On the heap: the source carries a block of the file.
std::unique_ptr<LflSource> source_over(std::FILE* file, bool already_decoded);

// The decoder's rules, followed pixel by pixel: the model that the
// converter's own decoder is checked against. Bytes past the end of data
// count as 0xFF before inversion.
Picture reference_decode(const Bytes& file, bool already_decoded);

// Where two pictures first differ, for failure messages: their sizes, and
// the first pixel that differs (column, row and both values in hex). Empty
// when they are the same.
std::string describe_difference(const Picture& expected, const Picture& actual);

// How random_picture draws a picture: runs down the columns of 1 to
// longest_run pixels, each either repeating the column to its left (one run
// in copy_one_in; never when 0) or of one colour drawn from the 16. The
// defaults draw every pixel on its own: nearly every LFL code of such a
// picture covers a single pixel.
struct RandomRuns {
    unsigned longest_run = 1;
    unsigned copy_one_in = 0;
};
Picture random_picture(std::uint16_t width, std::uint16_t height, unsigned seed, const RandomRuns& runs = {});

// The fewest bytes that code the picture's pixels, found by trying every
// run of every length and form at every pixel: the check of the LFL
// writer's shortest coding.
std::uint64_t shortest_coding_by_search(const Picture& picture);

}  // namespace lfltest
