// The decoded picture shared by the LFL reader and the PCX writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Releases a pixel store obtained by allocate_pixels: the block that holds
// the pixels, which may start before them.
struct PixelStoreRelease {
    void* base = nullptr;
    std::size_t length = 0;  // of the whole block
    void operator()(std::uint8_t* pixels) const;
};

// One palette index (0..15) per byte, row-major: row y starts at
// y * stride, and its width bytes are the row's pixels. width is in pixels
// and always a multiple of 8 (at most 65528); stride is at least width.
struct IndexedImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::size_t stride = 0;
    std::unique_ptr<std::uint8_t[], PixelStoreRelease> pixels;
};

// width * height in a type that cannot overflow (up to 4,294,377,480).
std::size_t pixel_count(const IndexedImage& image);

// How far apart a store for width x height pixels keeps its rows: width,
// or a little more, so that rows do not share their cache sets.
std::size_t row_stride(std::uint16_t width, std::uint16_t height);

// The first pixel of row y.
inline std::uint8_t* row_pixels(const IndexedImage& image, std::size_t y) {
    return image.pixels.get() + y * image.stride;
}

// Sets the dimensions and obtains a zeroed store of stride * height bytes.
// Returns false, with no store, when the memory cannot be obtained. An empty
// picture (either dimension 0) needs no store and always succeeds.
bool allocate_pixels(IndexedImage& image, std::uint16_t width, std::uint16_t height);
