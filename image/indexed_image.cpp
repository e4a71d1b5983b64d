#include "image/indexed_image.h"

std::size_t pixel_count(const IndexedImage& image) {
    return static_cast<std::size_t>(image.width) * image.height;
}

bool allocate_pixels(IndexedImage& image, std::uint16_t width, std::uint16_t height) {
    image.width = width;
    image.height = height;
    image.pixels.reset();
    const std::size_t size = pixel_count(image);
    if (size == 0) {
        return true;
    }
    // calloc: the store starts all 0, and large zeroed stores cost nothing
    // until the decoder touches them.
    image.pixels.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    return image.pixels != nullptr;
}
