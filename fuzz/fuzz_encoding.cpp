// Fuzzes encoding back into LFL. The first byte chooses what the rest is:
//
//   0  a picture: a width in strips, a height, then pixels (low 4 bits of
//      each byte, the bytes used again as often as the picture needs)
//   1  the content of a PNG file
//   2  the content of a PCX file
//
// What must hold: a picture's LFL file decodes, by the format's rules, to
// its pixels, in the fewest bytes any coding has; a PNG or PCX file is
// refused with one line, or encodes to an LFL file that encodes again, by
// way of its decoded picture as a PCX file, to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/encoding.h"
#include "lfl/lfl_writer.h"
#include "png/png_reader.h"
#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"

namespace {

// Pictures past these sizes are skipped, so that the fuzzer stays fast;
// the exhaustive search takes the smallest only.
constexpr std::size_t kMaxPixels = 1 << 16;
constexpr std::size_t kMaxSearchedPixels = 1 << 10;

void fail(const char* what) {
    std::fprintf(stderr, "encoding check failed: %s\n", what);
    std::abort();
}

void check_picture(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return;
    const auto width = static_cast<std::uint16_t>(8 * (1 + data[0] % 32));
    const auto height = static_cast<std::uint16_t>(1 + (data[1] | data[2] << 8) % 1024);
    data += 3;
    size -= 3;
    if (size == 0 || std::size_t{width} * height > kMaxPixels) return;
    lfltest::Picture picture(width, height);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = static_cast<std::uint8_t>(data[i % size] & 0x0F);
    }
    IndexedImage image;
    if (!allocate_pixels(image, width, height)) fail("no memory for a small picture");
    for (unsigned y = 0; y < height; ++y) {
        std::memcpy(row_pixels(image, y), &picture.pixels[std::size_t{y} * width], width);
    }
    // Bands of 1 to 8 columns, as a picture of the widest bands has them.
    LflCodingMemory memory;
    memory.band_columns = 1 + data[0] % 8;
    memory.band.reset(new std::uint8_t[(memory.band_columns + std::size_t{1}) * height]);
    const std::uint64_t coded = plan_shortest_coding(image, memory);
    testsupport::Bytes file(kLflHeaderSize + coded);
    write_lfl(image, memory, coded, false, LflSink{nullptr, file.data(), file.size()});
    if (!lfltest::describe_difference(picture, lfltest::reference_decode(file, false)).empty()) {
        fail("the LFL file does not decode to the picture");
    }
    if (picture.pixels.size() <= kMaxSearchedPixels && coded != lfltest::shortest_coding_by_search(picture)) {
        fail("a shorter coding exists");
    }
}

// The PNG reader checks every chunk's CRC before the decoder sees a byte,
// which random bytes seldom pass: the decoder is given them as they are
// too, for pictures whose header (or what stands in its place) is small.
void check_png_decoder(const std::uint8_t* data, std::size_t size) {
    if (size < 24) return;
    const std::uint32_t width = std::uint32_t{data[16]} << 24 | std::uint32_t{data[17]} << 16 |
                                std::uint32_t{data[18]} << 8 | data[19];
    const std::uint32_t height = std::uint32_t{data[20]} << 24 | std::uint32_t{data[21]} << 16 |
                                 std::uint32_t{data[22]} << 8 | data[23];
    if (std::uint64_t{width} * height > kMaxPixels) return;
    PngPicture picture;
    if (read_png_pixels(data, size, picture) == PngStatus::ok &&
        (picture.width != width || picture.height != height || picture.pixels == nullptr)) {
        fail("the PNG decoder's size is not the header's");
    }
}

void check_file(const std::uint8_t* data, std::size_t size, PictureFormat format) {
    LflEncoding encoding;
    const EncodingResult result = encode_lfl(data, size, format, false, "fuzz", encoding);
    if (result != EncodingResult::encoded) {
        if (encoding.message.empty() || encoding.message.find('\n') != std::string::npos) {
            fail("a refusal is not one line");
        }
        return;
    }
    const testsupport::Bytes lfl(encoding.bytes.get(), encoding.bytes.get() + encoding.size);
    const lfltest::Picture picture = lfltest::reference_decode(lfl, false);
    if (picture.width != encoding.width || picture.height != encoding.height) {
        fail("the LFL file's size is not the picture's");
    }
    const testsupport::Bytes pcx = pcxtest::reference_pcx(picture.pixels, picture.width, picture.height);
    LflEncoding again;
    if (encode_lfl(pcx.data(), pcx.size(), PictureFormat::pcx, false, "fuzz", again) !=
            EncodingResult::encoded ||
        again.size != encoding.size ||
        std::memcmp(again.bytes.get(), encoding.bytes.get(), encoding.size) != 0) {
        fail("the decoded picture does not encode to the same LFL file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0:
        check_picture(data + 1, size - 1);
        break;
    case 1:
        check_png_decoder(data + 1, size - 1);
        check_file(data + 1, size - 1, PictureFormat::png);
        break;
    default:
        check_file(data + 1, size - 1, PictureFormat::pcx);
        break;
    }
    return 0;
}
