// The LFL writer: the header, the shortest coding and the way back.
#include "lfl/lfl_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/lfl_builder.h"

namespace {

using lfltest::Picture;
using testsupport::Bytes;

IndexedImage image_of(const Picture& picture) {
    IndexedImage image;
    EXPECT_TRUE(allocate_pixels(image, picture.width, picture.height));
    for (unsigned y = 0; y < picture.height; ++y) {
        std::memcpy(row_pixels(image, y), &picture.pixels[std::size_t(y) * picture.width], picture.width);
    }
    return image;
}

Picture picture_of(const IndexedImage& image) {
    Picture picture(image.width, image.height);
    for (unsigned y = 0; y < image.height; ++y) {
        std::memcpy(&picture.pixels[std::size_t(y) * image.width], row_pixels(image, y), image.width);
    }
    return picture;
}

// The whole file the writer makes for picture, with its bands as
// allocate_coding_memory makes them or of band_columns columns, in memory
// or, given a buffer's room, to a file through it.
Bytes encode(const Picture& picture, bool plain = false, std::uint64_t* coded = nullptr,
             unsigned band_columns = 0, std::size_t file_room = 0) {
    IndexedImage image = image_of(picture);
    LflCodingMemory memory;
    EXPECT_TRUE(allocate_coding_memory(memory, image));
    if (band_columns != 0) {
        memory.band_columns = band_columns;
        memory.band.reset(new std::uint8_t[(band_columns + std::size_t{1}) * picture.height]);
    }
    const std::uint64_t size = plan_shortest_coding(image, memory);
    Bytes file(kLflHeaderSize + size);
    if (file_room == 0) {
        write_lfl(image, memory, size, plain, LflSink{nullptr, file.data(), file.size()});
    } else {
        testsupport::OutputStream stream;
        Bytes buffer(file_room);
        write_lfl(image, memory, size, plain, LflSink{stream.file, buffer.data(), buffer.size()});
        file = stream.bytes();
    }
    EXPECT_EQ(lfltest::describe_difference(picture, picture_of(image)), "")
        << "the writer changed the pixels";
    if (coded != nullptr) *coded = size;
    return file;
}

// Pictures of every kind of stretch the coding meets.
Picture few_colours(std::uint16_t w, std::uint16_t h, unsigned colours, unsigned seed) {
    std::mt19937 random(seed);
    Picture p(w, h);
    for (auto& pixel : p.pixels) pixel = static_cast<std::uint8_t>(random() % colours);
    return p;
}

// Columns that mostly repeat the one before, with a few changed pixels, and
// long stretches of one colour: copy runs and literal runs of every length.
Picture edited_columns(std::uint16_t w, std::uint16_t h, unsigned seed) {
    std::mt19937 random(seed);
    Picture p(w, h);
    for (unsigned y = 0; y < h; ++y) p.at(0, y) = static_cast<std::uint8_t>((y / (1 + random() % 40)) % 16);
    for (unsigned x = 1; x < w; ++x) {
        for (unsigned y = 0; y < h; ++y) {
            p.at(x, y) = random() % 30 == 0 ? static_cast<std::uint8_t>(random() % 16) : p.at(x - 1, y);
        }
    }
    return p;
}

struct SmallPicture {
    std::string name;
    Picture picture;
};

std::vector<SmallPicture> small_pictures() {
    std::vector<SmallPicture> list;
    list.push_back({"one colour 8 x 1", Picture(8, 1, 5)});
    list.push_back({"zeros 8 x 32, one copy run of 256 from column 0", Picture(8, 32, 0)});
    list.push_back({"zeros 8 x 40, copy runs from column 0", Picture(8, 40, 0)});
    Picture stripes(16, 17);
    for (unsigned y = 0; y < 17; ++y) {
        for (unsigned x = 0; x < 16; ++x)
            stripes.at(x, y) = static_cast<std::uint8_t>(y == 16 ? 3 : 1 + y % 2);
    }
    list.push_back({"one column of stripes and a copy run of 255", stripes});
    list.push_back({"one colour 16 x 40, past a count byte", Picture(16, 40, 9)});
    list.push_back({"one colour 8 x 300, runs over 256", Picture(8, 300, 3)});
    for (unsigned seed = 0; seed < 20; ++seed) {
        list.push_back({"random 16 colours " + std::to_string(seed), lfltest::random_picture(8, 6, seed)});
        list.push_back({"two colours 16 x 12 " + std::to_string(seed), few_colours(16, 12, 2, seed)});
        list.push_back({"three colours 8 x 3 " + std::to_string(seed), few_colours(8, 3, 3, seed)});
        list.push_back({"edited columns 24 x 37 " + std::to_string(seed), edited_columns(24, 37, seed)});
        list.push_back({"edited columns 16 x 150 " + std::to_string(seed), edited_columns(16, 150, seed)});
    }
    return list;
}

TEST(ShortestCoding, IsAsShortAsAnExhaustiveSearchFinds) {
    for (const auto& c : small_pictures()) {
        std::uint64_t planned = 0;
        const Bytes file = encode(c.picture, false, &planned);
        EXPECT_EQ(planned, lfltest::shortest_coding_by_search(c.picture)) << c.name;
        EXPECT_EQ(file.size(), kLflHeaderSize + planned) << c.name;
    }
}

// Bands of a few columns, and of one, meet the same coding as one band of
// the whole picture: runs go on from band to band, copy runs see the
// column before the band.
TEST(ShortestCoding, IsTheSameInBandsOfAnyWidth) {
    for (const auto& c : small_pictures()) {
        const Bytes whole = encode(c.picture);
        for (const unsigned columns : {1u, 3u, 8u}) {
            EXPECT_EQ(testsupport::describe_difference(whole, encode(c.picture, false, nullptr, columns)), "")
                << c.name << ", bands of " << columns;
        }
    }
}

// Through a buffer to a file, the bytes go out as the buffer fills, each
// run's code whole: the file is the one made in memory.
TEST(ShortestCoding, IsTheSameWrittenToAFile) {
    for (const auto& c : small_pictures()) {
        for (const bool plain : {false, true}) {
            for (const std::size_t room : {kLflSinkMinRoom, std::size_t{1000}}) {
                EXPECT_EQ(testsupport::describe_difference(encode(c.picture, plain),
                                                           encode(c.picture, plain, nullptr, 0, room)),
                          "")
                    << c.name << ", a buffer of " << room;
            }
        }
    }
}

TEST(ShortestCoding, DecodesToTheSamePixelsInvertedAndPlain) {
    for (const auto& c : small_pictures()) {
        for (const bool plain : {false, true}) {
            const Picture back = lfltest::reference_decode(encode(c.picture, plain), plain);
            EXPECT_EQ(lfltest::describe_difference(c.picture, back), "")
                << c.name << (plain ? ", plain" : "");
        }
    }
}

TEST(ShortestCoding, IsNeverLongerThanTheGreedyCoding) {
    for (const auto& c : small_pictures()) {
        std::uint64_t planned = 0;
        encode(c.picture, false, &planned);
        EXPECT_LE(planned, lfltest::encode_pixels(c.picture).size()) << c.name;
    }
}

TEST(LflFile, HeaderHoldsTheSizeInPixelsAndTheDataPosition) {
    Picture picture(320, 200, 7);
    const Bytes plain = encode(picture, true);
    const Bytes header_plain(plain.begin(), plain.begin() + 12);
    EXPECT_EQ(header_plain, (Bytes{0, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00, 0, 0, 0x0C, 0x00}));
    const Bytes inverted = encode(picture, false);
    ASSERT_EQ(inverted.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(inverted[i], static_cast<std::uint8_t>(~plain[i])) << "byte " << i;
    }
    const lfltest::HeaderFields fields = lfltest::reference_header(inverted, false);
    EXPECT_EQ(fields.width(), 320u);
    EXPECT_EQ(fields.height, 200u);
    EXPECT_EQ(fields.data_offset, 12u);
}

TEST(LflFile, TallAndWidePicturesRoundTrip) {
    for (const Picture& picture : {edited_columns(8, 65535, 1), edited_columns(8192, 3, 2)}) {
        const Picture back = lfltest::reference_decode(encode(picture), false);
        EXPECT_EQ(lfltest::describe_difference(picture, back), "");
    }
}

}  // namespace
