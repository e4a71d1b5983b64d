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
        ASSERT_GE(image.stride, width);
        const auto* pixels = image.pixels.get();
        const auto* last_row = row_pixels(image, height - 1);
        const auto* block = static_cast<const std::uint8_t*>(image.pixels.get_deleter().base);
        EXPECT_GE(pixels, block);
        EXPECT_LE(last_row + width, block + image.pixels.get_deleter().length);
        if (std::size_t{image.stride} * height >= kHugePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % kHugePage, 0u);
        }
        EXPECT_EQ(pixels[0], 0);
        EXPECT_EQ(last_row[width - 1], 0);
    }
}

TEST(PixelStore, RowsOfAPageOrMoreStartAnOddNumberOfCacheLinesApart) {
    // Narrower rows are packed; wider ones are padded by less than two
    // lines, unless the padding of the whole store would pass 1 MiB.
    const struct {
        std::uint16_t width, height;
        std::size_t stride;
    } cases[] = {{8, 2, 8},           {320, 128, 320},       {2048, 32760, 2048},   {4088, 2, 4088},
                 {4096, 2, 4160},     {4104, 2, 4160},       {4160, 2, 4160},       {4168, 2, 4288},
                 {65528, 128, 65600}, {65528, 14563, 65600}, {65528, 14564, 65528}, {4096, 16384, 4160},
                 {4096, 16385, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(row_stride(c.width, c.height), c.stride) << c.width << " x " << c.height;
    }
    IndexedImage image;
    ASSERT_TRUE(allocate_pixels(image, 65528, 2));
    EXPECT_EQ(image.stride, 65600u);
}

TEST(PixelStore, TheLargestPicturesAreHeldWholeOrRefused) {
    // Where size_t has 32 bits (i686, WebAssembly), a store of 65528 x 65480
    // rows and more, with its huge page of slack, passes what size_t holds:
    // its size must not wrap round to a small block that decoding overruns.
    if (sizeof(std::size_t) > 4) GTEST_SKIP() << "64-bit sizes hold every store; this is for 32-bit builds";
    for (const std::uint16_t height :
         {std::uint16_t{32768}, std::uint16_t{65479}, std::uint16_t{65480}, std::uint16_t{65535}}) {
        SCOPED_TRACE("65528 x " + std::to_string(height));
        IndexedImage image;
        if (!allocate_pixels(image, 65528, height)) continue;
        const PixelStoreRelease& block = image.pixels.get_deleter();
        EXPECT_GE(block.length, std::size_t{65528} * height);
        EXPECT_LE(row_pixels(image, height - 1) + 65528,
                  static_cast<const std::uint8_t*>(block.base) + block.length);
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
