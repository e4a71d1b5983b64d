#include "png/png_reader.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// The decoder, built here for PNG alone and from memory alone; its header
// is included as a system header, whose style is its own.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

void FreePngPixels::operator()(std::uint8_t* pixels) const {
    stbi_image_free(pixels);
}

namespace {

// The decoder counts bytes in an int.
bool fits_decoder(std::size_t size) {
    return size <= static_cast<std::size_t>(INT_MAX);
}

// The file's layout: the signature, then chunks of a 4-byte big-endian
// length, a 4-byte type, the data and a CRC-32 of type and data, up to IEND.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkFraming = 12;
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

std::uint32_t be32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

struct CrcTable {
    std::uint32_t entry[256];
    CrcTable() : entry{} {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};

// The decoder checks neither the chunks' CRCs nor that the file goes on to
// its IEND chunk: a file damaged or cut there would be taken for a picture,
// which other readers refuse. Every chunk is checked here first.
bool chunks_whole(const std::uint8_t* file, std::size_t size) {
    static const CrcTable table;
    if (size < sizeof kSignature || std::memcmp(file, kSignature, sizeof kSignature) != 0) {
        return false;
    }
    std::size_t at = sizeof kSignature;
    while (size - at >= kChunkFraming) {
        const std::uint32_t length = be32(file + at);
        if (length > size - at - kChunkFraming) {
            return false;
        }
        const std::uint8_t* type = file + at + 4;
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < 4 + std::size_t{length}; ++i) {
            crc = table.entry[(crc ^ type[i]) & 0xFF] ^ (crc >> 8);
        }
        if ((crc ^ 0xFFFFFFFFu) != be32(type + 4 + length)) {
            return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            return true;
        }
        at += kChunkFraming + length;
    }
    return false;
}

}  // namespace

bool read_png_size(const std::uint8_t* file, std::size_t size, PngPicture& picture) {
    int width = 0, height = 0, channels = 0;
    if (!fits_decoder(size) || !chunks_whole(file, size) ||
        stbi_info_from_memory(file, static_cast<int>(size), &width, &height, &channels) == 0 || width <= 0 ||
        height <= 0) {
        return false;
    }
    picture.width = static_cast<unsigned>(width);
    picture.height = static_cast<unsigned>(height);
    return true;
}

PngStatus read_png_pixels(const std::uint8_t* file, std::size_t size, PngPicture& picture) {
    int width = 0, height = 0, channels = 0;
    if (!fits_decoder(size)) {
        return PngStatus::unreadable;
    }
    stbi_uc* pixels = stbi_load_from_memory(file, static_cast<int>(size), &width, &height, &channels,
                                            static_cast<int>(kPngPixelBytes));
    if (pixels == nullptr) {
        // The decoder counts the bytes of its buffers in an int too, and
        // says "too large" of a picture whose buffers it cannot count.
        const char* reason = stbi_failure_reason();
        const bool memory = reason != nullptr &&
                            (std::strcmp(reason, "outofmem") == 0 || std::strcmp(reason, "too large") == 0);
        return memory ? PngStatus::no_memory : PngStatus::unreadable;
    }
    picture.pixels.reset(pixels);
    picture.width = static_cast<unsigned>(width);
    picture.height = static_cast<unsigned>(height);
    return PngStatus::ok;
}
