// Fuzzes the whole conversion on arbitrary bytes taken as the content of an
// LFL file, read as stored (inverted) and as already decoded (-d): the same
// reader and writer functions as the program, over in-memory streams.
//
// What must hold for every input: every pixel is 0..15 and equals what the
// decoding rules give when followed pixel by pixel; the PCX output is the
// 128-byte header, the row codings and the 769-byte trailer; and it decodes
// back to exactly the decoded pixels.
#include <cstdio>
#include <cstdlib>

#include "lfl/lfl_reader.h"
#include "pcx/pcx_writer.h"
#include "tests/lfl_builder.h"
#include "tests/pcx_reader.h"
#include "tests/test_support.h"

namespace {

// Pictures of more pixels than this are skipped, so that the fuzzer stays
// fast: they take long to decode and check, and reach no code that smaller
// ones do not (a picture of 128 rows crosses from one band of columns to the
// next at 256 columns, a mere 32768 pixels).
constexpr std::size_t kMaxPixels = 1 << 18;

void fail(const char* what, bool already_decoded) {
    std::fprintf(stderr, "conversion check failed (%s): %s\n", already_decoded ? "-d" : "inverted", what);
    std::abort();
}

void check_conversion(const lfltest::Bytes& file, bool already_decoded) {
    LflSource source{testsupport::memory_input(file), already_decoded};
    if (source.file == nullptr) {
        fail("cannot open a memory stream", already_decoded);
    }
    const LflHeader header = read_lfl_header(source);
    const auto width = static_cast<std::uint16_t>(header.strip_count * 8);
    if (static_cast<std::size_t>(width) * header.height > kMaxPixels) {
        std::fclose(source.file);
        return;
    }
    seek_to(source, header.data_offset);
    IndexedImage image;
    if (!allocate_pixels(image, width, header.height)) {
        fail("no memory for a small picture", already_decoded);
    }
    decode_columns(source, image);
    std::fclose(source.file);

    const std::size_t count = pixel_count(image);
    const lfltest::Picture expected = lfltest::reference_decode(file, already_decoded);
    for (std::size_t i = 0; i < count; ++i) {
        if (image.pixels[i] > 15) {
            fail("a pixel outside 0..15", already_decoded);
        }
        if (image.pixels[i] != expected.pixels[i]) {
            fail("a pixel differs from the decoding rules", already_decoded);
        }
    }

    testsupport::MemoryOutput out;
    PcxSink sink{out.file};
    write_pcx(sink, image.pixels.get(), image.width, image.height);
    const lfltest::Bytes pcx = out.bytes();
    const pcxtest::PcxFile decoded = pcxtest::read_pcx(pcx);
    if (!decoded.error.empty()) {
        fail(decoded.error.c_str(), already_decoded);
    }
    if (decoded.width != image.width || decoded.height != image.height || decoded.pixels.size() != count) {
        fail("the PCX window differs from the picture", already_decoded);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (decoded.pixels[i] != image.pixels[i]) {
            fail("the PCX decodes to other pixels", already_decoded);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lfltest::Bytes file(data, data + size);
    check_conversion(file, false);
    check_conversion(file, true);
    return 0;
}
