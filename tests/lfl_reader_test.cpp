// The LFL reader: byte source, header and column run decoder.
#include "lfl/lfl_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "tests/lfl_builder.h"
#include "tests/test_support.h"

namespace {

using lfltest::Bytes;
using lfltest::copy_run;
using lfltest::literal_run;
using lfltest::Picture;

// An LflSource over a copy of bytes held in memory.
struct MemorySource {
    Bytes bytes;
    LflSource source;
    explicit MemorySource(Bytes content, bool already_decoded = false) : bytes(std::move(content)) {
        source.file = testsupport::memory_input(bytes);
        source.already_decoded = already_decoded;
    }
    ~MemorySource() { std::fclose(source.file); }
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Column-major pixel values from (count, value) runs.
Bytes runs(std::initializer_list<std::pair<unsigned, std::uint8_t>> list) {
    Bytes out;
    for (auto [count, value] : list) out.insert(out.end(), count, value);
    return out;
}

Bytes column_major(const IndexedImage& image) {
    Bytes out;
    for (unsigned x = 0; x < image.width; ++x)
        for (unsigned y = 0; y < image.height; ++y)
            out.push_back(image.pixels[std::size_t(y) * image.width + x]);
    return out;
}

// Decodes plain (not inverted) pixel data for a picture of width x height,
// and says where the source stood afterwards.
struct Decoded {
    IndexedImage image;
    long end_position = 0;
};

Decoded decode_plain(std::uint16_t width, std::uint16_t height, const Bytes& data) {
    MemorySource in(data, true);
    Decoded d;
    EXPECT_TRUE(allocate_pixels(d.image, width, height));
    decode_columns(in.source, d.image);
    d.end_position = std::ftell(in.source.file);
    return d;
}

Picture to_picture(const IndexedImage& image) {
    Picture p(image.width, image.height);
    if (pixel_count(image) != 0)
        std::copy(image.pixels.get(), image.pixels.get() + pixel_count(image), p.pixels.begin());
    return p;
}

Picture decode_file(const Bytes& file, bool already_decoded) {
    MemorySource in(file, already_decoded);
    const LflHeader header = read_lfl_header(in.source);
    seek_to(in.source, header.data_offset);
    IndexedImage image;
    EXPECT_TRUE(allocate_pixels(image, static_cast<std::uint16_t>(header.strip_count * 8), header.height));
    decode_columns(in.source, image);
    return to_picture(image);
}

// ---- Byte source -----------------------------------------------------------

TEST(LflSource, InvertsEveryByteUnlessAlreadyDecoded) {
    const Bytes stored{0x00, 0xFF, 0x5A, 0xC3};
    MemorySource inverted(stored, false), plain(stored, true);
    for (std::uint8_t b : stored) {
        EXPECT_EQ(read_byte(inverted.source), static_cast<std::uint8_t>(~b));
        EXPECT_EQ(read_byte(plain.source), b);
    }
}

TEST(LflSource, BytesPastTheEndCountAsFFBeforeInversion) {
    MemorySource inverted(Bytes{0x12}, false), plain(Bytes{0x12}, true);
    read_byte(inverted.source);
    read_byte(plain.source);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read_byte(inverted.source), 0x00);
        EXPECT_EQ(read_byte(plain.source), 0xFF);
    }
}

TEST(LflSource, WordsAreLowByteFirst) {
    MemorySource in(Bytes{0x34, 0x12, 0xFF}, true);
    EXPECT_EQ(read_word(in.source), 0x1234);
    EXPECT_EQ(read_word(in.source), 0xFFFF);  // 0xFF stored, then past the end
}

TEST(LflSource, SeekingPastTheEndReadsMissingBytes) {
    MemorySource in(Bytes{1, 2, 3}, true);
    seek_to(in.source, 1000);
    EXPECT_EQ(read_byte(in.source), 0xFF);
    seek_to(in.source, 1);
    skip(in.source, 1);
    EXPECT_EQ(read_byte(in.source), 3);
}

// ---- Header ----------------------------------------------------------------

TEST(LflHeader, ReadsStoredInvertedFields) {
    Bytes file(4, 0xFF);
    const Bytes fields{0xBF, 0xFE, 0x9B, 0xFF, 0xFF, 0xFF, 0xF3, 0xFF};
    file.insert(file.end(), fields.begin(), fields.end());
    MemorySource in(file);
    const LflHeader h = read_lfl_header(in.source);
    EXPECT_EQ(h.strip_count, 40);
    EXPECT_EQ(h.height, 100);
    EXPECT_EQ(h.data_offset, 12);
    EXPECT_EQ(std::ftell(in.source.file), 12);
}

TEST(LflHeader, ReadsPlainFieldsWhenAlreadyDecoded) {
    const Bytes file{0, 0, 0, 0, 0x40, 0x01, 0x64, 0x00, 0x00, 0x00, 0x0C, 0x00};
    MemorySource in(file, true);
    const LflHeader h = read_lfl_header(in.source);
    EXPECT_EQ(h.strip_count, 40);
    EXPECT_EQ(h.height, 100);
    EXPECT_EQ(h.data_offset, 12);
}

TEST(LflHeader, WidthIsRoundedDownToWholeStrips) {
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{0, 0},    {7, 0},    {8, 1},    {15, 1},
                                                             {320, 40}, {321, 40}, {327, 40}, {65535, 8191}};
    for (auto [stored, strips] : cases) {
        lfltest::LflLayout layout;
        layout.stored_width = stored;
        MemorySource in(lfltest::make_lfl(layout, {}));
        EXPECT_EQ(read_lfl_header(in.source).strip_count, strips) << "stored width " << stored;
    }
}

TEST(LflHeader, UninterpretedBytesHaveNoInfluence) {
    lfltest::LflLayout layout;
    layout.stored_width = 64;
    layout.height = 3;
    layout.data_offset = 40000;
    for (std::uint8_t filler : {0x00, 0xAA, 0xFF}) {
        layout.filler = filler;
        MemorySource in(lfltest::make_lfl(layout, {}));
        const LflHeader h = read_lfl_header(in.source);
        EXPECT_EQ(h.strip_count, 8);
        EXPECT_EQ(h.height, 3);
        EXPECT_EQ(h.data_offset, 40000);
    }
}

TEST(LflHeader, FileCutShortReadsMissingBytesAsFill) {
    lfltest::LflLayout layout;
    layout.stored_width = 0x1234;
    layout.height = 0x5678;
    layout.data_offset = 0x9ABC;
    for (bool already_decoded : {false, true}) {
        layout.inverted = !already_decoded;
        const Bytes whole = lfltest::make_lfl(layout, {});
        const std::uint8_t missing = already_decoded ? 0xFF : 0x00;
        for (std::size_t length = 0; length <= 12; ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
            auto plain = [&](std::size_t at) -> unsigned {
                if (at >= length) return missing;
                return already_decoded ? whole[at] : static_cast<std::uint8_t>(~whole[at]);
            };
            auto word = [&](std::size_t at) { return plain(at) | (plain(at + 1) << 8); };
            MemorySource in(cut, already_decoded);
            const LflHeader h = read_lfl_header(in.source);
            EXPECT_EQ(h.strip_count, word(4) >> 3) << "length " << length << ", -d " << already_decoded;
            EXPECT_EQ(h.height, word(6)) << "length " << length << ", -d " << already_decoded;
            EXPECT_EQ(h.data_offset, word(10)) << "length " << length << ", -d " << already_decoded;
        }
    }
}

// ---- Column run decoder ----------------------------------------------------

struct RunCase {
    const char* name;
    std::uint16_t width, height;
    Bytes data;      // plain run codes
    Bytes expected;  // column-major pixels
};

TEST(DecodeColumns, RunCodes) {
    const RunCase cases[] = {
        {"short literal", 8, 1, concat({{0x35}, {0x57}}), runs({{3, 5}, {5, 7}})},
        {"literal with count byte", 16, 1, concat({{0x05, 0x0A}, {0x61}}), runs({{10, 5}, {6, 1}})},
        {"count byte 0 is 256", 8, 33, concat({{0x05, 0x00}, {0x69}, {0x29}}), runs({{256, 5}, {8, 9}})},
        {"0x7F is 7 of colour 15", 8, 1, concat({{0x7F}, {0x13}}), runs({{7, 15}, {1, 3}})},
        {"copy repeats the left pixel", 8, 1, concat({{0x14}, {0x83}, {0x49}}), runs({{4, 4}, {4, 9}})},
        {"0xFF copies 127", 136, 1, concat({{0x1C}, {0xFF}, {0x03, 0x08}}), runs({{128, 12}, {8, 3}})},
        {"copy count byte 0 is 256", 264, 1, concat({{0x12}, {0x80, 0x00}, {0x73}}),
         runs({{257, 2}, {7, 3}})},
        {"copy in column 0 gives 0", 8, 2, concat({{0x82}, {0x5E}, {0x82}, {0x7E}, {0x2E}}),
         runs({{2, 0}, {14, 14}})},
        {"literal long count", 8, 1, concat({{0x0B, 0x08}}), runs({{8, 11}})},
        // In a picture 4 rows high, 0x62 fills column 0 and rows 0-1 of column 1.
        {"runs carry across columns", 8, 4, concat({{0x62}, {0x13}, {0x81}, {0x05, 0x00}}),
         runs({{6, 2}, {1, 3}, {1, 2}, {24, 5}})},
    };
    for (const RunCase& c : cases) {
        const Decoded d = decode_plain(c.width, c.height, c.data);
        EXPECT_EQ(column_major(d.image), c.expected) << c.name;
    }
}

TEST(DecodeColumns, CopyRunsRepeatEachRowOfThePreviousColumn) {
    // Column 0 is 1, 2, 3, 4 down; column 1 copies it; column 2 copies 2 rows then paints.
    const Bytes data = concat({{0x11, 0x12, 0x13, 0x14}, {0x86}, {0x27}, copy_run(24)});
    const Decoded d = decode_plain(8, 4, data);
    const Bytes col0{1, 2, 3, 4};
    EXPECT_EQ(column_major(d.image), concat({col0,
                                             col0,
                                             {1, 2, 7, 7},
                                             {1, 2, 7, 7},
                                             {1, 2, 7, 7},
                                             {1, 2, 7, 7},
                                             {1, 2, 7, 7},
                                             {1, 2, 7, 7}}));
}

TEST(DecodeColumns, StopsAtTheLastPixelAndReadsNothingMore) {
    // A 256-pixel run for a 16-pixel picture, followed by bytes never needed.
    const Decoded d = decode_plain(8, 2, Bytes{0x03, 0x00, 0x44, 0x55});
    EXPECT_EQ(column_major(d.image), runs({{16, 3}}));
    EXPECT_EQ(d.end_position, 2);
}

TEST(DecodeColumns, EmptyPictureReadsNoPixelData) {
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 100}, {64, 0}, {0, 0}}) {
        const Decoded d = decode_plain(w, h, Bytes{0x12, 0x34});
        EXPECT_EQ(d.end_position, 0) << w << " x " << h;
    }
}

TEST(DecodeColumns, DataCutShortInvertedFillsWithColourZero) {
    // Stored inverted: the missing run codes read as 0x00 0x00, 256 pixels of colour 0.
    Picture expected(8, 8, 0);
    for (unsigned y = 0; y < 8; ++y) expected.at(0, y) = 6;
    lfltest::LflLayout layout;
    layout.stored_width = 8;
    layout.height = 8;
    EXPECT_EQ(decode_file(lfltest::make_lfl(layout, literal_run(6, 8)), false).pixels, expected.pixels);
}

TEST(DecodeColumns, DataCutShortPlainRepeatsTheLeftPixel) {
    // Stored plain: the missing run codes read as 0xFF, copy runs of 127.
    Picture expected(8, 8, 0);
    for (unsigned x = 0; x < 8; ++x)
        for (unsigned y = 0; y < 8; ++y) expected.at(x, y) = y < 3 ? 6 : 0;
    lfltest::LflLayout layout;
    layout.stored_width = 8;
    layout.height = 8;
    layout.inverted = false;
    // Colour 6 on rows 0-2 of column 0, then a copy run for rows 3-7 (left of column 0 is 0).
    const Bytes data = concat({literal_run(6, 3), copy_run(5)});
    EXPECT_EQ(decode_file(lfltest::make_lfl(layout, data), true).pixels, expected.pixels);
}

TEST(DecodeColumns, MissingCountByteMakesALongRun) {
    lfltest::LflLayout layout;
    layout.stored_width = 8;
    layout.height = 300;
    // Inverted: the missing count byte reads 0, a run of 256 of colour 9; then colour 0.
    Picture inverted = decode_file(lfltest::make_lfl(layout, Bytes{0x09}), false);
    EXPECT_EQ(std::count(inverted.pixels.begin(), inverted.pixels.end(), 9), 256);
    // Plain: it reads 255, a run of 255 pixels; the rest of column 0 copies
    // 0 and every later column copies column 0.
    layout.inverted = false;
    Picture plain = decode_file(lfltest::make_lfl(layout, Bytes{0x09}), true);
    EXPECT_EQ(std::count(plain.pixels.begin(), plain.pixels.end(), 9), 255 * 8);
}

TEST(DecodeColumns, DataOffsetPastTheEndGivesColourZero) {
    lfltest::LflLayout layout;
    layout.stored_width = 16;
    layout.height = 5;
    layout.data_offset = 60000;
    Bytes file = lfltest::make_lfl(layout, Bytes{0x1F});
    file.resize(100);  // the data offset now lies far past the end
    const Picture p = decode_file(file, false);
    EXPECT_EQ(p.pixels, Bytes(80, 0));
}

TEST(DecodeColumns, RoundTripsPicturesBuiltWithEitherKindOfRun) {
    std::mt19937 random(7);
    // Wide and tall enough, too, to be decoded in several bands of columns.
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{8, 1},    {8, 128},  {24, 7},  {64, 129},
                                                             {16, 300}, {8, 1000}, {520, 3}, {40, 20000}};
    for (auto [w, h] : sizes) {
        Picture p(w, h);
        // Short runs down the columns, often repeating the column to the left.
        for (unsigned x = 0; x < w; ++x)
            for (unsigned y = 0; y < h; ++y)
                p.at(x, y) =
                    (x > 0 && random() % 3 == 0) ? p.at(x - 1, y) : static_cast<std::uint8_t>(random() % 16);
        for (bool prefer_literal : {false, true}) {
            const Decoded d = decode_plain(w, h, lfltest::encode_pixels(p, prefer_literal));
            EXPECT_EQ(to_picture(d.image).pixels, p.pixels) << w << " x " << h;
        }
    }
}

TEST(DecodeColumns, TallPicturesKeepEveryRowOfTheRowMemory) {
    // Rows past 128 must repeat their own left pixel, not that of another row.
    Picture p(16, 400);
    for (unsigned y = 0; y < 400; ++y) p.at(0, y) = static_cast<std::uint8_t>(y % 16);
    for (unsigned x = 1; x < 16; ++x)
        for (unsigned y = 0; y < 400; ++y) p.at(x, y) = p.at(0, y);
    // Column 0 as literals, then one copy run covering everything else.
    Bytes data;
    for (unsigned y = 0; y < 400; ++y) {
        const Bytes r = literal_run(p.at(0, y), 1);
        data.insert(data.end(), r.begin(), r.end());
    }
    for (unsigned left = 15 * 400; left > 0; left -= std::min(left, 256u)) {
        const Bytes r = copy_run(std::min(left, 256u));
        data.insert(data.end(), r.begin(), r.end());
    }
    EXPECT_EQ(to_picture(decode_plain(16, 400, data).image).pixels, p.pixels);
}

TEST(DecodeColumns, MatchesTheRulesOnArbitraryBytes) {
    // Any bytes at all are pixel data: compare with the rules followed pixel by pixel.
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        lfltest::LflLayout layout;
        layout.stored_width = static_cast<std::uint16_t>(random() % 80);
        layout.height = static_cast<std::uint16_t>(random() % 3 == 0 ? random() % 400 : random() % 40);
        layout.inverted = random() % 2 == 0;
        Bytes data(random() % 600);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        const Bytes file = lfltest::make_lfl(layout, data);
        const Picture expected = lfltest::reference_decode(file, !layout.inverted);
        const Picture actual = decode_file(file, !layout.inverted);
        ASSERT_EQ(actual.pixels, expected.pixels)
            << "round " << round << ": " << layout.stored_width << " x " << layout.height;
    }
}

}  // namespace
