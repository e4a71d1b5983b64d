// Thumbnails for file managers, which run the program on each LFL file they
// show: "trovane infile outfile --thumbnail SIZE" writes a PNG file of at
// most SIZE x SIZE pixels, the picture grown or shrunk by a whole factor,
// each of its pixels a square of pixels or one pixel in so many. Nothing is
// printed; the status is 0 when the thumbnail was written, 1 when the input
// is not an LFL picture or cannot be opened or read, or the memory cannot be
// had, 255 when the thumbnail could not be written. The input may also be
// given as a file:// URI, as some hosts give it.
#pragma once

#include <cstdint>
#include <string>

#include "lfl/lfl_reader.h"

// The option, after the two paths, and the sizes it takes.
constexpr const char* kThumbnailOption = "--thumbnail";
constexpr unsigned kLargestThumbnail = 0xFFFF;  // a PNG row of the writer's widest

// One byte of run codes covers at most this many pixels: a run with a count
// byte of 0 takes two bytes for 256 pixels.
constexpr std::uint64_t kMostPixelsPerCodeByte = 128;

// Whether the header describes an LFL picture in a file of file_size bytes:
// a picture of at least one pixel, whose pixel data starts after the header
// and before the end of the file, and whose pixels that data could cover.
// Anything else is some other file with the extension, and has no
// thumbnail.
bool is_lfl_picture(const LflHeader& header, std::uint64_t file_size);

// The size of the thumbnail of a picture of width x height pixels, at most
// most x most: the picture's own size grown by the largest whole factor
// that fits, or, for a larger picture, shrunk by the smallest that does.
struct ThumbnailScale {
    std::uint32_t width = 0, height = 0;
    std::uint32_t grow = 1;    // each pixel becomes grow x grow pixels
    std::uint32_t shrink = 1;  // one pixel in shrink, in each direction, is kept
};
ThumbnailScale thumbnail_scale(std::uint32_t width, std::uint32_t height, unsigned most);

// The asked size: a decimal number from 1 to kLargestThumbnail, and
// nothing else. False for any other text.
bool parse_thumbnail_size(const char* text, unsigned& size);

// The file a host names: the local file of a file:// URI (an empty host or
// "localhost", the path's %XX escapes decoded), any other name as a path.
// False for a file:// URI of another host, or one that names no path.
bool thumbnail_input_path(const char* name, std::string& path);

// The whole run: opens the input named by infile, reads and decodes the
// picture, and writes the thumbnail to outfile, which is opened only once
// the picture is known to be one. Gives the exit status.
int make_thumbnail(LflSource& source, const char* infile, const char* outfile, unsigned size);
