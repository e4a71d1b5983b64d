// The program's PNG reader: every colour type as 8-bit red, green, blue
// and alpha, and files it must refuse.
#include "png/png_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/png_builder.h"

namespace {

using pngtest::Bytes;
using pngtest::PngLayout;

// What read gives back: unless both reading steps succeed, ok is false and the rest stays zero or
// empty.
struct Read {
    bool ok = false;
    unsigned width = 0, height = 0;
    Bytes rgba;
};

// The size step must come first, because it fills the picture that the pixel step then works on.
// The pixels, 4 bytes each, are copied out before picture goes out of scope.
Read read(const Bytes& file) {
    Read r;
    PngPicture picture;
    if (!read_png_size(file.data(), file.size(), picture)) return r;
    if (read_png_pixels(file.data(), file.size(), picture) != PngStatus::ok) return r;
    r.width = picture.width;
    r.height = picture.height;
    r.rgba.assign(picture.pixels.get(),
                  picture.pixels.get() + std::size_t(picture.width) * picture.height * 4);
    r.ok = true;
    return r;
}

TEST(PngReader, GivesEveryColourTypeAsRedGreenBlueAlpha) {
    struct Case {
        std::string name;
        unsigned bit_depth, colour_type;
        Bytes palette, rows;
        Bytes rgba;  // of the two pixels of the one row
    };
    // Where the file carries no alpha, 0xFF is expected for it.
    const Bytes two_pixels{0xAC, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF};
    // The rows are packed as in the file. The 4-bit row 0x10 is index 1, then index 0. The 1-bit
    // row 0x40 starts with the bits 0 and 1, so black and then white, with 1 spread to the full
    // 0xFF.
    const std::vector<Case> cases = {
        {"RGB", 8, 2, {}, {0xAC, 0x00, 0xFF, 0x00, 0x00, 0x00}, two_pixels},
        {"RGBA",
         8,
         6,
         {},
         {0xAC, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},
         {0xAC, 0x00, 0xFF, 0xFF, 0, 0, 0, 0x80}},
        {"16-bit RGB keeps the high bytes",
         16,
         2,
         {},
         {0xAC, 0x12, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         two_pixels},
        {"indexed, 4 bits", 4, 3, {0, 0, 0, 0xAC, 0x00, 0xFF}, {0x10}, two_pixels},
        {"grey, 8 bits", 8, 0, {}, {0x6C, 0xFC}, {0x6C, 0x6C, 0x6C, 0xFF, 0xFC, 0xFC, 0xFC, 0xFF}},
        {"grey, 1 bit", 1, 0, {}, {0x40}, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        PngLayout layout;
        layout.width = 2;
        layout.height = 1;
        layout.bit_depth = c.bit_depth;
        layout.colour_type = c.colour_type;
        layout.palette = c.palette;
        const Read r = read(pngtest::make_png(layout, c.rows));
        ASSERT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.width, 2u) << c.name;
        EXPECT_EQ(r.height, 1u) << c.name;
        EXPECT_EQ(testsupport::describe_difference(c.rgba, r.rgba), "") << c.name;
    }
}

TEST(PngReader, RefusesWhatIsNotAWholePng) {
    Bytes rgb(std::size_t{8} * 3 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes whole = pngtest::rgb_png(8, 3, rgb);
    // The intact file has to be accepted, or the refusals below would prove nothing.
    ASSERT_TRUE(read(whole).ok);
    // From no bytes at all up to a file that lacks only the last byte of IEND's CRC.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))).ok)
            << "cut at " << length;
    }
    Bytes not_png = whole;
    not_png[1] = 'Q';
    EXPECT_FALSE(read(not_png).ok);
    // A byte changed in any chunk, its data or its CRC.
    for (const std::size_t at :
         {std::size_t{8 + 8 + 5}, whole.size() - 30, whole.size() - 13, whole.size() - 1}) {
        // Byte 21 lies in the height in IHDR. The byte 30 from the end is a pixel of the last row,
        // stored uncompressed. IEND takes the last 12 bytes, so 13 from the end is the last byte
        // of IDAT's CRC, and the final byte belongs to IEND's own.
        Bytes damaged = whole;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(read(damaged).ok) << "byte " << at << " changed";
    }
    EXPECT_FALSE(read(Bytes{}).ok);
}

}  // namespace
