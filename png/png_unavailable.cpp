// The PNG writer of a build without zlib: it writes nothing, and says so.
#include <cstdlib>

#include "png/png_writer.h"

bool png_writer_available() {
    return false;
}

void FreePngMemory::operator()(std::uint8_t* bytes) const {
    std::free(bytes);
}

void FreePngMemory::operator()(z_stream_s*) const {}

bool write_png_stream(std::FILE*, const std::uint8_t*, std::size_t) {
    return false;
}

bool allocate_png_memory(PngSink&, std::uint32_t) {
    return false;
}

bool write_png(PngSink&, const std::uint8_t*, std::size_t, std::uint32_t, std::uint32_t, const std::uint8_t*,
               unsigned) {
    return false;
}
