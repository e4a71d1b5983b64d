// The PCX writer: header, row coding and palette trailer, byte for byte.
#include "pcx/pcx_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/pcx_reader.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::describe_difference;

Bytes write_to_memory(const Bytes& pixels, std::uint16_t width, std::uint16_t height) {
    testsupport::MemoryOutput out;
    PcxSink sink{out.file};
    write_pcx(sink, pixels.data(), width, height);
    return out.bytes();
}

Bytes encode(const Bytes& row) {
    testsupport::MemoryOutput out;
    PcxSink sink{out.file};
    encode_row(sink, row.data(), static_cast<std::uint16_t>(row.size()));
    return out.bytes();
}

Bytes repeat(std::size_t n, std::uint8_t v) {
    return Bytes(n, v);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr std::size_t kHeader = 128, kTrailer = 769;

Bytes image_data(const Bytes& file) {
    return Bytes(file.begin() + kHeader, file.end() - kTrailer);
}

TEST(EncodeRow, RunsAndLoneValues) {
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
    };
    for (const auto& c : cases) {
        const Bytes actual = encode(c.row);
        EXPECT_EQ(actual, c.coding) << c.name << ": " << describe_difference(c.coding, actual);
    }
}

// The run rule, value by value: runs of at most 63 equal values, a count
// byte before any run longer than one or any value with both top bits set.
Bytes reference_coding(const Bytes& row) {
    Bytes out;
    for (std::size_t x = 0; x < row.size();) {
        std::size_t n = 1;
        while (n < 63 && x + n < row.size() && row[x + n] == row[x]) ++n;
        if (n > 1 || row[x] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 + n));
        out.push_back(row[x]);
        x += n;
    }
    return out;
}

TEST(EncodeRow, FollowsTheRunRuleOnArbitraryRows) {
    // Values on both sides of the run flag, often repeated, at every
    // position of rows long enough to be scanned a word at a time.
    const std::uint8_t alphabet[] = {0, 1, 2, 0x3F, 0xBF, 0xC0, 0xC1, 0xFF};
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        Bytes row(1 + random() % 200);
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = (i > 0 && random() % 4 == 0) ? row[i - 1] : alphabet[random() % 8];
        }
        const Bytes expected = reference_coding(row), actual = encode(row);
        ASSERT_EQ(actual, expected) << "round " << round << ": " << describe_difference(expected, actual);
    }
}

TEST(WritePcx, OneRowPictureIsHeaderBareBytesAndTrailer) {
    const Bytes file = write_to_memory({0, 1, 2, 3, 4, 5, 6, 7}, 8, 1);
    ASSERT_EQ(file.size(), 905u);
    EXPECT_EQ(image_data(file), (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(WritePcx, HeaderFieldsInFileOrder) {
    const Bytes file = write_to_memory(concat({{0, 1, 2, 3, 4, 5, 6, 7}, repeat(8, 7)}), 8, 2);
    ASSERT_EQ(file.size(), 907u);
    const Bytes start{0x0A, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00,
                      0x07, 0x00, 0x01, 0x00, 0x08, 0x00, 0x02, 0x00};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), start);
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 65), repeat(49, 0));     // header palette, reserved
    const Bytes fields{0x01, 0x08, 0x00, 0x01, 0x00, 0x08, 0x00, 0x02, 0x00};  // offsets 65..73
    EXPECT_EQ(Bytes(file.begin() + 65, file.begin() + 74), fields);
    EXPECT_EQ(Bytes(file.begin() + 74, file.begin() + 128), repeat(54, 0));
    EXPECT_EQ(image_data(file), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0xC8, 0x07}));
}

TEST(WritePcx, RowsAreEncodedSeparately) {
    // Row 0 ends with 7 and row 1 begins with 7: two runs, not one.
    const Bytes file = write_to_memory(concat({{1, 1, 1, 1, 1, 1, 7, 7}, {7, 7, 2, 2, 2, 2, 2, 2}}), 8, 2);
    EXPECT_EQ(image_data(file), (Bytes{0xC6, 1, 0xC2, 7, 0xC2, 7, 0xC6, 2}));
}

TEST(WritePcx, PaletteTrailer) {
    const Bytes file = write_to_memory(repeat(8, 0), 8, 1);
    const Bytes trailer(file.end() - kTrailer, file.end());
    EXPECT_EQ(trailer[0], 0x0C);
    const Bytes expected_base{0x00, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x00, 0xAC, 0x00, 0x00, 0xAC, 0xAC,
                              0xAC, 0x00, 0x00, 0xB4, 0x00, 0xB4, 0xAC, 0x6C, 0x00, 0xAC, 0xAC, 0xAC,
                              0x6C, 0x6C, 0x6C, 0x6C, 0x6C, 0xFC, 0x00, 0xFC, 0x00, 0x00, 0xFC, 0xFC,
                              0xFC, 0x7C, 0x7C, 0xFC, 0x00, 0xFC, 0xFC, 0xFC, 0x00, 0xFC, 0xFC, 0xFC};
    EXPECT_EQ(Bytes(trailer.begin() + 1, trailer.begin() + 49), expected_base);
    EXPECT_EQ(Bytes(trailer.begin() + 49, trailer.end()), repeat(720, 0));
}

TEST(WritePcx, EmptyPictures) {
    // Height 0: Ymax wraps to 0xFFFF and the trailer follows the header.
    const Bytes no_rows = write_to_memory({}, 8, 0);
    ASSERT_EQ(no_rows.size(), 897u);
    EXPECT_EQ(no_rows[10], 0xFF);
    EXPECT_EQ(no_rows[11], 0xFF);
    EXPECT_EQ(no_rows[14], 0);
    EXPECT_EQ(no_rows[72], 0);
    EXPECT_EQ(no_rows[128], 0x0C);
    // Width 0: zero-length rows contribute nothing; Xmax wraps, widths are 0.
    const Bytes no_columns = write_to_memory({}, 0, 5);
    ASSERT_EQ(no_columns.size(), 897u);
    EXPECT_EQ(no_columns[8], 0xFF);
    EXPECT_EQ(no_columns[9], 0xFF);
    EXPECT_EQ(no_columns[12], 0);
    EXPECT_EQ(no_columns[66], 0);
    EXPECT_EQ(no_columns[70], 0);
    EXPECT_EQ(no_columns[14], 5);
    EXPECT_EQ(no_columns[128], 0x0C);
}

TEST(WritePcx, DecodesBackToThePicture) {
    std::mt19937 random(3);
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{8, 1}, {136, 3}, {64, 128}, {504, 2}}) {
        Bytes pixels(std::size_t(w) * h);
        // Runs of every length up to about 100, so that the 63 cap is crossed.
        for (std::size_t i = 0; i < pixels.size();) {
            const std::size_t n = std::min<std::size_t>(1 + random() % 100, pixels.size() - i);
            std::fill_n(pixels.begin() + static_cast<long>(i), n, static_cast<std::uint8_t>(random() % 16));
            i += n;
        }
        const auto pcx = pcxtest::read_pcx(write_to_memory(pixels, w, h));
        ASSERT_EQ(pcx.error, "") << w << " x " << h;
        EXPECT_EQ(pcx.width, w);
        EXPECT_EQ(pcx.height, h);
        EXPECT_EQ(pcx.pixels, pixels) << w << " x " << h;
    }
}

}  // namespace
