// The web page's one way into the converter: C functions over
// convert_bytes and encode_lfl, for the page's worker. It puts the file's
// bytes in the module's memory, calls trovane_convert (an LFL picture) or
// trovane_encode (a PNG or PCX picture back into LFL), reads the result's
// fields and copies out what it keeps, then calls trovane_release or
// trovane_release_encoding.
#include <cstddef>
#include <cstdint>
#include <new>

#include "app/bytes_conversion.h"
#include "app/encoding.h"
#include "image/indexed_image.h"
#include "pcx/pcx_writer.h"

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

// What the worker reads of an encoding, as 32-bit words in this order.
struct PageEncodingResult {
    std::uint32_t result;   // EncodingResult: 0 encoded, 1 unreadable, 2 refused, 3 no memory
    std::uint32_t message;  // address of the line that says why not, UTF-8, when not encoded
    std::uint32_t message_size;
    std::uint32_t width;  // once the picture's header is read
    std::uint32_t height;
    std::uint32_t pixels;  // the indices the LFL file holds, as in PageResult
    std::uint32_t stride;
    std::uint32_t lfl;  // address of the whole LFL file
    std::uint32_t lfl_size;
    std::uint32_t palette;  // address of the 16 colours, 8-bit red, green, blue
};
static_assert(sizeof(PageEncodingResult) == 10 * sizeof(std::uint32_t), "the worker reads ten words");

struct PageEncoding {
    PageEncodingResult fields;
    IndexedImage image;
    LflEncoding encoding;
    std::uint8_t palette[kBaseColours * 3];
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

// Null when not even the result's record could be had. png selects the
// format (the worker decides it by the name's extension, as the program
// does); the bytes are only read, and may be let go once this returns.
PageEncodingResult* trovane_encode(const std::uint8_t* file, std::size_t size, const char* name, int png,
                                   int plain) {
    auto* page = new (std::nothrow) PageEncoding{};
    if (page == nullptr) {
        return nullptr;
    }
    LflEncoding& e = page->encoding;
    // In two halves, so that the picture the file will hold is kept to be shown.
    EncodingResult result =
        read_for_lfl(file, size, png != 0 ? PictureFormat::png : PictureFormat::pcx, name, page->image, e);
    if (result == EncodingResult::encoded) {
        result = code_lfl(page->image, plain != 0, e);
    }
    if (result != EncodingResult::encoded) {
        page->image = IndexedImage{};
    }
    base_palette(page->palette);
    page->fields = {static_cast<std::uint32_t>(result),
                    address_of(e.message.data()),
                    static_cast<std::uint32_t>(e.message.size()),
                    e.width,
                    e.height,
                    address_of(page->image.pixels.get()),
                    static_cast<std::uint32_t>(page->image.stride),
                    address_of(e.bytes.get()),
                    static_cast<std::uint32_t>(e.size),
                    address_of(page->palette)};
    return &page->fields;
}

void trovane_release_encoding(PageEncodingResult* result) {
    // fields is the record's first member.
    delete reinterpret_cast<PageEncoding*>(result);
}

}  // extern "C"
