// The LFL reader: byte source, header and column run decoder.
#include "lfl/lfl_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <utility>

#include "tests/lfl_builder.h"
#include "tests/test_support.h"

namespace {

using lfltest::copy_run;
using lfltest::literal_run;
using lfltest::Picture;
using testsupport::Bytes;
using testsupport::concat;

// An LflSource over bytes held in a temporary file. The source is on the
// heap: it carries a block of the file.
struct SourceOver {
    testsupport::InputStream stream;
    std::unique_ptr<LflSource> source;
    explicit SourceOver(const Bytes& content, bool already_decoded = false)
        : stream(content), source(lfltest::source_over(stream.file, already_decoded)) {
        stream.file = nullptr;  // the source closes it
    }
    ~SourceOver() { close_source(*source); }
    SourceOver(const SourceOver&) = delete;
    SourceOver& operator=(const SourceOver&) = delete;
};

// Column-major pixel values from (count, value) runs.
Bytes runs(std::initializer_list<std::pair<unsigned, std::uint8_t>> list) {
    Bytes out;
    for (auto [count, value] : list) out.insert(out.end(), count, value);
    return out;
}

Picture to_picture(const IndexedImage& image) {
    Picture p(image.width, image.height);
    for (std::size_t y = 0; y < image.height && image.width != 0; ++y)
        std::copy_n(row_pixels(image, y), image.width, p.pixels.begin() + static_cast<long>(y * image.width));
    return p;
}

Bytes column_major(const Picture& p) {
    Bytes out;
    for (unsigned x = 0; x < p.width; ++x)
        for (unsigned y = 0; y < p.height; ++y) out.push_back(p.at(x, y));
    return out;
}

enum class Form { fast, plain };
void PrintTo(Form form, std::ostream* out) {
    *out << (form == Form::fast ? "fast" : "plain");
}
const char* name_of(Form form) {
    return form == Form::fast ? "fast" : "plain";
}

// Decodes pixel data from the source's position with one form of the decoder.
struct Decoded {
    Picture picture;
    std::uint64_t end_position = 0;  // where the source stood afterwards
};

Decoded decode(LflSource& source, std::uint16_t width, std::uint16_t height, Form form) {
    IndexedImage image;
    DecodeMemory memory;
    EXPECT_TRUE(allocate_pixels(image, width, height) && allocate_decode_memory(memory, image));
    if (form == Form::fast) {
        decode_columns_fast(source, image, memory);
    } else {
        decode_columns_plain(source, image);
    }
    return {to_picture(image), source_position(source)};
}

// Plain (not inverted) pixel data for a picture of width x height.
Decoded decode_plain_data(std::uint16_t width, std::uint16_t height, const Bytes& data, Form form) {
    SourceOver in(data, true);
    return decode(*in.source, width, height, form);
}

// A whole file, as the program reads it: header, then the pixel data.
Picture decode_file(const Bytes& file, bool already_decoded, Form form) {
    SourceOver in(file, already_decoded);
    const LflHeader header = read_lfl_header(*in.source);
    seek_to(*in.source, header.data_offset);
    return decode(*in.source, static_cast<std::uint16_t>(header.strip_count * kStripWidth), header.height,
                  form)
        .picture;
}

// Every decoding test runs on both forms of the decoder.
class DecodeColumns : public ::testing::TestWithParam<Form> {};
INSTANTIATE_TEST_SUITE_P(BothForms, DecodeColumns, ::testing::Values(Form::fast, Form::plain),
                         [](const auto& info) { return std::string(name_of(info.param)); });

// ---- Byte source -----------------------------------------------------------

TEST(LflSource, InvertsEveryByteUnlessAlreadyDecoded) {
    const Bytes stored{0x00, 0xFF, 0x5A, 0xC3};
    SourceOver inverted(stored, false), plain(stored, true);
    for (std::uint8_t b : stored) {
        EXPECT_EQ(read_byte(*inverted.source), static_cast<std::uint8_t>(~b));
        EXPECT_EQ(read_byte(*plain.source), b);
    }
}

TEST(LflSource, BytesPastTheEndCountAsFFBeforeInversion) {
    SourceOver inverted(Bytes{0x12}, false), plain(Bytes{0x12}, true);
    read_byte(*inverted.source);
    read_byte(*plain.source);
    // Past the end, and far past it: more than one block of missing bytes.
    for (std::size_t i = 0; i < 3 * kSourceBlock; ++i) {
        ASSERT_EQ(read_byte(*inverted.source), 0x00) << "byte " << i << " past the end";
        ASSERT_EQ(read_byte(*plain.source), 0xFF) << "byte " << i << " past the end";
    }
}

TEST(LflSource, WordsAreLowByteFirst) {
    SourceOver in(Bytes{0x34, 0x12, 0xFF}, true);
    EXPECT_EQ(read_word(*in.source), 0x1234);
    EXPECT_EQ(read_word(*in.source), 0xFFFF);  // 0xFF stored, then past the end
}

TEST(LflSource, PositionsAcrossBlocks) {
    Bytes file(3 * kSourceBlock);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
    SourceOver in(file, true);
    seek_to(*in.source, kSourceBlock - 1);
    EXPECT_EQ(read_byte(*in.source), file[kSourceBlock - 1]);
    EXPECT_EQ(read_byte(*in.source), file[kSourceBlock]);  // from the next block
    skip(*in.source, 2);
    EXPECT_EQ(source_position(*in.source), kSourceBlock + 3);
    EXPECT_EQ(read_byte(*in.source), file[kSourceBlock + 3]);
    skip(*in.source, -static_cast<std::int64_t>(kSourceBlock));  // back into the first block
    EXPECT_EQ(read_byte(*in.source), file[4]);
    seek_to(*in.source, 4 * kSourceBlock);
    EXPECT_EQ(read_byte(*in.source), 0xFF);
}

TEST(LflSource, PositionsPast2GiB) {
    // Pixel data reaches past 4 GiB; the source's positions must not wrap
    // where long has 32 bits (Windows, 32-bit systems). A sparse file, with
    // marks on either side of 2 GiB, is read across it.
    testsupport::TempDir dir;
    const std::string path = dir.file("large.lfl");
    constexpr std::uint64_t k2GiB = std::uint64_t{1} << 31;
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(k2GiB - 2));
        out.write("\x11\x22\x33\x44", 4);
        out.seekp(static_cast<std::streamoff>(k2GiB + kSourceBlock));
        out.write("\x55", 1);
    }
    auto source = lfltest::source_over(std::fopen(path.c_str(), "rb"), true);
    ASSERT_NE(source->file, nullptr);
    seek_to(*source, k2GiB - 2);
    for (std::uint8_t expected : {0x11, 0x22, 0x33, 0x44}) EXPECT_EQ(read_byte(*source), expected);
    EXPECT_EQ(source_position(*source), k2GiB + 2);
    // On into the next block, which starts past 2 GiB.
    for (std::size_t i = 2; i < kSourceBlock; ++i) read_byte(*source);
    EXPECT_EQ(source_position(*source), k2GiB + kSourceBlock);
    EXPECT_EQ(read_byte(*source), 0x55);
    EXPECT_EQ(read_byte(*source), 0xFF);  // the end of the file
    EXPECT_FALSE(source->read_failed);
    close_source(*source);
}

TEST(LflSource, AReadThatFailsIsNotTheEndOfTheFile) {
    // A stream that can only be written: every read fails, and the bytes
    // count as missing ones, but the failure is kept for the caller to
    // report. The end of a file is no failure. (Windows' C library takes
    // such a stream for an empty one, and has no other failing stream to
    // hand.)
#ifndef _WIN32
    testsupport::TempDir dir;
    auto failing = lfltest::source_over(std::fopen(dir.file("out").c_str(), "wb"), false);
    ASSERT_NE(failing->file, nullptr);
    EXPECT_EQ(read_byte(*failing), 0x00);
    EXPECT_TRUE(failing->read_failed);
    close_source(*failing);
#endif

    SourceOver ended(Bytes{0x12}, false);
    read_byte(*ended.source);
    read_byte(*ended.source);
    EXPECT_FALSE(ended.source->read_failed);
}

// ---- Header ----------------------------------------------------------------

TEST(LflHeader, ReadsStoredInvertedFields) {
    Bytes file(4, 0xFF);
    const Bytes fields{0xBF, 0xFE, 0x9B, 0xFF, 0xFF, 0xFF, 0xF3, 0xFF};
    file.insert(file.end(), fields.begin(), fields.end());
    SourceOver in(file);
    const LflHeader h = read_lfl_header(*in.source);
    EXPECT_EQ(h.strip_count, 40);
    EXPECT_EQ(h.height, 100);
    EXPECT_EQ(h.data_offset, 12);
    EXPECT_EQ(source_position(*in.source), 12u);
}

TEST(LflHeader, ReadsPlainFieldsWhenAlreadyDecoded) {
    const Bytes file{0, 0, 0, 0, 0x40, 0x01, 0x64, 0x00, 0x00, 0x00, 0x0C, 0x00};
    SourceOver in(file, true);
    const LflHeader h = read_lfl_header(*in.source);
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
        SourceOver in(lfltest::make_lfl(layout, {}));
        EXPECT_EQ(read_lfl_header(*in.source).strip_count, strips) << "stored width " << stored;
    }
}

TEST(LflHeader, UninterpretedBytesHaveNoInfluence) {
    lfltest::LflLayout layout;
    layout.stored_width = 64;
    layout.height = 3;
    layout.data_offset = 40000;
    for (std::uint8_t filler : {0x00, 0xAA, 0xFF}) {
        layout.filler = filler;
        SourceOver in(lfltest::make_lfl(layout, {}));
        const LflHeader h = read_lfl_header(*in.source);
        EXPECT_EQ(h.strip_count, 8);
        EXPECT_EQ(h.height, 3);
        EXPECT_EQ(h.data_offset, 40000);
    }
}

TEST(LflHeader, FileCutAtEveryLengthReadsMissingBytesAsFill) {
    lfltest::LflLayout layout;
    layout.stored_width = 0x1234;
    layout.height = 0x5678;
    layout.data_offset = 0x9ABC;
    for (bool already_decoded : {false, true}) {
        layout.inverted = !already_decoded;
        const Bytes whole = lfltest::make_lfl(layout, {});
        for (std::size_t length = 0; length <= 12; ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(length));
            const lfltest::HeaderFields expected = lfltest::reference_header(cut, already_decoded);
            SourceOver in(cut, already_decoded);
            const LflHeader h = read_lfl_header(*in.source);
            SCOPED_TRACE("length " + std::to_string(length) + (already_decoded ? ", -d" : ""));
            EXPECT_EQ(h.strip_count, expected.strip_count);
            EXPECT_EQ(h.height, expected.height);
            EXPECT_EQ(h.data_offset, expected.data_offset);
        }
    }
}

// ---- Column run decoder ----------------------------------------------------

TEST_P(DecodeColumns, RunCodes) {
    const struct {
        const char* name;
        std::uint16_t width, height;
        Bytes data;      // plain run codes
        Bytes expected;  // column-major pixels
    } cases[] = {
        {"short literal", 8, 1, Bytes{0x35, 0x57}, runs({{3, 5}, {5, 7}})},
        {"literal with count byte", 16, 1, Bytes{0x05, 0x0A, 0x61}, runs({{10, 5}, {6, 1}})},
        {"count byte 0 is 256", 8, 33, Bytes{0x05, 0x00, 0x69, 0x29}, runs({{256, 5}, {8, 9}})},
        {"0x7F is 7 of colour 15", 8, 1, Bytes{0x7F, 0x13}, runs({{7, 15}, {1, 3}})},
        {"copy repeats the left pixel", 8, 1, Bytes{0x14, 0x83, 0x49}, runs({{4, 4}, {4, 9}})},
        {"0xFF copies 127", 136, 1, Bytes{0x1C, 0xFF, 0x03, 0x08}, runs({{128, 12}, {8, 3}})},
        {"copy count byte 0 is 256", 264, 1, Bytes{0x12, 0x80, 0x00, 0x73}, runs({{257, 2}, {7, 3}})},
        {"copy in column 0 gives 0", 8, 2, Bytes{0x82, 0x5E, 0x82, 0x7E, 0x2E}, runs({{2, 0}, {14, 14}})},
        {"literal long count", 8, 1, Bytes{0x0B, 0x08}, runs({{8, 11}})},
        {"single pixels of either kind", 8, 2, Bytes{0x13, 0x1A, 0x81, 0x1F, 0x81, 0x81, 0x1A, 0x0C, 0x09},
         runs({{1, 3}, {1, 10}, {1, 3}, {1, 15}, {1, 3}, {1, 15}, {1, 10}, {9, 12}})},
        // In a picture 4 rows high, 0x62 fills column 0 and rows 0-1 of column 1.
        {"runs carry across columns", 8, 4, Bytes{0x62, 0x13, 0x81, 0x05, 0x00},
         runs({{6, 2}, {1, 3}, {1, 2}, {24, 5}})},
    };
    for (const auto& c : cases) {
        const Decoded d = decode_plain_data(c.width, c.height, c.data, GetParam());
        EXPECT_EQ(testsupport::describe_difference(c.expected, column_major(d.picture)), "") << c.name;
    }
}

TEST_P(DecodeColumns, CopyRunsRepeatEachRowOfThePreviousColumn) {
    // Column 0 is 1, 2, 3, 4 down; column 1 copies it; column 2 copies 2 rows then paints.
    const Bytes data = concat({{0x11, 0x12, 0x13, 0x14}, {0x86}, {0x27}, copy_run(24)});
    const Bytes col0{1, 2, 3, 4}, col2{1, 2, 7, 7};
    const Bytes expected = concat({col0, col0, col2, col2, col2, col2, col2, col2});
    EXPECT_EQ(testsupport::describe_difference(
                  expected, column_major(decode_plain_data(8, 4, data, GetParam()).picture)),
              "");
}

TEST_P(DecodeColumns, StopsAtTheLastPixelAndReadsNothingMore) {
    // A 256-pixel run for a 16-pixel picture, followed by bytes never needed.
    const Decoded d = decode_plain_data(8, 2, Bytes{0x03, 0x00, 0x44, 0x55}, GetParam());
    EXPECT_EQ(testsupport::describe_difference(runs({{16, 3}}), column_major(d.picture)), "");
    EXPECT_EQ(d.end_position, 2);
}

TEST_P(DecodeColumns, EmptyPictureReadsNoPixelData) {
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 100}, {64, 0}, {0, 0}}) {
        const Decoded d = decode_plain_data(w, h, Bytes{0x12, 0x34}, GetParam());
        EXPECT_EQ(d.end_position, 0) << w << " x " << h;
    }
}

TEST_P(DecodeColumns, PixelDataCutShort) {
    lfltest::LflLayout layout;
    layout.stored_width = 8;
    layout.height = 8;
    const auto only_column_0 = [](std::uint8_t colour, unsigned rows, std::uint16_t height) {
        Picture p(8, height, 0);
        for (unsigned y = 0; y < rows; ++y) p.at(0, y) = colour;
        return p;
    };
    Picture copied_rows(8, 8, 0);  // rows 0-2 colour 6 in every column
    for (unsigned x = 0; x < 8; ++x)
        for (unsigned y = 0; y < 3; ++y) copied_rows.at(x, y) = 6;
    Picture long_plain(8, 300, 0);  // 255 pixels of 9 in column 0, copied across
    for (unsigned x = 0; x < 8; ++x)
        for (unsigned y = 0; y < 255; ++y) long_plain.at(x, y) = 9;
    const struct {
        const char* name;
        std::uint16_t height, data_offset;
        Bytes data;
        bool already_decoded;
        Picture expected;
    } cases[] = {
        // Inverted, missing run codes read as 0x00 0x00: 256 pixels of colour 0.
        {"inverted, after a whole run", 8, 12, literal_run(6, 8), false, only_column_0(6, 8, 8)},
        // Plain, they read as 0xFF: copy runs of 127, repeating the pixel to the left.
        {"plain, after a whole run", 8, 12, concat({literal_run(6, 3), copy_run(5)}), true, copied_rows},
        // A missing count byte reads 0 (256 pixels) inverted, 255 plain.
        {"inverted, count byte missing", 300, 12, Bytes{0x09}, false, only_column_0(9, 256, 300)},
        {"plain, count byte missing", 300, 12, Bytes{0x09}, true, long_plain},
        {"inverted, data offset past the end", 8, 60000, Bytes{0x1F}, false, Picture(8, 8, 0)},
        {"plain, data offset past the end", 8, 60000, Bytes{0x1F}, true, Picture(8, 8, 0)},
    };
    for (const auto& c : cases) {
        layout.height = c.height;
        layout.data_offset = 12;
        layout.inverted = !c.already_decoded;
        Bytes file = lfltest::make_lfl(layout, c.data);
        if (c.data_offset != 12) {  // point past the end without storing that far
            const std::uint8_t low = c.data_offset & 0xFF, high = c.data_offset >> 8;
            file[10] = c.already_decoded ? low : static_cast<std::uint8_t>(~low);
            file[11] = c.already_decoded ? high : static_cast<std::uint8_t>(~high);
        }
        EXPECT_EQ(lfltest::describe_difference(c.expected, decode_file(file, c.already_decoded, GetParam())),
                  "")
            << c.name;
    }
}

TEST_P(DecodeColumns, RoundTripsPicturesBuiltWithEitherKindOfRun) {
    // Short runs down the columns, often repeating the column to the left;
    // wide and tall enough, too, to be decoded in several bands of columns;
    // 4104 columns have rows stored further apart than their width.
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {
        {8, 1}, {8, 128}, {24, 7}, {64, 129}, {16, 300}, {8, 1000}, {520, 3}, {40, 20000}, {4104, 40}};
    unsigned seed = 7;
    for (auto [w, h] : sizes) {
        const Picture p = lfltest::random_picture(w, h, seed++, {4, 3});
        for (bool prefer_literal : {false, true}) {
            const Decoded d = decode_plain_data(w, h, lfltest::encode_pixels(p, prefer_literal), GetParam());
            EXPECT_EQ(lfltest::describe_difference(p, d.picture), "")
                << (prefer_literal ? "literal runs only" : "");
        }
    }
}

TEST_P(DecodeColumns, TallPicturesKeepEveryRowOfTheRowMemoryAcrossBands) {
    // Column 0 of random colours, every later column copying it: each row
    // past 128 must repeat its own left pixel, also where one band of
    // columns ends and the next begins. 40000 rows make bands narrower than
    // the picture's 72 columns.
    std::mt19937 random(17);
    Picture p(72, 40000);
    for (unsigned y = 0; y < p.height; ++y) p.at(0, y) = static_cast<std::uint8_t>(random() % 16);
    for (unsigned x = 1; x < p.width; ++x)
        for (unsigned y = 0; y < p.height; ++y) p.at(x, y) = p.at(0, y);
    Bytes data;
    for (unsigned y = 0; y < p.height; ++y) {
        const Bytes r = literal_run(p.at(0, y), 1);
        data.insert(data.end(), r.begin(), r.end());
    }
    for (std::size_t left = std::size_t(p.width - 1) * p.height; left > 0;
         left -= std::min<std::size_t>(left, 256)) {
        const Bytes r = copy_run(static_cast<unsigned>(std::min<std::size_t>(left, 256)));
        data.insert(data.end(), r.begin(), r.end());
    }
    EXPECT_EQ(lfltest::describe_difference(p, decode_plain_data(p.width, p.height, data, GetParam()).picture),
              "");
}

// Plain pixel data for a picture of width x height, made a whole inverted
// file: both forms must decode it as the rules, pixel by pixel, do.
void expect_both_forms_follow_the_rules(std::uint16_t width, std::uint16_t height, const Bytes& data) {
    lfltest::LflLayout layout;
    layout.stored_width = width;
    layout.height = height;
    const Bytes file = lfltest::make_lfl(layout, data);
    const Picture expected = lfltest::reference_decode(file, false);
    EXPECT_EQ(lfltest::describe_difference(expected, decode_file(file, false, Form::fast)), "");
    EXPECT_EQ(lfltest::describe_difference(expected, decode_file(file, false, Form::plain)), "");
}

TEST(DecodeColumnsForms, RunsWithACountByteWhereTheSourcesBlockEnds) {
    // A long literal or copy run whose code is at every file position from
    // 8 bytes before 64 KiB to 8 after, so that, wherever the input's first
    // block ends, its count byte is once the block's last byte and once the
    // next block's first. Up to it come single-pixel codes, with a copy run
    // now and then: in one series, between two-pixel codes, or each with a
    // count byte of 1, so that count bytes come right up to the run. The
    // decoder takes each kind its own way. After the run, single-pixel
    // codes up to a picture of 1040 columns of 128 rows. Long runs first put
    // the block's end well inside a band of columns, away from the band's
    // own end.
    enum class Filler { series, short_runs, counted_singles };
    const char* const filler_names[] = {"a series", "short runs", "single pixels with count bytes"};
    constexpr std::uint16_t kWidth = 1040, kHeight = 128;
    const std::size_t data_offset = lfltest::LflLayout{}.data_offset;
    for (const Filler filler : {Filler::series, Filler::short_runs, Filler::counted_singles}) {
        for (const bool copy : {false, true}) {
            for (std::size_t at = kSourceBlock - 8; at <= kSourceBlock + 8; ++at) {
                Bytes data;
                std::size_t pixels = 0;
                for (int i = 0; i < 20; ++i, pixels += 200) {
                    const Bytes r = literal_run(3, 200);
                    data.insert(data.end(), r.begin(), r.end());
                }
                while (data_offset + data.size() < at) {
                    const auto colour = static_cast<std::uint8_t>(data.size() % 16);
                    const bool copy_one = data.size() % 37 == 0;
                    const bool two = !copy_one && filler == Filler::short_runs && data.size() % 2 == 0;
                    const bool counted =
                        !copy_one && filler == Filler::counted_singles && data_offset + data.size() + 1 < at;
                    const Bytes code = copy_one  ? copy_run(1)
                                       : counted ? Bytes{colour, 1}  // a literal code, then a count byte of 1
                                                 : literal_run(colour, two ? 2 : 1);
                    data.insert(data.end(), code.begin(), code.end());
                    pixels += two ? 2 : 1;
                }
                const Bytes run = copy ? copy_run(200) : literal_run(9, 40);
                data.insert(data.end(), run.begin(), run.end());
                pixels += copy ? 200 : 40;
                for (; pixels < std::size_t{kWidth} * kHeight; ++pixels) data.push_back(0x13);
                SCOPED_TRACE(std::string(copy ? "copy" : "literal") + " run's code at " + std::to_string(at) +
                             " after " + filler_names[static_cast<int>(filler)]);
                expect_both_forms_follow_the_rules(kWidth, kHeight, data);
            }
        }
    }
}

TEST(DecodeColumnsForms, ACountByteCodeInEveryPlaceOfASeriesAtEachBlockEnd) {
    // The source's first block starts where the header is first read, at
    // file position 4, so its blocks end at 4 + 64 KiB, 4 + 128 KiB, ...
    // Around the first two ends, a long run's code, whose count byte follows
    // it, stands at each file position from 40 bytes before the end to 8
    // after; before it come 0 to 16 single-pixel codes, after a two-pixel
    // code. The fast form takes single-pixel codes a chunk of 16 at a time,
    // each chunk's series starting after the last longer code, so the run's
    // code meets the block's end from every place in a chunk. Single-pixel
    // codes fill the 1024 bytes before the end, and a band of columns
    // (bands of 256 columns of 128 rows) starts among them: the pixel data
    // starts there for the first end, and for the second, at the furthest
    // place a header can give, single pixels each with a count byte, two
    // bytes a pixel, come first. The stored form and the kind of run change
    // from one case to the next, the form the other way round at the second
    // end; the fast form must give what the plain one gives.
    constexpr std::uint16_t kHeight = 128;
    constexpr std::size_t kFirstBlockAt = 4, kSinglesBefore = 1024;
    for (const std::size_t blocks : {1, 2}) {
        const std::size_t block_end = kFirstBlockAt + blocks * kSourceBlock;
        const std::size_t data_offset = std::min<std::size_t>(block_end - kSinglesBefore, 65535);
        const std::size_t counted = (block_end - kSinglesBefore - data_offset) / 2;
        const std::size_t columns = (counted + kSinglesBefore + 512) / kHeight;
        const auto width =
            static_cast<std::uint16_t>((columns + kStripWidth - 1) / kStripWidth * kStripWidth);
        // What every case starts with: the counted single pixels, then
        // single-pixel codes up to well before the run's first place.
        Bytes start;
        for (std::size_t i = 0; i < counted; ++i) {  // a copy or literal code, a count byte of 1
            start.push_back(i % 5 == 0 ? 0x80 : static_cast<std::uint8_t>(i % 16));
            start.push_back(1);
        }
        const auto add_single = [](Bytes& data) {
            data.push_back(data.size() % 5 == 0 ? 0x81
                                                : static_cast<std::uint8_t>(0x10 | (data.size() % 16)));
        };
        while (data_offset + start.size() < block_end - 64) add_single(start);
        for (std::size_t at = block_end - 40; at <= block_end + 8; ++at) {
            for (std::size_t singles = 0; singles <= 16; ++singles) {
                const bool already_decoded = (at + singles + blocks) % 2 == 0,
                           copy = (at + singles) / 2 % 2 == 0;
                Bytes data(start);
                std::size_t pixels = start.size() - counted;
                for (; data_offset + data.size() + singles + 1 < at; ++pixels) add_single(data);
                const Bytes two = literal_run(5, 2);
                data.insert(data.end(), two.begin(), two.end());
                pixels += 2;
                for (std::size_t i = 0; i < singles; ++i, ++pixels) {
                    data.push_back(i % 3 == 0 ? 0x81 : static_cast<std::uint8_t>(0x10 | (i % 16)));
                }
                const Bytes run = copy ? copy_run(200) : literal_run(9, 40);
                data.insert(data.end(), run.begin(), run.end());
                pixels += copy ? 200 : 40;
                for (; pixels < std::size_t{width} * kHeight; ++pixels) data.push_back(0x13);
                lfltest::LflLayout layout;
                layout.stored_width = width;
                layout.height = kHeight;
                layout.data_offset = static_cast<std::uint16_t>(data_offset);
                layout.inverted = !already_decoded;
                const Bytes file = lfltest::make_lfl(layout, data);
                SCOPED_TRACE(std::string(copy ? "copy" : "literal") + " run's code at " + std::to_string(at) +
                             " after " + std::to_string(singles) + " single-pixel codes" +
                             (already_decoded ? ", -d" : ""));
                ASSERT_EQ(lfltest::describe_difference(decode_file(file, already_decoded, Form::plain),
                                                       decode_file(file, already_decoded, Form::fast)),
                          "");
            }
        }
    }
}

// Plain pixel data of random codes: each of the mix's codes taken by its
// weight, until there are pixels enough for the picture.
struct CodeMix {
    unsigned single_literal, single_copy, two_pixels, long_literal, long_copy;
};

Bytes random_codes(const CodeMix& mix, std::size_t pixels, std::mt19937& random) {
    const unsigned total =
        mix.single_literal + mix.single_copy + mix.two_pixels + mix.long_literal + mix.long_copy;
    Bytes data;
    for (std::size_t p = 0; p < pixels;) {
        unsigned pick = random() % total;
        const auto colour = static_cast<std::uint8_t>(random() % 16);
        Bytes code;
        unsigned count = 1;
        if (pick < mix.single_literal) {
            code = literal_run(colour, 1);
        } else if ((pick -= mix.single_literal) < mix.single_copy) {
            code = copy_run(1);
        } else if ((pick -= mix.single_copy) < mix.two_pixels) {
            code = literal_run(colour, count = 2);
        } else if ((pick -= mix.two_pixels) < mix.long_literal) {
            code = literal_run(colour, count = 8 + random() % 249);  // with a count byte
        } else {
            code = copy_run(count = 17 + random() % 111);  // longer than a chunk
        }
        data.insert(data.end(), code.begin(), code.end());
        p += count;
    }
    return data;
}

TEST(DecodeColumnsForms, SeriesOfSinglePixelCodesAgreeWithTheRules) {
    // The fast form takes series of single-pixel codes many at a time, where
    // they are long: pictures of mostly such codes, broken by longer runs
    // of every kind, in columns of the chunk's height and more, across
    // blocks of the input and bands of columns. The last case changes from
    // long series to short runs and back every few thousand pixels.
    const CodeMix long_series{6, 4, 0, 1, 1}, short_runs{2, 1, 3, 0, 0};
    const struct {
        const char* name;
        CodeMix mix;
        bool in_turns;  // with short_runs
    } cases[] = {
        {"single-pixel literals", {1, 0, 0, 0, 0}, false},
        {"single-pixel literals and copies", {6, 4, 0, 0, 0}, false},
        {"broken by literal runs with a count byte", {18, 0, 0, 2, 0}, false},
        {"broken by copy runs longer than a chunk", {12, 6, 0, 0, 2}, false},
        {"long series and short runs in turn", long_series, true},
    };
    const std::pair<std::uint16_t, std::uint16_t> sizes[] = {{1040, 128}, {2048, 16}, {256, 17}, {72, 40000}};
    std::mt19937 random(23);
    for (const auto& c : cases) {
        for (auto [w, h] : sizes) {
            const std::size_t pixels = std::size_t{w} * h;
            Bytes data;
            for (std::size_t p = 0, turn = 0; p < pixels; p += 4000, ++turn) {
                const Bytes part =
                    random_codes(c.in_turns && turn % 2 == 1 ? short_runs : c.mix, 4000, random);
                data.insert(data.end(), part.begin(), part.end());
            }
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(w) + " x " + std::to_string(h));
            expect_both_forms_follow_the_rules(w, h, data);
        }
    }
}

TEST(DecodeColumnsForms, SeriesThenTheLongestRunNearTheBandsEnd) {
    // Sixteen single-pixel codes, then a run of 256 pixels, over and over:
    // 272 pixels a time against bands of 32768 (256 columns of 128 rows).
    // The pattern's start moves over 32 places, so that in some band a
    // series starts at each of the last places before the band's room for
    // the longest run ends, and the run after it must still end in the band.
    constexpr std::uint16_t kWidth = 1040, kHeight = 128;
    for (unsigned shift = 120; shift < 152; ++shift) {
        Bytes data(shift, 0x13);
        for (std::size_t p = shift; p < std::size_t{kWidth} * kHeight; p += 272) {
            for (unsigned i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>(0x10 | i));
            const Bytes run = literal_run(static_cast<std::uint8_t>(p % 16), 256);
            data.insert(data.end(), run.begin(), run.end());
        }
        SCOPED_TRACE("shifted by " + std::to_string(shift));
        expect_both_forms_follow_the_rules(kWidth, kHeight, data);
    }
}

TEST(DecodeColumnsForms, FastAndPlainAgreeWithTheRulesOnArbitraryBytes) {
    // Any bytes at all are pixel data: both forms give what the rules,
    // followed pixel by pixel, give. Runs of single-pixel codes are made
    // common, since the fast form has a path of its own for them.
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        lfltest::LflLayout layout;
        layout.stored_width = static_cast<std::uint16_t>(random() % 600);
        layout.height = static_cast<std::uint16_t>(random() % 3 == 0 ? random() % 400 : random() % 40);
        layout.inverted = random() % 2 == 0;
        Bytes data(random() % 3000);
        for (auto& b : data) {
            const unsigned kind = random() % 4;
            b = static_cast<std::uint8_t>(kind == 0 ? 0x10 | (random() % 16) : kind == 1 ? 0x81 : random());
            if (layout.inverted) b = static_cast<std::uint8_t>(~b);
        }
        const Bytes file = lfltest::make_lfl(layout, data);
        const bool already_decoded = !layout.inverted;
        const Picture expected = lfltest::reference_decode(file, already_decoded);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(layout.stored_width) + " x " +
                     std::to_string(layout.height));
        ASSERT_EQ(lfltest::describe_difference(expected, decode_file(file, already_decoded, Form::fast)), "");
        ASSERT_EQ(lfltest::describe_difference(expected, decode_file(file, already_decoded, Form::plain)),
                  "");
    }
}

}  // namespace
