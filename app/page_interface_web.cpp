// The web page's one way into the converter: C functions over
// convert_bytes, for the page's worker. It puts the file's bytes in the
// module's memory, calls trovane_convert, reads the result's fields and
// copies out what it keeps, then calls trovane_release.
#include <cstddef>
#include <cstdint>
#include <new>

#include "app/bytes_conversion.h"

namespace {

// What the worker reads, as 32-bit words in this order: the module's
// addresses and sizes are 32-bit.
struct PageResult {
    std::uint32_t status;
    std::uint32_t lines;  // address of the program's lines, UTF-8
    std::uint32_t lines_size;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t pixels;  // address of row 0; row y is stride bytes further on each time
    std::uint32_t stride;
    std::uint32_t pcx;  // address of the whole PCX file
    std::uint32_t pcx_size;
};
static_assert(sizeof(PageResult) == 9 * sizeof(std::uint32_t), "the worker reads nine words");

struct PageConversion {
    PageResult fields;
    BytesConversion conversion;
};

std::uint32_t address_of(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

extern "C" {

// Null when not even the result's record could be had; the worker reports
// that as the memory error.
PageResult* trovane_convert(const std::uint8_t* file, std::size_t size, const char* name,
                            int already_decoded) {
    auto* page = new (std::nothrow) PageConversion{};
    if (page == nullptr) {
        return nullptr;
    }
    BytesConversion& c = page->conversion;
    convert_bytes(file, size, name, already_decoded != 0, c);
    page->fields = {static_cast<std::uint32_t>(c.status),
                    address_of(c.lines.get()),
                    static_cast<std::uint32_t>(c.lines_size),
                    c.image.width,
                    c.image.height,
                    address_of(c.image.pixels.get()),
                    static_cast<std::uint32_t>(c.image.stride),
                    address_of(c.pcx.get()),
                    static_cast<std::uint32_t>(c.pcx_size)};
    return &page->fields;
}

void trovane_release(PageResult* result) {
    // fields is the record's first member.
    delete reinterpret_cast<PageConversion*>(result);
}

}  // extern "C"
