// The pixel store: zeroed, as large as the picture, and, from 2 MiB on,
// starting on a huge page boundary inside the block that holds it.
#include "image/indexed_image.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(PixelStore, HoldsEveryPixelZeroedWithinItsBlock) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{8, 1},       {320, 128},   {2048, 1023},
                                                             {2048, 1024}, {2048, 1100}, {65528, 128}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        IndexedImage image;
        ASSERT_TRUE(allocate_pixels(image, width, height));
        ASSERT_EQ(pixel_count(image), std::size_t{width} * height);
        const auto* pixels = image.pixels.get();
        const auto* block = static_cast<const std::uint8_t*>(image.pixels.get_deleter().base);
        EXPECT_GE(pixels, block);
        EXPECT_LE(pixels + pixel_count(image), block + image.pixels.get_deleter().length);
        if (pixel_count(image) >= kHugePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % kHugePage, 0u);
        }
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(pixels[pixel_count(image) - 1], 0);
    }
}

TEST(PixelStore, EmptyPicturesNeedNoStore) {
    for (auto [width, height] : {std::pair<std::uint16_t, std::uint16_t>{0, 100}, {64, 0}, {0, 0}}) {
        IndexedImage image;
        EXPECT_TRUE(allocate_pixels(image, width, height));
        EXPECT_EQ(pixel_count(image), 0u);
    }
}

}  // namespace
