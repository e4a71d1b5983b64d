// The PCX writer: header, row coding and palette trailer, byte for byte.
#include "pcx/pcx_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/reference_pcx.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::concat;
using testsupport::describe_difference;

Bytes write_to_stream(const Bytes& pixels, std::uint16_t width, std::uint16_t height) {
    testsupport::OutputStream out;
    PcxSink sink;
    sink.file = out.file;
    EXPECT_TRUE(allocate_row_codes(sink, width));
    write_pcx(sink, pixels.data(), width, width, height);
    return out.bytes();
}

enum class Form { fast, plain };
void PrintTo(Form form, std::ostream* out) {
    *out << (form == Form::fast ? "fast" : "plain");
}

// The row's coding by one form, into the room that row_codes_size gives
// it, followed by guard bytes that must come back untouched.
constexpr std::size_t kGuardSize = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

Bytes encode(const Bytes& row, Form form) {
    const auto length = static_cast<std::uint16_t>(row.size());
    const std::size_t room = row_codes_size(length);
    Bytes codes(room + kGuardSize, kGuardByte);
    const std::size_t n = form == Form::fast ? encode_row_fast(row.data(), length, codes.data())
                                             : encode_row_plain(row.data(), length, codes.data());
    EXPECT_LE(n, room);
    EXPECT_EQ(Bytes(codes.begin() + static_cast<long>(room), codes.end()), Bytes(kGuardSize, kGuardByte))
        << "written past the row's room";
    codes.resize(std::min(n, room));
    return codes;
}

Bytes repeat(std::size_t n, std::uint8_t v) {
    return Bytes(n, v);
}

constexpr std::size_t kHeader = 128, kTrailer = 769;

Bytes image_data(const Bytes& file) {
    return Bytes(file.begin() + kHeader, file.end() - kTrailer);
}

class EncodeRow : public ::testing::TestWithParam<Form> {};
INSTANTIATE_TEST_SUITE_P(BothForms, EncodeRow, ::testing::Values(Form::fast, Form::plain),
                         [](const auto& info) {
                             return std::string(info.param == Form::fast ? "fast" : "plain");
                         });

TEST_P(EncodeRow, RunsAndLoneValues) {
    const struct {
        const char* name;
        Bytes row, coding;
    } cases[] = {
        {"eight zeros", repeat(8, 0), {0xC8, 0x00}},
        {"lone values are bare", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"run then lone", {3, 3, 4}, {0xC2, 0x03, 0x04}},
        {"run of three", {1, 1, 1, 2}, {0xC3, 0x01, 0x02}},
        {"63 is one run", repeat(63, 9), {0xFF, 9}},
        {"64 leaves a lone value", repeat(64, 9), {0xFF, 9, 9}},
        {"126 is two runs", repeat(126, 9), {0xFF, 9, 0xFF, 9}},
        {"127", repeat(127, 9), {0xFF, 9, 0xFF, 9, 9}},
        {"lone 0xC0 needs a count", {0xC0}, {0xC1, 0xC0}},
        {"lone 0xBF does not", {0xBF}, {0xBF}},
        {"pair of 0xFF", {0xFF, 0xFF}, {0xC2, 0xFF}},
        {"value 10 is one byte", {10, 13, 10}, {0x0A, 0x0D, 0x0A}},
        {"a run across a word boundary",
         concat({repeat(7, 1), repeat(3, 2), repeat(70, 5)}),
         {0xC7, 1, 0xC3, 2, 0xFF, 5, 0xC7, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_difference(c.coding, encode(c.row, GetParam())), "") << c.name;
    }
}

TEST_P(EncodeRow, FollowsTheRunRuleOnArbitraryRows) {
    // Values on both sides of the run flag, runs of every length up to past
    // the cap of 63 and lone values, at every position of rows long enough
    // to be scanned many values at a time.
    const std::uint8_t alphabet[] = {0, 1, 2, 15, 0x3F, 0xBF, 0xC0, 0xC1, 0xFF};
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round) {
        Bytes row(1 + random() % (round % 10 == 0 ? 2000 : 300));
        for (std::size_t i = 0; i < row.size();) {
            const std::size_t n = std::min<std::size_t>(
                random() % 3 == 0 ? 1 + random() % 80 : 1 + random() % 3, row.size() - i);
            const std::uint8_t v =
                random() % 4 == 0 ? alphabet[random() % 9] : static_cast<std::uint8_t>(random() % 16);
            std::fill_n(row.begin() + static_cast<long>(i), n, v);
            i += n;
        }
        const Bytes expected = pcxtest::reference_row_coding(row.data(), row.size());
        ASSERT_EQ(describe_difference(expected, encode(row, GetParam())), "") << "round " << round;
    }
}

TEST_P(EncodeRow, LongStretchesOfBareValuesAndRowsThatFillTheirRoom) {
    // Lone values one after another go out as one stretch, copied a few
    // dozen bytes at a time; lone values with both top bits set cost two
    // bytes each, so that a row of them fills its room exactly. Every
    // length up to past three words, so that the row's end falls at every
    // place of a word and of a copy.
    Bytes lone, high;  // each value differs from its neighbours
    for (unsigned i = 0; i < 200; ++i) {
        lone.push_back(static_cast<std::uint8_t>(i % 16));                    // bare
        high.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 0xC0 : 0xFF));  // counted
    }
    const Bytes forty(lone.begin(), lone.begin() + 40);
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"a whole row of them", Bytes(lone.begin(), lone.begin() + 100)},
        {"between two runs", concat({repeat(70, 9), forty, repeat(5, 9)})},
        {"ending the row", concat({repeat(3, 9), forty})},
        {"one short of a word, after a counted run",
         concat({{0xC0}, Bytes(lone.begin(), lone.begin() + 63)})},
        {"values that need a count, then bare ones to the end",
         concat({Bytes(high.begin(), high.begin() + 90), forty})},
        {"a long run, then values that need a count",
         concat({repeat(130, 0xC7), Bytes(high.begin(), high.begin() + 70)})},
    };
    for (std::size_t length = 1; length <= high.size(); ++length) {
        cases.push_back({std::to_string(length) + " bare",
                         Bytes(lone.begin(), lone.begin() + static_cast<long>(length))});
        cases.push_back({std::to_string(length) + " that need a count",
                         Bytes(high.begin(), high.begin() + static_cast<long>(length))});
    }
    for (const auto& [name, row] : cases) {
        const Bytes expected = pcxtest::reference_row_coding(row.data(), row.size());
        EXPECT_EQ(describe_difference(expected, encode(row, GetParam())), "") << name;
    }
}

TEST(WritePcx, OneRowPictureIsHeaderBareBytesAndTrailer) {
    const Bytes file = write_to_stream({0, 1, 2, 3, 4, 5, 6, 7}, 8, 1);
    ASSERT_EQ(file.size(), 905u);
    EXPECT_EQ(describe_difference(Bytes{0, 1, 2, 3, 4, 5, 6, 7}, image_data(file)), "");
}

TEST(WritePcx, HeaderFieldsInFileOrder) {
    const Bytes file = write_to_stream(concat({{0, 1, 2, 3, 4, 5, 6, 7}, repeat(8, 7)}), 8, 2);
    ASSERT_EQ(file.size(), 907u);
    const Bytes start{0x0A, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00,
                      0x07, 0x00, 0x01, 0x00, 0x08, 0x00, 0x02, 0x00};
    EXPECT_EQ(describe_difference(start, Bytes(file.begin(), file.begin() + 16)), "");
    EXPECT_EQ(describe_difference(repeat(49, 0), Bytes(file.begin() + 16, file.begin() + 65)),
              "");                                                             // palette, reserved
    const Bytes fields{0x01, 0x08, 0x00, 0x01, 0x00, 0x08, 0x00, 0x02, 0x00};  // offsets 65..73
    EXPECT_EQ(describe_difference(fields, Bytes(file.begin() + 65, file.begin() + 74)), "");
    EXPECT_EQ(describe_difference(repeat(54, 0), Bytes(file.begin() + 74, file.begin() + 128)), "");
    EXPECT_EQ(describe_difference(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0xC8, 0x07}, image_data(file)), "");
}

TEST(WritePcx, RowsAreEncodedSeparately) {
    // Row 0 ends with 7 and row 1 begins with 7: two runs, not one.
    const Bytes file = write_to_stream(concat({{1, 1, 1, 1, 1, 1, 7, 7}, {7, 7, 2, 2, 2, 2, 2, 2}}), 8, 2);
    EXPECT_EQ(describe_difference(Bytes{0xC6, 1, 0xC2, 7, 0xC2, 7, 0xC6, 2}, image_data(file)), "");
}

TEST(WritePcx, PaletteTrailer) {
    const Bytes file = write_to_stream(repeat(8, 0), 8, 1);
    const Bytes trailer(file.end() - kTrailer, file.end());
    EXPECT_EQ(trailer[0], 0x0C);
    const Bytes expected_base{0x00, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x00, 0xAC, 0x00, 0x00, 0xAC, 0xAC,
                              0xAC, 0x00, 0x00, 0xB4, 0x00, 0xB4, 0xAC, 0x6C, 0x00, 0xAC, 0xAC, 0xAC,
                              0x6C, 0x6C, 0x6C, 0x6C, 0x6C, 0xFC, 0x00, 0xFC, 0x00, 0x00, 0xFC, 0xFC,
                              0xFC, 0x7C, 0x7C, 0xFC, 0x00, 0xFC, 0xFC, 0xFC, 0x00, 0xFC, 0xFC, 0xFC};
    EXPECT_EQ(describe_difference(expected_base, Bytes(trailer.begin() + 1, trailer.begin() + 49)), "");
    EXPECT_EQ(describe_difference(repeat(720, 0), Bytes(trailer.begin() + 49, trailer.end())), "");
}

TEST(WritePcx, EmptyPictures) {
    // Height 0: Ymax wraps to 0xFFFF, the trailer follows the header.
    // Width 0: zero-length rows contribute nothing; Xmax wraps, widths are 0.
    const struct {
        const char* name;
        std::uint16_t width, height;
    } cases[] = {{"no rows", 8, 0}, {"no columns", 0, 5}, {"neither", 0, 0}};
    for (const auto& c : cases) {
        const Bytes file = write_to_stream({}, c.width, c.height);
        EXPECT_EQ(file.size(), 897u) << c.name;
        EXPECT_EQ(describe_difference(pcxtest::reference_pcx({}, c.width, c.height), file), "") << c.name;
    }
}

TEST(WritePcx, WritesWhatTheFormatsRulesGive) {
    std::mt19937 random(3);
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{8, 1}, {136, 3}, {64, 128}, {504, 2}}) {
        Bytes pixels(std::size_t(w) * h);
        // Runs of every length up to about 100, so that the 63 cap is
        // crossed, of the 16 colours and now and then of a value that needs
        // a count byte even when lone: the writer takes any byte.
        for (std::size_t i = 0; i < pixels.size();) {
            const std::size_t n = std::min<std::size_t>(1 + random() % 100, pixels.size() - i);
            const auto value =
                static_cast<std::uint8_t>(random() % 8 == 0 ? 0xC0 + random() % 64 : random() % 16);
            std::fill_n(pixels.begin() + static_cast<long>(i), n, value);
            i += n;
        }
        const Bytes file = write_to_stream(pixels, w, h);
        EXPECT_EQ(describe_difference(pcxtest::reference_pcx(pixels, w, h), file), "") << w << " x " << h;
        const auto pcx = pcxtest::read_pcx_strictly(file);
        ASSERT_EQ(pcx.error, "") << w << " x " << h;
        EXPECT_EQ(describe_difference(pixels, pcx.pixels), "") << w << " x " << h;
    }
}

TEST(WritePcx, RowsOfLoneValuesThatNeedACountFitTheRowBuffer) {
    // Each such value codes to two bytes: the writer's own row buffer must
    // hold twice the width, at every width.
    for (std::uint16_t width = 1; width <= 300; ++width) {
        Bytes row(width);
        for (std::size_t x = 0; x < width; ++x) row[x] = x % 2 == 0 ? 0xC0 : 0xFF;
        EXPECT_EQ(describe_difference(pcxtest::reference_pcx(row, width, 1), write_to_stream(row, width, 1)),
                  "")
            << "width " << width;
    }
}

TEST(WritePcx, TakesEachRowFromItsStrideAndNothingBetweenRows) {
    // Rows 72 bytes apart, the 8 bytes between them all 0xFF: none may leak.
    constexpr std::uint16_t kWidth = 64, kHeight = 3;
    constexpr std::size_t kStride = 72;
    std::mt19937 random(5);
    Bytes rows, store(kStride * kHeight, 0xFF);
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            rows.push_back(static_cast<std::uint8_t>(random() % 3));
            store[y * kStride + x] = rows.back();
        }
    testsupport::OutputStream out;
    PcxSink sink;
    sink.file = out.file;
    ASSERT_TRUE(allocate_row_codes(sink, kWidth));
    write_pcx(sink, store.data(), kStride, kWidth, kHeight);
    EXPECT_EQ(describe_difference(pcxtest::reference_pcx(rows, kWidth, kHeight), out.bytes()), "");
}

}  // namespace
