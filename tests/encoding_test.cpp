// Encoding PNG and PCX pictures back into LFL, in memory: colours matched
// on the format's levels, the refusals and their lines, and the way back.
#include "app/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lfl_builder.h"
#include "tests/png_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"

namespace {

using lfltest::Picture;
using testsupport::Bytes;

// What one call of encode_lfl gave, in a form that outlives the LflEncoding it came from. The lfl
// bytes stay empty unless result is encoded; message is copied whatever the result.
struct Encoded {
    EncodingResult result = EncodingResult::unreadable;
    Bytes lfl;
    std::string message;
};

// Passes "in" as the input's name, which is why the expected lines read "Error encoding in: ..."
// and "Error reading PNG file in". The bytes are copied out because the LflEncoding that owns them
// ends with this function.
Encoded encode(const Bytes& input, PictureFormat format, bool plain = false) {
    LflEncoding encoding;
    Encoded e;
    e.result = encode_lfl(input.data(), input.size(), format, plain, "in", encoding);
    if (e.result == EncodingResult::encoded)
        e.lfl.assign(encoding.bytes.get(), encoding.bytes.get() + encoding.size);
    e.message = encoding.message;
    return e;
}

// The picture as 8-bit RGB, each colour's levels written as level x 4 or
// spread over the full range.
Bytes rgb_of(const Picture& picture, bool full_range) {
    Bytes rgb;
    for (const std::uint8_t index : picture.pixels) {
        const auto colour = pcxtest::base_colour(index);  // level x 4
        for (const std::uint8_t level4 : colour) {
            const unsigned level = level4 / 4u;
            // Adding 31, about half of 63, rounds to the nearest: level 43 is 0xAC as level x 4,
            // and (43 x 255 + 31) / 63 = 174, or 0xAE, over the full range. Level 63 becomes 0xFC
            // or 0xFF.
            rgb.push_back(static_cast<std::uint8_t>(full_range ? (level * 255 + 31) / 63 : level4));
        }
    }
    return rgb;
}

// Because 5 and 16 have no common factor, each full block of 16 pixels holds each colour once, and
// i / 16 shifts the order by one from block to block: pixel 17 gets (85 + 1) % 16 = 6. A picture
// of fewer than 16 pixels, such as the 8 x 1 one below, holds only part of the colours.
Picture every_colour(std::uint16_t width = 16, std::uint16_t height = 3) {
    Picture p(width, height);
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<std::uint8_t>((i * 5 + i / 16) % 16);
    return p;
}

// A failed ASSERT_EQ leaves this helper only, and the calling test goes on. The check comes first
// because without an encoded result there are no bytes to decode.
void expect_decodes_to(const Encoded& e, const Picture& picture, bool plain = false) {
    ASSERT_EQ(e.result, EncodingResult::encoded) << e.message;
    EXPECT_EQ(lfltest::describe_difference(picture, lfltest::reference_decode(e.lfl, plain)), "");
}

TEST(EncodeLfl, MatchesColoursOnTheirLevelsEitherWay) {
    const Picture picture = every_colour();
    for (const bool full_range : {false, true}) {
        // The same picture in both spellings of its levels must give the same indices, though
        // bytes such as 0xAC and 0xAE differ.
        expect_decodes_to(encode(pngtest::rgb_png(16, 3, rgb_of(picture, full_range)), PictureFormat::png),
                          picture);
    }
    expect_decodes_to(encode(pcxtest::reference_pcx(picture.pixels, 16, 3), PictureFormat::pcx), picture);
}

TEST(EncodeLfl, IndexedPicturesKeepTheirColoursWhateverTheOrderOfTheirPalette) {
    // A PNG palette in the opposite order: index i is colour 15 - i.
    Bytes palette;
    for (unsigned i = 0; i < 16; ++i) {
        const auto colour = pcxtest::base_colour(15 - i);
        palette.insert(palette.end(), colour.begin(), colour.end());
    }
    const Picture picture = every_colour();
    Bytes indices;
    // The pixels are turned round to match the palette: colour 5 is stored as index 10, whose
    // entry is colour 15 - 10 = 5. An encoder that took the index for the colour would write 10
    // and fail.
    for (const std::uint8_t p : picture.pixels) indices.push_back(static_cast<std::uint8_t>(15 - p));
    pngtest::PngLayout layout;
    layout.width = 16;
    layout.height = 3;
    layout.colour_type = 3;
    layout.palette = palette;
    expect_decodes_to(encode(pngtest::make_png(layout, indices), PictureFormat::png), picture);
}

TEST(EncodeLfl, WritesPlainBytesWhenAsked) {
    const Picture picture = every_colour();
    const Encoded plain = encode(pcxtest::reference_pcx(picture.pixels, 16, 3), PictureFormat::pcx, true);
    expect_decodes_to(plain, picture, true);
    const Encoded inverted = encode(pcxtest::reference_pcx(picture.pixels, 16, 3), PictureFormat::pcx);
    // The loop below indexes both files by one count, so the sizes must agree before it runs.
    ASSERT_EQ(plain.lfl.size(), inverted.lfl.size());
    // The two forms are complements in each byte from the first one on, so the header is inverted
    // along with the pixels.
    for (std::size_t i = 0; i < plain.lfl.size(); ++i) EXPECT_EQ(plain.lfl[i] ^ 0xFF, inverted.lfl[i]);
}

TEST(EncodeLfl, RefusesAColourOutsideTheSixteenNamingItsFirstPixel) {
    Picture picture = every_colour();
    Bytes rgb = rgb_of(picture, false);
    struct Case {
        std::string name;
        std::size_t pixel;  // row by row
        std::vector<std::uint8_t> colour;
        std::string line;
    };
    // Pixels are counted row by row over a width of 16: 16 * 2 + 3 is (3, 2), and 17 is (1, 1).
    // The last case mixes levels that the palette does use, so a colour must match as a whole and
    // not level by level.
    const std::vector<Case> cases = {
        {"one level off", 16 * 2 + 3, {0xAC, 0x00, 0xAD}, "colour #AC00AD at pixel (3, 2)"},
        {"a level the colours do not use", 5, {0x00, 0x00, 0xB0}, "colour #0000B0 at pixel (5, 0)"},
        {"levels of the palette, mixed", 17, {0xFC, 0xAC, 0x00}, "colour #FCAC00 at pixel (1, 1)"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one case's bad pixel does not stay for the next.
        Bytes bad = rgb;
        std::copy(c.colour.begin(), c.colour.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.pixel * 3));
        // A later pixel of another bad colour is not the one named.
        bad[bad.size() - 1] = 0x01;
        const Encoded e = encode(pngtest::rgb_png(16, 3, bad), PictureFormat::png);
        EXPECT_EQ(e.result, EncodingResult::refused) << c.name;
        EXPECT_EQ(e.message, "Error encoding in: " + c.line + " is not one of the 16 LFL colours") << c.name;
    }
    // In a PCX file, the colour of the palette entry the pixel uses; the
    // trailer's entries past the 16 are black, which is colour 0.
    picture.at(9, 1) = 200;
    picture.at(10, 1) = 201;
    Bytes pcx = pcxtest::reference_pcx(picture.pixels, 16, 3);
    // The palette is the file's last 768 bytes, 256 entries of 3, so entry 201 starts 603 bytes
    // into it. Counting from the end avoids having to know how long the packed rows are.
    const std::size_t entry_201 = pcx.size() - 768 + std::size_t{201} * 3;
    pcx[entry_201] = 0x12;
    pcx[entry_201 + 1] = 0x34;
    pcx[entry_201 + 2] = 0x56;
    const Encoded e = encode(pcx, PictureFormat::pcx);
    EXPECT_EQ(e.result, EncodingResult::refused);
    // Pixel (9, 1) comes first and uses entry 200, past the sixteen. That the line names (10, 1)
    // shows that an entry is judged by its colour and not by its number.
    EXPECT_EQ(e.message,
              "Error encoding in: colour #123456 at pixel (10, 1) is not one of the 16 LFL colours");
}

TEST(EncodeLfl, RefusesAPixelThatIsNotOpaque) {
    Bytes rgba;
    // Black is one of the 16 colours, so pixel 6 can be refused for its alpha alone. The expected
    // line then shows four bytes, #0000007F, instead of three.
    for (int i = 0; i < 8; ++i)
        rgba.insert(rgba.end(), {0, 0, 0, static_cast<std::uint8_t>(i == 6 ? 0x7F : 0xFF)});
    pngtest::PngLayout layout;
    layout.width = 8;
    layout.height = 1;
    layout.colour_type = 6;
    const Encoded e = encode(pngtest::make_png(layout, rgba), PictureFormat::png);
    EXPECT_EQ(e.result, EncodingResult::refused);
    EXPECT_EQ(e.message,
              "Error encoding in: colour #0000007F at pixel (6, 0) is not one of the 16 LFL colours");
}

TEST(EncodeLfl, RefusesSizesTheHeaderCannotHold) {
    struct Case {
        unsigned width, height;
        std::string line;
    };
    // The largest width, 65528, is the last multiple of 8 that 16 bits can hold; a height needs no
    // such multiple and may reach 65535.
    const std::vector<Case> cases = {
        {12, 2, "its width of 12 pixels is not a multiple of 8"},
        {4, 1, "its width of 4 pixels is not a multiple of 8"},
        {65536, 1, "its width of 65536 pixels is over the largest, 65528"},
        {8, 65536, "its height of 65536 rows is over the largest, 65535"},
    };
    for (const auto& c : cases) {
        // Only the header is read before the refusal: rows need not be there.
        Bytes header(128, 0);
        header[0] = 0x0A;
        header[1] = 5;
        header[2] = 1;
        header[3] = 8;
        // PCX stores the last column and row, not the size, low byte first: a width of 12 gives 11
        // and 0. A height of 65536 therefore still fits, as 0xFF 0xFF, though it is one more than
        // LFL can hold.
        header[8] = static_cast<std::uint8_t>((c.width - 1) & 0xFF);
        header[9] = static_cast<std::uint8_t>((c.width - 1) >> 8);
        header[10] = static_cast<std::uint8_t>((c.height - 1) & 0xFF);
        header[11] = static_cast<std::uint8_t>((c.height - 1) >> 8);
        header[65] = 1;
        header[66] = header[8] + 1 == 0 ? 0 : static_cast<std::uint8_t>(c.width & 0xFF);
        header[67] = static_cast<std::uint8_t>(c.width >> 8);
        Bytes file = header;
        file.push_back(0x0C);
        file.resize(file.size() + 768, 0);
        Encoded e = encode(file, PictureFormat::pcx);
        if (c.width == 65536) {
            // 65536 bytes per line do not fit the field; a PNG says it.
            pngtest::PngLayout layout;
            layout.width = c.width;
            layout.height = c.height;
            // One row of 65536 pixels at 3 bytes each, all zero: black, so the width is the only
            // reason to refuse.
            e = encode(pngtest::make_png(layout, Bytes(std::size_t(c.width) * 3 * c.height)),
                       PictureFormat::png);
        }
        EXPECT_EQ(e.result, EncodingResult::refused) << c.line;
        EXPECT_EQ(e.message, "Error encoding in: " + c.line);
    }
}

TEST(EncodeLfl, AnythingElseIsAnInputThatCannotBeRead) {
    const Picture picture = every_colour();
    const Bytes png = pngtest::rgb_png(16, 3, rgb_of(picture, false));
    const Bytes pcx = pcxtest::reference_pcx(picture.pixels, 16, 3);
    struct Case {
        std::string name;
        Bytes input;
        PictureFormat format;
        std::string line;
    };
    // The expected line follows the format asked for, not what the bytes hold: a PCX file read as
    // PNG is reported as a PNG file. The cut PCX keeps its 128-byte header and 12 bytes after it.
    const std::vector<Case> cases = {
        {"empty PNG", {}, PictureFormat::png, "Error reading PNG file in"},
        {"a PCX file named .png", pcx, PictureFormat::png, "Error reading PNG file in"},
        {"a PNG file named .pcx", png, PictureFormat::pcx, "Error reading PCX file in"},
        {"PNG cut in its pixels", Bytes(png.begin(), png.end() - 30), PictureFormat::png,
         "Error reading PNG file in"},
        {"PCX cut in its rows", Bytes(pcx.begin(), pcx.begin() + 140), PictureFormat::pcx,
         "Error reading PCX file in"},
    };
    for (const auto& c : cases) {
        const Encoded e = encode(c.input, c.format);
        EXPECT_EQ(e.result, EncodingResult::unreadable) << c.name;
        EXPECT_EQ(e.message, c.line) << c.name;
    }
}

// Every picture the encoder takes decodes to the same pixels, tall ones too.
TEST(EncodeLfl, EveryAcceptedPictureDecodesToItsPixels) {
    // The sizes run from a single row of 8 pixels to 1000 rows, and the random pictures add colour
    // changes that follow no pattern.
    const std::vector<Picture> pictures = {every_colour(8, 1), every_colour(320, 200),
                                           lfltest::random_picture(64, 129, 3), lfltest::sample_scene(),
                                           lfltest::random_picture(8, 1000, 4)};
    for (const Picture& picture : pictures) {
        const Encoded e =
            encode(pcxtest::reference_pcx(picture.pixels, picture.width, picture.height), PictureFormat::pcx);
        expect_decodes_to(e, picture);
        // Decoding alone would pass an encoder that wastes space. This holds it to 12 bytes plus
        // what the tests' own encoder needs for the same pixels.
        EXPECT_LE(e.lfl.size(), 12 + lfltest::encode_pixels(picture).size());
    }
}

}  // namespace
