/*
 * Turns one LFL file into a PNG thumbnail. make_thumbnail drives the run: it resolves the input
 * name, tests the header against the file's size before it allocates pixels, decodes the whole
 * picture, scales it into a buffer of its own and writes that. The input and the decoder share one
 * LflSource, and once that is open, close_source runs before every return. The output is opened
 * only after decoding and scaling have succeeded, so an earlier failure leaves outfile alone.
 */
#include "app/thumbnail.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/files.h"
#include "pcx/pcx_writer.h"
#include "png/png_writer.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusError = 1;
constexpr int kStatusWriteFailed = 255;

// The smallest position of pixel data: the header's own 12 bytes.
constexpr std::uint64_t kHeaderBytes = 12;

constexpr const char* kFileScheme = "file://";
constexpr const char* kLocalHost = "localhost";

// Gives -1 for anything but a hex digit, the end of the string included; thumbnail_input_path
// relies on that to stop in time.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The buffer comes from malloc, so unique_ptr must release it with free, not with its usual
// delete.
struct FreeBytes {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

// The picture at its thumbnail's size, row by row with no gap.
bool scale_picture(const IndexedImage& image, const ThumbnailScale& scale,
                   std::unique_ptr<std::uint8_t, FreeBytes>& scaled) {
    const std::size_t width = scale.width;
    scaled.reset(static_cast<std::uint8_t*>(std::malloc(width * scale.height)));
    if (scaled == nullptr) {
        return false;
    }
    for (std::size_t y = 0; y < scale.height; ++y) {
        // One of grow and shrink is 1. Grown by 3, rows 0 to 2 all take source row 0; shrunk by 4,
        // row 1 takes source row 4. Multiplying before dividing serves both cases.
        const std::uint8_t* from = row_pixels(image, y * scale.shrink / scale.grow);
        std::uint8_t* to = scaled.get() + y * width;
        for (std::size_t x = 0; x < width; ++x) {
            to[x] = from[x * scale.shrink / scale.grow];
        }
    }
    return true;
}

}  // namespace

bool is_lfl_picture(const LflHeader& header, std::uint64_t file_size) {
    const std::uint64_t pixels = std::uint64_t{header.strip_count} * kStripWidth * header.height;
    // The offset must be tested against the file's size before the subtraction, which would wrap
    // round otherwise. With 112 bytes and an offset of 12, the 100 bytes left cover at most 12800
    // pixels.
    return pixels != 0 && header.data_offset >= kHeaderBytes && header.data_offset < file_size &&
           pixels <= (file_size - header.data_offset) * kMostPixelsPerCodeByte;
}

// Neither the longer side nor most may be 0, as each can be a divisor. A picture of 321 x 128 with
// most 100 gives shrink (321 + 99) / 100 = 4, so 81 x 32; one of 320 x 128 with most 1000 gives
// grow 3, so 960 x 384.
ThumbnailScale thumbnail_scale(std::uint32_t width, std::uint32_t height, unsigned most) {
    ThumbnailScale scale;
    const std::uint32_t longer = width > height ? width : height;
    if (longer <= most) {
        scale.grow = most / longer;
    } else {
        scale.shrink = (longer + most - 1) / most;
    }
    // Shrunk, a part of a step at the end still has its pixel.
    scale.width = (width * scale.grow + scale.shrink - 1) / scale.shrink;
    // Rounding up also keeps a very flat picture from losing its only row: a height of 1 shrunk by
    // 4 is still 1.
    scale.height = (height * scale.grow + scale.shrink - 1) / scale.shrink;
    return scale;
}

bool parse_thumbnail_size(const char* text, unsigned& size) {
    unsigned value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        // Tested after each digit, so value is at most 65535 before the next multiplication and
        // cannot overflow however long the text is.
        if (value > kLargestThumbnail) {
            return false;
        }
    }
    // Refuses empty text, anything after the digits, and 0; size is written only on success.
    if (p == text || *p != '\0' || value == 0) {
        return false;
    }
    size = value;
    return true;
}

bool thumbnail_input_path(const char* name, std::string& path) {
    const std::size_t scheme = std::strlen(kFileScheme);
    if (std::strncmp(name, kFileScheme, scheme) != 0) {
        // A name with some other scheme ("smb://...") is taken as a path,
        // as it would be by any program given it: it opens nothing.
        path = name;
        return true;
    }
    const char* rest = name + scheme;
    const char* slash = std::strchr(rest, '/');
    if (slash == nullptr) {
        return false;
    }
    const std::size_t host = static_cast<std::size_t>(slash - rest);
    // The lengths are compared first, so that a mere beginning of the name, such as "local", does
    // not pass as the host.
    if (host != 0 && (host != std::strlen(kLocalHost) || std::strncmp(rest, kLocalHost, host) != 0)) {
        return false;
    }
    path.clear();
    // A bare ? or # starts the query or fragment of a URI and ends the path; a file name holding
    // one has it as %3F or %23.
    for (const char* p = slash; *p != '\0' && *p != '?' && *p != '#'; ++p) {
        if (*p != '%') {
            path += *p;
            continue;
        }
        const int high = hex_digit(p[1]);
        // p[2] is read only when p[1] was a digit, so a % at the very end never leads past the
        // terminator.
        const int low = high < 0 ? -1 : hex_digit(p[2]);
        if (low < 0) {
            return false;
        }
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') {
            return false;  // a name cannot hold it, nor end early
        }
        path += c;
        // Steps over the two digits, and the loop's own step over the rest: "%20" adds one byte, 2
        // * 16 + 0 = 32.
        p += 2;
    }
    return true;
}

int make_thumbnail(LflSource& source, const char* infile, const char* outfile, unsigned size) {
    std::string path;
    std::FILE* input_file = nullptr;
    if (!thumbnail_input_path(infile, path) || open_input(path.c_str(), input_file) != OpenStatus::ok) {
        return kStatusError;
    }
    open_source(source, input_file);
    std::uint64_t file_size = 0;
    const LflHeader header = read_lfl_header(source);
    if (source.read_failed || !input_size(input_file, file_size) || !is_lfl_picture(header, file_size)) {
        close_source(source);
        return kStatusError;
    }

    // The whole picture, whose run codes must end within the file.
    IndexedImage image;
    DecodeMemory memory;
    const auto width = static_cast<std::uint16_t>(header.strip_count * kStripWidth);
    if (!allocate_pixels(image, width, header.height) || !allocate_decode_memory(memory, image)) {
        close_source(source);
        return kStatusError;
    }
    seek_to(source, header.data_offset);
    decode_columns(source, image, memory);
    const bool whole = !source.read_failed && source_position(source) <= file_size;
    // Freed before the scaled buffer is allocated, to keep the peak of memory down; the pixels go
    // likewise once scaled.
    memory.bytes.reset();
    if (!whole) {
        close_source(source);
        return kStatusError;
    }

    const ThumbnailScale scale = thumbnail_scale(image.width, image.height, size);
    std::unique_ptr<std::uint8_t, FreeBytes> scaled;
    PngSink sink;
    if (!scale_picture(image, scale, scaled) || !allocate_png_memory(sink, scale.width)) {
        close_source(source);
        return kStatusError;
    }
    image.pixels.reset();

    // The input stays open until the output is known not to be it.
    bool created = false;
    const OpenStatus output = open_output(outfile, input_file, sink.file, created);
    close_source(source);
    if (output != OpenStatus::ok) {
        return kStatusError;
    }
    if (!cut_to_empty(sink.file)) {
        discard_output(outfile, sink.file, created);
        return kStatusWriteFailed;
    }
    std::uint8_t palette[kBaseColours * 3];
    base_palette(palette);
    const bool compressed =
        write_png(sink, scaled.get(), scale.width, scale.width, scale.height, palette, kBaseColours);
    // Closed even when write_png failed, and its result counts, since buffered bytes may meet an
    // error only here.
    const int closed = close_output(sink.file);
    return compressed && closed == 0 && !sink.write_failed ? kStatusOk : kStatusWriteFailed;
}
