// Encoding a PNG or PCX picture back into LFL: from the input's bytes in
// memory to the LFL file's bytes in memory, or to the one line that says
// why not. The program runs it on its files (encode_file), and a web page
// can run it on what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

enum class PictureFormat { png, pcx };

enum class EncodingResult {
    encoded,     // bytes holds the whole LFL file
    unreadable,  // the input is not a readable picture of the kinds read
    refused,     // a colour outside the 16, or a size LFL cannot hold
    no_memory,
};

struct LflEncoding {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    unsigned width = 0;   // of the picture, in pixels, once its header is read
    unsigned height = 0;  // in rows
    std::string message;  // the line to print, without its line end, when not encoded
};

// Encodes the picture held in input into an LFL file, its bytes inverted
// unless plain. infile is the input's name, for the messages.
EncodingResult encode_lfl(const std::uint8_t* input, std::size_t size, PictureFormat format, bool plain,
                          const char* infile, LflEncoding& encoding);

// The two halves of encode_lfl, so that a caller can let the input go
// between them: the picture read into image as the program's colours (or a
// refusal), then image coded into encoding.bytes.
struct IndexedImage;
EncodingResult read_for_lfl(const std::uint8_t* input, std::size_t size, PictureFormat format,
                            const char* infile, IndexedImage& image, LflEncoding& encoding);
EncodingResult code_lfl(IndexedImage& image, bool plain, LflEncoding& encoding);

// The program's run for an encoding: opens infile and outfile, encodes, and
// only then cuts and writes the output. On every failure an existing output
// is left whole and one made by this run is removed. Prints on messages;
// returns the exit status (0, 1, or 255 when the output could not be
// written).
int encode_file(const char* infile, const char* outfile, PictureFormat format, bool plain,
                std::FILE* messages);
