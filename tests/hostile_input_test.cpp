// Hostile input for the real program: whatever the bytes, it ends with
// status 0 and the right lines, writes the PCX file that the decoding rules
// give, and leaves its input as it was.
#include <gtest/gtest.h>

#include <random>

#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::kBanner;
using testsupport::progress_line;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;

// The expected header fields and picture come from the reference decoder, which gets the same
// bytes and the same flag as the program, so a new case needs only its input and no expected
// values of its own.
void run_case(const std::string& name, const Bytes& file, bool already_decoded) {
    SCOPED_TRACE(name + (already_decoded ? " (-d)" : ""));
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, file);
    const lfltest::HeaderFields h = lfltest::reference_header(file, already_decoded);
    const lfltest::Picture picture = lfltest::reference_decode(file, already_decoded);
    std::vector<std::string> args{in, out};
    if (already_decoded) args.push_back("-d");
    const auto r = run_trovane(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + progress_line(h.data_offset, in, h.strip_count, h.height));
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(testsupport::describe_difference(file, read_file(in)), "") << "the input changed";
    EXPECT_EQ(testsupport::describe_difference(
                  pcxtest::reference_pcx(picture.pixels, picture.width, picture.height), read_file(out)),
              "");
}

Bytes header(std::uint16_t width, std::uint16_t height, std::uint16_t offset, bool inverted,
             const Bytes& data = {}) {
    return lfltest::make_lfl({width, height, offset, inverted, 0}, data);
}

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes with every
// library; the cast keeps the low 8 bits of each number.
Bytes noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

// n must not exceed the size, or resize would append zero bytes instead of cutting.
Bytes first(Bytes bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

TEST(HostileInput, FileShorterThanTheHeader) {
    for (bool d : {false, true}) {
        const Bytes whole = header(16, 2, 12, !d);
        for (std::size_t length = 0; length <= 12; ++length) {
            const Bytes cut = first(whole, length);
            const lfltest::HeaderFields h = lfltest::reference_header(cut, d);
            // Only pictures above 16,777,216 pixels are passed over; 4096 x 4096 is exactly at the
            // limit and would run. The size_t cast keeps the multiplication out of int, which
            // 65535 x 65535 would overflow.
            if (std::size_t{h.width()} * h.height > (std::size_t{1} << 24)) continue;  // a huge picture
            run_case("cut to " + std::to_string(length) + " bytes", cut, d);
        }
    }
}

TEST(HostileInput, DataOffsetAnywhere) {
    for (bool d : {false, true}) {
        const Bytes file = header(16, 4, 12, !d, noise(40, 1));
        for (auto [name, offset] : {std::pair<const char*, std::size_t>{"offset 0", 0},
                                    {"offset inside the header", 6},
                                    {"offset at the end", file.size()},
                                    {"offset past the end", file.size() + 100},
                                    {"offset 65535", 65535}}) {
            Bytes f = file;
            // The offset sits in bytes 10 and 11, low byte first, and is complemented in an
            // inverted file. With 52 bytes in the file, the offset past the end is 152, or 0x98:
            // stored as 98 00 with -d and as 67 FF without.
            const std::uint8_t low = offset & 0xFF, high = (offset >> 8) & 0xFF;
            f[10] = d ? low : static_cast<std::uint8_t>(~low);
            f[11] = d ? high : static_cast<std::uint8_t>(~high);
            run_case(name, f, d);
        }
    }
}

TEST(HostileInput, PixelDataCutShort) {
    for (bool d : {false, true}) {
        // Two whole runs, then a run code whose count byte would follow.
        const Bytes data{0x35, 0x8A, 0x07};
        const Bytes file = header(24, 10, 12, !d, data);
        // The whole file is 15 bytes. Cut to 14, it ends after the second run, where a code is
        // due; uncut, it ends after 0x07, where the count is due.
        run_case("cut at a run code", first(file, 14), d);
        run_case("cut at a count byte", file, d);
    }
}

TEST(HostileInput, ExtremeDimensions) {
    // Every pair but the largest (a 4 GiB picture, in the limits tests).
    const std::uint16_t sizes[] = {0, 1, 7, 8, 65535};
    for (std::uint16_t w : sizes) {
        for (std::uint16_t h : sizes) {
            if (w == 65535 && h == 65535) continue;
            // Zero widths and heights are run as well. The largest picture left is 65535 x 8, or
            // 524,280 pixels. Swapped pairs share a seed, so 7 x 8 and 8 x 7 decode the same
            // noise.
            run_case(std::to_string(w) + " x " + std::to_string(h), header(w, h, 12, true, noise(64, w + h)),
                     false);
        }
    }
}

TEST(HostileInput, TallPictureOfNoise) {
    for (bool d : {false, true}) run_case("16 x 3000", header(16, 3000, 12, !d, noise(4000, 9)), d);
}

}  // namespace
