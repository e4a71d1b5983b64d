#include "image/indexed_image.h"

#include <sys/mman.h>

namespace {

// Stores of this size and more are placed on huge page boundaries and asked
// to be backed by huge pages: faulting in a picture of many megabytes 4 KiB at
// a time costs more than decoding it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t step) {
    return (value + step - 1) / step * step;
}

}  // namespace

void PixelStoreRelease::operator()(std::uint8_t*) const {
    if (base != nullptr) {
        munmap(base, length);
    }
}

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
    // Fresh anonymous memory reads as zero, and costs nothing until touched.
    const bool huge = size >= kHugePage;
    const std::size_t length = huge ? round_up(size, kHugePage) + kHugePage : size;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return false;
    }
    auto* pixels = static_cast<std::uint8_t*>(base);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        pixels += round_up(address, kHugePage) - address;
#ifdef MADV_HUGEPAGE
        madvise(pixels, round_up(size, kHugePage), MADV_HUGEPAGE);  // a hint; refusal changes nothing
#endif
    }
    image.pixels =
        std::unique_ptr<std::uint8_t[], PixelStoreRelease>(pixels, PixelStoreRelease{base, length});
    return true;
}
