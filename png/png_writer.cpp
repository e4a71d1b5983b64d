#include "png/png_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint8_t kSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

// Chunks: length, type, data, CRC.
constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kTypeBytes = 4;
constexpr std::size_t kCrcBytes = 4;

// IHDR.
constexpr std::size_t kHeaderBytes = 13;
constexpr std::uint8_t kColourTypePalette = 3;
constexpr std::uint8_t kCompressionDeflate = 0;
constexpr std::uint8_t kFilterMethodAdaptive = 0;
constexpr std::uint8_t kInterlaceNone = 0;
constexpr unsigned kSmallDepth = 4;  // two indices a byte, for indices below 16
constexpr unsigned kByteDepth = 8;
constexpr unsigned kSmallDepthColours = 1U << kSmallDepth;

// PLTE.
constexpr unsigned kMaxPaletteEntries = 256;

// Rows.
constexpr std::uint8_t kFilterNone = 0;  // palette indices gain nothing from prediction

// zlib's stream: its default level, window and memory, as PNG writers use.
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;

void put_be32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

void put(PngSink& sink, const std::uint8_t* from, std::size_t size) {
    if (!sink.write(sink.file, from, size)) {
        sink.write_failed = true;
    }
}

// Writes one chunk of the given type around length bytes of data.
void write_chunk(PngSink& sink, const char type[kTypeBytes + 1], const std::uint8_t* data,
                 std::size_t length) {
    std::uint8_t head[kLengthBytes + kTypeBytes];
    put_be32(head, static_cast<std::uint32_t>(length));
    std::memcpy(head + kLengthBytes, type, kTypeBytes);
    uLong crc = crc32(0, head + kLengthBytes, kTypeBytes);
    if (length != 0) {
        crc = crc32(crc, data, static_cast<uInt>(length));
    }
    std::uint8_t tail[kCrcBytes];
    put_be32(tail, static_cast<std::uint32_t>(crc));
    put(sink, head, sizeof head);
    if (length != 0) {
        put(sink, data, length);
    }
    put(sink, tail, sizeof tail);
}

// The bytes of a row of width indices at depth, without its filter byte.
std::size_t row_bytes(std::uint32_t width, unsigned depth) {
    return (std::size_t{width} * depth + 7) / 8;
}

// The largest index of the picture.
std::uint8_t largest_index(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                           std::uint32_t height) {
    std::uint8_t largest = 0;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + y * stride;
        for (std::size_t x = 0; x < width; ++x) {
            largest = row[x] > largest ? row[x] : largest;
        }
    }
    return largest;
}

// Fills out with the row's indices at depth: as they are at depth 8, two
// to a byte, the first in the high half, at depth 4; a last odd index has
// a low half of 0.
void pack_row(const std::uint8_t* row, std::uint32_t width, unsigned depth, std::uint8_t* out) {
    if (depth == kByteDepth) {
        std::memcpy(out, row, width);
        return;
    }
    std::size_t x = 0;
    for (; x + 1 < width; x += 2) {
        *out++ = static_cast<std::uint8_t>(row[x] << kSmallDepth | row[x + 1]);
    }
    if (x < width) {
        *out = static_cast<std::uint8_t>(row[x] << kSmallDepth);
    }
}

// Compresses what the stream is given, with flush, writing each full chunk
// of output as an IDAT chunk; at Z_FINISH also the last, partial one.
// Output zlib still holds when the input is used up goes out with the
// next call.
bool deflate_into_chunks(PngSink& sink, int flush) {
    z_stream_s& stream = *sink.stream;
    for (;;) {
        const int status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR) {
            return false;
        }
        const bool finished = status == Z_STREAM_END;
        if (stream.avail_out == 0 || (finished && stream.avail_out != kIdatBytes)) {
            write_chunk(sink, "IDAT", sink.chunk.get(), kIdatBytes - stream.avail_out);
            stream.next_out = sink.chunk.get();
            stream.avail_out = static_cast<uInt>(kIdatBytes);
        }
        if (finished || (flush == Z_NO_FLUSH && stream.avail_in == 0)) {
            return true;
        }
    }
}

}  // namespace

bool png_writer_available() {
    return true;
}

bool write_png_stream(std::FILE* file, const std::uint8_t* from, std::size_t size) {
    return std::fwrite(from, 1, size, file) == size;
}

void FreePngMemory::operator()(std::uint8_t* bytes) const {
    std::free(bytes);
}

void FreePngMemory::operator()(z_stream_s* stream) const {
    deflateEnd(stream);
    std::free(stream);
}

bool allocate_png_memory(PngSink& sink, std::uint32_t width) {
    sink.stream.reset();
    sink.row.reset(static_cast<std::uint8_t*>(std::malloc(1 + row_bytes(width, kByteDepth))));
    sink.chunk.reset(static_cast<std::uint8_t*>(std::malloc(kIdatBytes)));
    auto* stream = static_cast<z_stream_s*>(std::calloc(1, sizeof(z_stream_s)));
    if (stream == nullptr) {
        return false;
    }
    if (deflateInit2(stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        std::free(stream);
        return false;
    }
    sink.stream.reset(stream);
    return sink.row != nullptr && sink.chunk != nullptr;
}

bool write_png(PngSink& sink, const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
               std::uint32_t height, const std::uint8_t* palette, unsigned colours) {
    const std::uint8_t largest = largest_index(pixels, stride, width, height);
    const unsigned depth = largest < kSmallDepthColours ? kSmallDepth : kByteDepth;
    put(sink, kSignature, sizeof kSignature);

    // Field by field in file order.
    std::uint8_t header[kHeaderBytes];
    put_be32(header + 0, width);                   // width
    put_be32(header + 4, height);                  // height
    header[8] = static_cast<std::uint8_t>(depth);  // bit depth
    header[9] = kColourTypePalette;                // colour type
    header[10] = kCompressionDeflate;              // compression method
    header[11] = kFilterMethodAdaptive;            // filter method
    header[12] = kInterlaceNone;                   // interlace method
    write_chunk(sink, "IHDR", header, sizeof header);

    // Every index the picture uses has an entry: the palette's colours, and
    // black past them; no more than the bit depth can index.
    const unsigned most = depth == kSmallDepth ? kSmallDepthColours : kMaxPaletteEntries;
    unsigned entries = depth == kSmallDepth ? kSmallDepthColours : unsigned{largest} + 1;
    entries = entries > colours ? entries : colours;
    entries = entries < most ? entries : most;
    std::uint8_t plte[kMaxPaletteEntries * 3] = {};
    std::memcpy(plte, palette, std::size_t{colours < entries ? colours : entries} * 3);
    write_chunk(sink, "PLTE", plte, std::size_t{entries} * 3);

    z_stream_s& stream = *sink.stream;
    if (deflateReset(&stream) != Z_OK) {
        return false;
    }
    stream.next_out = sink.chunk.get();
    stream.avail_out = static_cast<uInt>(kIdatBytes);
    std::uint8_t* const row = sink.row.get();
    row[0] = kFilterNone;
    const std::size_t length = 1 + row_bytes(width, depth);
    for (std::size_t y = 0; y < height; ++y) {
        pack_row(pixels + y * stride, width, depth, row + 1);
        stream.next_in = row;
        stream.avail_in = static_cast<uInt>(length);
        if (!deflate_into_chunks(sink, Z_NO_FLUSH)) {
            return false;
        }
    }
    if (!deflate_into_chunks(sink, Z_FINISH)) {
        return false;
    }
    write_chunk(sink, "IEND", nullptr, 0);
    return true;
}
