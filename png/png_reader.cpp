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

}  // namespace

bool read_png_size(const std::uint8_t* file, std::size_t size, PngPicture& picture) {
    int width = 0, height = 0, channels = 0;
    if (!fits_decoder(size) ||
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
