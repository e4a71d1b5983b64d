// Converting a picture held in memory, as the web page does: the program's
// own conversion (convert()) over the file's bytes, with its output and its
// lines kept in memory rather than in files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image/indexed_image.h"

struct FreeBytes {
    void operator()(char* bytes) const { std::free(bytes); }
};

// What the program would give for the same file, given by that name.
struct BytesConversion {
    int status = 1;                          // the program's exit status: 0, 1 or 255
    std::unique_ptr<char, FreeBytes> lines;  // what it prints after its banner, NUL-ended
    std::size_t lines_size = 0;
    IndexedImage image;                    // the decoded picture, once written
    std::unique_ptr<char, FreeBytes> pcx;  // the whole PCX file, when status is 0
    std::size_t pcx_size = 0;
};

// Converts size bytes at file (which may be null when size is 0), read as
// stored already decoded or not, printing name in the progress line. The
// bytes are only read, and may be let go once this returns.
void convert_bytes(const std::uint8_t* file, std::size_t size, const char* name, bool already_decoded,
                   BytesConversion& result);
