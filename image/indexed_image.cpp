#include "image/indexed_image.h"

#include <cstdlib>
#include <limits>

#if TROVANE_HAVE_MADV_HUGEPAGE
#include <sys/mman.h>
#endif

namespace {

// Stores of this size and more are placed on huge page boundaries and, where
// the system takes the hint, backed by huge pages: faulting in a picture of
// many megabytes 4 KiB at a time costs more than decoding it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t step) {
    return (value + step - 1) / step * step;
}

// Rows of a page and more start an odd number of cache lines apart. Rows
// a multiple of 4 KiB apart, or nearly, share their cache sets, and the 16
// rows of a block that the decoder writes at once evict one another
// (bench/README.md, decode_columns/fast/long-runs-wide). Narrower
// rows are left packed, as are the rows of stores so tall that their
// padding would pass kMaxPadding: memory beyond the pixels stays small.
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kMaxPadding = std::size_t{1} << 20;

void ask_for_huge_pages(std::uint8_t* pixels, std::size_t size) {
#if TROVANE_HAVE_MADV_HUGEPAGE
    madvise(pixels, size, MADV_HUGEPAGE);  // a hint; refusal changes nothing
#else
    static_cast<void>(pixels);
    static_cast<void>(size);
#endif
}

}  // namespace

std::size_t row_stride(std::uint16_t width, std::uint16_t height) {
    if (width < kPage) {
        return width;
    }
    const std::size_t lines = round_up(width, kCacheLine) / kCacheLine;
    const std::size_t padded = (lines | 1) * kCacheLine;
    return (padded - width) * height <= kMaxPadding ? padded : width;
}

void PixelStoreRelease::operator()(std::uint8_t*) const {
    std::free(base);
}

std::size_t pixel_count(const IndexedImage& image) {
    return static_cast<std::size_t>(image.width) * image.height;
}

bool allocate_pixels(IndexedImage& image, std::uint16_t width, std::uint16_t height) {
    image.width = width;
    image.height = height;
    image.stride = row_stride(width, height);
    image.pixels.reset();
    if (pixel_count(image) == 0) {
        return true;
    }
    // Where size_t has 32 bits (i686, WebAssembly) the largest stores do
    // not fit in it: each size is tested before it is computed, so that
    // none wraps round to a small block that the decoder would overrun.
    constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();
    if (image.stride > kLargest / height) {
        return false;
    }
    const std::size_t size = image.stride * height;
    // calloc's large blocks are fresh memory that reads as zero and costs
    // nothing until touched. A huge store gets a huge page of slack, so that
    // its pixels can start on a huge page boundary.
    const bool huge = size >= kHugePage;
    if (huge && size > kLargest - 2 * kHugePage) {
        return false;
    }
    const std::size_t length = huge ? round_up(size, kHugePage) + kHugePage : size;
    void* base = std::calloc(length, 1);
    if (base == nullptr) {
        return false;
    }
    auto* pixels = static_cast<std::uint8_t*>(base);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        pixels += round_up(address, kHugePage) - address;
        // Only the huge pages that the pixels fill: a last one holding a
        // few rows would add most of 2 MiB to the memory in use.
        ask_for_huge_pages(pixels, size / kHugePage * kHugePage);
    }
    image.pixels =
        std::unique_ptr<std::uint8_t[], PixelStoreRelease>(pixels, PixelStoreRelease{base, length});
    return true;
}
