// The program's PCX reader: both kinds of paletted picture, and files it
// must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pcx/pcx_reader.h"
#include "tests/reference_pcx.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;

// A four-plane picture of 1 bit per plane, each row's planes coded one
// byte at a time (a run before values of 0xC0 and up), with a palette of
// 16 colours c, c + 1, c + 2 for entry c.
Bytes four_plane_pcx(const Bytes& pixels, unsigned width, unsigned height, unsigned bytes_per_line) {
    Bytes file(128, 0);
    file[0] = 0x0A;
    file[1] = 5;
    file[2] = 1;
    file[3] = 1;
    // Bytes 4 to 7, the window's first column and row, stay 0, so the last ones are width - 1 and
    // height - 1, low byte first: width 24 is stored as 23, 0.
    file[8] = static_cast<std::uint8_t>((width - 1) & 0xFF);
    file[9] = static_cast<std::uint8_t>((width - 1) >> 8);
    file[10] = static_cast<std::uint8_t>((height - 1) & 0xFF);
    file[11] = static_cast<std::uint8_t>((height - 1) >> 8);
    for (unsigned c = 0; c < 16; ++c) {
        // Entry 5 becomes 80, 81, 82. The steps of 16 keep every component of all 16 entries
        // distinct and within a byte.
        for (unsigned k = 0; k < 3; ++k) file[16 + c * 3 + k] = static_cast<std::uint8_t>(c * 16 + k);
    }
    file[65] = 4;
    file[66] = static_cast<std::uint8_t>(bytes_per_line);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned p = 0; p < 4; ++p) {
            for (unsigned b = 0; b < bytes_per_line; ++b) {
                unsigned byte = 0;
                for (unsigned bit = 0; bit < 8; ++bit) {
                    const unsigned x = b * 8 + bit;
                    // Bit p of a pixel goes to plane p, the leftmost pixel in the highest bit. The
                    // test of x comes first because padding bits have no pixel to look up: at
                    // width 12 with 2 bytes per line, the second byte's low four bits stay 0.
                    if (x < width && (pixels[y * width + x] >> p & 1) != 0) byte |= 0x80u >> bit;
                }
                // A byte with both top bits set would be taken for a run count, so it goes out as
                // a run of one: 0xFF becomes 0xC1, 0xFF.
                if (byte >= 0xC0) file.push_back(0xC1);
                file.push_back(static_cast<std::uint8_t>(byte));
            }
        }
    }
    return file;
}

// ok turns true only after the last step of read; when it is false, picture may already be filled
// in while pixels is empty.
struct Read {
    bool ok = false;
    PcxPicture picture;
    Bytes pixels;
};

Read read(const Bytes& file) {
    Read r;
    if (!read_pcx_header(file.data(), file.size(), r.picture)) return r;
    IndexedImage image;
    // The reader fills any width; the store is made a little wider when the
    // picture's width is not a multiple of 8.
    const auto store_width = static_cast<std::uint16_t>((r.picture.width + 7) / 8 * 8);
    if (!allocate_pixels(image, store_width, static_cast<std::uint16_t>(r.picture.height))) return r;
    if (!read_pcx_pixels(file.data(), file.size(), r.picture, image)) return r;
    for (unsigned y = 0; y < r.picture.height; ++y) {
        // Only the picture's own columns are kept, so pixels compares directly with the source: at
        // width 12 the store has 16 columns and the last 4 are left out.
        r.pixels.insert(r.pixels.end(), row_pixels(image, y), row_pixels(image, y) + r.picture.width);
    }
    r.ok = true;
    return r;
}

// A fixed seed gives the same pixels on every run. colours must be 1 to 256: zero would divide by
// zero, and more would not fit a byte.
Bytes random_indices(unsigned count, unsigned colours, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels(count);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % colours);
    return pixels;
}

TEST(PcxPictureReader, ReadsEightBitPicturesWithTheirTrailer) {
    const Bytes pixels = random_indices(16 * 5, 16, 1);
    const Read r = read(pcxtest::reference_pcx(pixels, 16, 5));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.picture.width, 16u);
    EXPECT_EQ(r.picture.height, 5u);
    EXPECT_EQ(r.picture.colours, 256u);
    EXPECT_EQ(testsupport::describe_difference(pixels, r.pixels), "");
    for (unsigned c = 0; c < 16; ++c) {
        const auto colour = pcxtest::base_colour(c);
        EXPECT_EQ(0, std::memcmp(r.picture.palette + std::size_t{c} * 3, colour.data(), 3)) << "entry " << c;
    }
}

TEST(PcxPictureReader, ReadsFourPlanePicturesWithTheHeadersPalette) {
    struct Case {
        unsigned width, height, bytes_per_line;
    };
    // Width 12 ends inside a byte, and width 24 needs 3 bytes per plane but has 4, so a whole
    // padding byte must be passed over in each plane's row.
    for (const Case c : {Case{16, 3, 2}, Case{8, 1, 1}, Case{12, 4, 2}, Case{24, 2, 4}}) {
        const Bytes pixels = random_indices(c.width * c.height, 16, c.width);
        const Read r = read(four_plane_pcx(pixels, c.width, c.height, c.bytes_per_line));
        ASSERT_TRUE(r.ok) << c.width << " x " << c.height;
        EXPECT_EQ(r.picture.colours, 16u);
        EXPECT_EQ(testsupport::describe_difference(pixels, r.pixels), "") << c.width << " x " << c.height;
        // The third component of entry 5 is 82, written at header byte 16 + 17.
        EXPECT_EQ(r.picture.palette[5 * 3 + 2], 5 * 16 + 2);
    }
}

TEST(PcxPictureReader, RunsMayGoOnIntoTheNextRowAndRepeatNothing) {
    // 8 x 2 of colour 3, as one run of 16 and a run of none first.
    Bytes file = pcxtest::reference_pcx(Bytes(16, 0), 8, 2);
    // The last 769 bytes are the marker and 256 colours of 3 bytes. They are copied before the
    // resize, which drops them along with the old pixel data.
    const Bytes trailer(file.end() - 769, file.end());
    file.resize(128);
    // 0xC0 is a count of 0, so the 7 must not appear; 0xD0 is a count of 16, which fills both rows
    // of 8 with 3.
    file.insert(file.end(), {0xC0, 0x07, 0xD0, 0x03});
    file.insert(file.end(), trailer.begin(), trailer.end());
    const Read r = read(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, Bytes(16, 3));
}

TEST(PcxPictureReader, RefusesOtherKindsAndBrokenFiles) {
    const Bytes good = pcxtest::reference_pcx(Bytes(16, 1), 8, 2);
    struct Case {
        std::string name;
        std::size_t at;
        std::uint8_t value;
    };
    const std::vector<Case> cases = {
        {"not 0x0A first", 0, 0x0B},
        {"not run-length coded", 2, 0},
        {"24-bit", 3, 24},
        {"three planes of 8 bits", 65, 3},
        {"xmax before xmin", 4, 9},
        {"ymax before ymin", 6, 2},
        {"rows narrower than the window", 66, 7},
        {"no trailer marker", good.size() - 769, 0x0D},
    };
    // One byte is changed in a fresh copy each time, so a refusal comes from that byte alone. The
    // window ends at column 7 and row 1, hence a first column of 9 or a first row of 2 lies past
    // the end.
    for (const auto& c : cases) {
        Bytes file = good;
        file[c.at] = c.value;
        EXPECT_FALSE(read(file).ok) << c.name;
    }
    Bytes one_plane_of_one_bit = four_plane_pcx(Bytes(8, 1), 8, 1, 1);
    // With 1 bit per pixel kept and the plane count lowered from 4 to 1, this is a two-colour
    // picture, a kind the reader does not take.
    one_plane_of_one_bit[65] = 1;
    EXPECT_FALSE(read(one_plane_of_one_bit).ok);
}

TEST(PcxPictureReader, AFileCutAnywhereIsRefusedOrReadInFull) {
    const Bytes pixels = random_indices(16 * 4, 16, 7);
    for (const Bytes& whole : {pcxtest::reference_pcx(pixels, 16, 4), four_plane_pcx(pixels, 16, 4, 2)}) {
        // Length 0 hands over an empty buffer, and lengths below 128 end inside the header; later
        // cuts fall in the pixel data or the trailer.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Read r = read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
            // Rows cut short, or an 8-bit file's trailer sought where it is not.
            EXPECT_FALSE(r.ok) << "cut at " << length;
        }
        // The uncut file must be read, which shows that the refusals above come from the cut.
        EXPECT_TRUE(read(whole).ok);
    }
}

}  // namespace
